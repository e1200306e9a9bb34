#pragma once

namespace tovira {

// What the current network path is like.
class NetworkMonitor {
public:
    virtual ~NetworkMonitor() = default;

    // Whether the connection is metered (a mobile or tethered one), which
    // model downloads stay off unless the user allowed it. Safe from any thread.
    virtual bool isExpensive() const = 0;
};

}  // namespace tovira
