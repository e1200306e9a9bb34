#pragma once

#include "platform/network_monitor.h"

namespace tovira {

// A path that is always there and never metered.
class UnmeteredNetworkMonitor final : public NetworkMonitor {
public:
    NetworkPath currentPath() const override { return {.isSatisfied = true, .isExpensive = false}; }
};

}  // namespace tovira
