#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovira {

// Reading what other applications show, for the few things the application
// needs of them: the titles of a browser's windows. Every read is safe from
// any thread and may block for up to its timeout, so none runs on the main
// thread.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether other applications' windows may be read now; asks the user
    // nothing.
    virtual bool isTrusted() const = 0;
    // The titles of the windows of the application with process id `pid`,
    // in window order. Empty when it has none, when they cannot be read, or
    // when reading them takes longer than `timeout` seconds.
    virtual std::vector<std::string> windowTitles(std::int32_t pid, double timeout) const = 0;
};

}  // namespace tovira
