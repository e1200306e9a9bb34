#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tovira::mil {

// The pieces of a speech package's vocabulary (`parakeet_vocab.json`, an
// object from id to piece); a piece that starts a word begins with "▁".
// The blank token's id is the number of pieces.
class ParakeetVocabulary {
public:
    // Throws SpeechToolkitError for a file that cannot be read, is no such
    // object, or whose ids are not 0…n−1.
    static ParakeetVocabulary load(const std::filesystem::path& file);
    explicit ParakeetVocabulary(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}

    int blank() const { return int(pieces_.size()); }
    // The piece of `id`; empty for the blank or an id out of range.
    const std::string& piece(int id) const;

private:
    std::vector<std::string> pieces_;
};

}  // namespace tovira::mil
