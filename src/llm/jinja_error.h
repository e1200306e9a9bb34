#pragma once

#include <stdexcept>
#include <string>

namespace tovira {

// A chat template that does not compile or fails while it renders: a syntax
// error, an operation on values of the wrong kind, or the template's own
// raise_exception (`raisedByTemplate`), whose message is the template's.
class JinjaError : public std::runtime_error {
public:
    explicit JinjaError(const std::string& message, bool raisedByTemplate = false)
        : std::runtime_error(message), raisedByTemplate_(raisedByTemplate) {}

    bool raisedByTemplate() const { return raisedByTemplate_; }

private:
    bool raisedByTemplate_;
};

}  // namespace tovira
