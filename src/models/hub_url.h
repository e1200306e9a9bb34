#pragma once

#include <string>
#include <string_view>

namespace tovira {

// Whether `text` is an absolute http or https URL with a host, written only
// with the characters a URL may hold (a space, a control character or a
// non-ASCII letter must be percent-encoded, and a "%" must start an escape).
// Nothing is percent-encoded for the caller: a text that needs it is not a URL.
bool isValidURL(std::string_view text);

// The repository's page on the hub: `hubBaseUrl` (ending in "/") followed by `repository`.
std::string hubSourceURL(std::string_view hubBaseUrl, std::string_view repository);

// Where the hub serves `path` of `repository` at `revision`: the base, the
// repository, "/resolve/", the revision, "/" and the path, as plain text.
std::string hubResolveURL(std::string_view hubBaseUrl, std::string_view repository, std::string_view revision,
                          std::string_view path);

}  // namespace tovira
