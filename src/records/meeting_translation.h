#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/date.h"

namespace tovira {

// A translation of a meeting text. Nothing here makes one; a loaded one is
// shown, exported and written back as it was.
struct MeetingTranslation {
    std::string sourceKind{};
    std::string sourceLanguage{};
    std::string targetLanguage{};
    std::string text{};
    std::int64_t textRevision = 0;
    std::optional<std::string> sourceText{};
    Date generatedAt{};

    friend bool operator==(const MeetingTranslation& a, const MeetingTranslation& b);
};

}  // namespace tovira
