/*
 * Reads the vocabulary's JSON object into an array indexed by token id, so that a lookup while
 * decoding is one range check and one index. Failures on the way become the same kind of error,
 * naming the file.
 */
#include "mil/parakeet_vocabulary.h"

#include <charconv>

#include "base/files.h"
#include "base/json.h"
#include "platform/speech_toolkit.h"

namespace tovira::mil {

ParakeetVocabulary ParakeetVocabulary::load(const std::filesystem::path& file) {
    Json json;
    try {
        json = parseJson(Files::read(file));
    } catch (const std::exception& error) {
        throw SpeechToolkitError::modelInvalid(file, "словник " + file.string() + " не прочитано (" + error.what() + ")");
    }
    if (!json.isObject() || json.asObject().empty())
        throw SpeechToolkitError::modelInvalid(file, "словник " + file.string() + " не є непорожнім об'єктом");
    const auto& members = json.asObject();
    std::vector<std::string> pieces(members.size());
    std::vector<bool> seen(members.size(), false);
    for (const auto& [key, value] : members) {
        std::size_t id = 0;
        const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
        // With n entries, n distinct ids below n leave no gap: keys 0, 1, 3 fail at 3, as only
        // three slots exist. "1" and "01" parse to one id, and the second is refused.
        if (error != std::errc() || end != key.data() + key.size() || id >= pieces.size() || seen[id] || !value.isString())
            throw SpeechToolkitError::modelInvalid(file, "у словнику " + file.string() + " хибний запис «" + key + "»");
        seen[id] = true;
        pieces[id] = value.asString();
    }
    return ParakeetVocabulary(std::move(pieces));
}

const std::string& ParakeetVocabulary::piece(int id) const {
    // Static, because the returned reference has to outlive the call.
    static const std::string none;
    return id >= 0 && std::size_t(id) < pieces_.size() ? pieces_[std::size_t(id)] : none;
}

}  // namespace tovira::mil
