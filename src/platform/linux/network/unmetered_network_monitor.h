#pragma once

#include "platform/network_monitor.h"

namespace tovira {

// Until the network layer reads NetworkManager's metered flag, every
// connection counts as unmetered, so model downloads never wait for one.
class UnmeteredNetworkMonitor final : public NetworkMonitor {
public:
    bool isExpensive() const override { return false; }
};

}  // namespace tovira
