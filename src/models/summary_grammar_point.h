#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tovira {

// Where constrained generation of a summary answer broke down.
enum class SummaryGrammarPoint { initialization, state, stop };

inline constexpr std::array<SummaryGrammarPoint, 3> allSummaryGrammarPoints = {
    SummaryGrammarPoint::initialization, SummaryGrammarPoint::state, SummaryGrammarPoint::stop};

// The stored and printed name: "INIT", "STATE", "STOP".
std::string_view rawValue(SummaryGrammarPoint point);
// The point of a stored name; any other text gives none.
std::optional<SummaryGrammarPoint> parseSummaryGrammarPoint(std::string_view raw);

}  // namespace tovira
