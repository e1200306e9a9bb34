#pragma once

#include <atomic>

#include "platform/network_monitor.h"

namespace tovira {

class FakeNetworkMonitor final : public NetworkMonitor {
public:
    bool isExpensive() const override { return expensive.load(); }

    std::atomic<bool> expensive{false};
};

}  // namespace tovira
