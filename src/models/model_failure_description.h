#pragma once

#include <exception>
#include <string>

namespace tovira {

// What the user reads when preparing a model fails: the description of the
// errors of model work, downloads, tokenizers and files, and the message of
// anything else.
std::string modelFailureDescription(const std::exception& failure);

}  // namespace tovira
