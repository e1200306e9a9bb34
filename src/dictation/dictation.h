#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/json.h"
#include "base/uuid.h"

namespace tovira {

// One journal entry: a dictation that produced text, as it was inserted.
struct Dictation {
    Uuid id{};
    // When the entry was made, right after the text went in; whole seconds
    // once it has been added to the journal or read from a day file.
    Date date{};
    // The text as inserted, without the leading space insertion may add.
    std::string text{};
    // The application that was frontmost at insertion; none when there was none.
    std::optional<std::string> appName{};
    std::optional<std::string> bundleID{};
    double duration = 0;  // seconds, as the dictation run measured it
    // False when the text was kept but not put in: another application had
    // come to the front while it was being recognized. Stored only then.
    bool inserted = true;

    // The entry's object in a day file; absent optionals are left out.
    Json json() const;
    // Throws JsonError when a required member is missing or malformed; a
    // date with a fraction of a second is malformed.
    static Dictation fromJson(const JsonReader& reader);

    friend bool operator==(const Dictation& a, const Dictation& b);
};

// The one JSON form of a day file, shared by every store: an array of
// entries, pretty-printed with sorted keys and plain slashes.
struct JournalEncoder {
    // Throws JsonError for a duration that is not finite.
    std::string encode(std::span<const Dictation> entries) const;
};

struct JournalDecoder {
    // The whole file or nothing: one entry that does not decode fails it
    // (JsonError).
    std::vector<Dictation> decode(std::string_view bytes) const;
};

inline constexpr JournalEncoder journalEncoder{};
inline constexpr JournalDecoder journalDecoder{};

}  // namespace tovira

template <>
struct std::hash<tovira::Dictation> {
    std::size_t operator()(const tovira::Dictation& entry) const noexcept;
};
