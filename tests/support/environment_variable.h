#pragma once

#include <optional>
#include <string>

namespace tovira::testing {

// An environment variable of the test process set to a value for as long as
// this lives, and given back as it was (unset, if it was) when it goes, an
// assertion that ends the test early included.
class EnvironmentVariable {
public:
    EnvironmentVariable(std::string name, const std::string& value);
    ~EnvironmentVariable();
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace tovira::testing
