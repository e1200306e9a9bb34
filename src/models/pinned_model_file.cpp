/*
 * Checks that a pinned file carries one digest of the right length and alphabet, without looking
 * at the file itself.
 */
#include "models/pinned_model_file.h"

#include <algorithm>
#include <string_view>

namespace tovira {
namespace {

bool isLowerHex(std::string_view text, std::size_t length) {
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

bool PinnedModelFile::hasWellFormedDigest() const {
    if (sha256.has_value() == gitSHA1.has_value()) return false;
    // Exactly one digest is set here, so a missing sha256 means gitSHA1 can be dereferenced; an
    // empty digest fails on its length.
    return sha256 ? isLowerHex(*sha256, 64) : isLowerHex(*gitSHA1, 40);
}

}  // namespace tovira
