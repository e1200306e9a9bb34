#pragma once

#include <string>
#include <string_view>

namespace tovira {

// `text` as one component of a URL: every byte of its UTF-8 but the
// unreserved ones (letters, digits, "-", ".", "_", "~") written as "%XX", so
// that whatever it holds stays inside that one component.
std::string percentEncoded(std::string_view text);

}  // namespace tovira
