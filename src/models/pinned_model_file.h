#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovira {

// One file of a package as pinned at its hub revision: where it lies in the
// package, its exact length and its digest.
struct PinnedModelFile {
    // Relative to the package folder, parts separated by "/".
    std::string path;
    std::int64_t size = 0;
    // 64 lower-case hexadecimal digits.
    std::optional<std::string> sha256;
    // The git blob SHA-1 (over "blob ", the size in decimal, a NUL byte, then
    // the bytes): 40 lower-case hexadecimal digits.
    std::optional<std::string> gitSHA1;

    friend bool operator==(const PinnedModelFile&, const PinnedModelFile&) = default;

    // Whether exactly one digest is set and it is written as its kind is: 64
    // or 40 lower-case hexadecimal digits. A file without one can never be
    // trusted, so it is never downloaded.
    bool hasWellFormedDigest() const;
};

}  // namespace tovira
