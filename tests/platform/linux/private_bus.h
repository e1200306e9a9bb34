#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tovira::testing {

// A message bus of our own (dbus-daemon), so that a test never reaches the
// user's session or the system bus. It finds the services it can start in
// `folder`/services. The address is empty when the daemon cannot run here.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& folder);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace tovira::testing
