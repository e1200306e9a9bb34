#pragma once

#include <string>

namespace tovira {

// What the dictation overlay and the tray icon show.
struct DictationPhase {
    enum class Case {
        // A message: a refusal, a failure, a hint.
        notice,
        idle,
        // The phrase is being recorded; the overlay shows the level.
        listening,
        recognizing,
    };

    Case kind = Case::idle;
    // The notice's text; empty in the other phases.
    std::string text{};

    static DictationPhase notice(std::string text) { return {Case::notice, std::move(text)}; }
    static DictationPhase idle() { return {}; }
    static DictationPhase listening() { return {Case::listening}; }
    static DictationPhase recognizing() { return {Case::recognizing}; }

    bool is(Case which) const { return kind == which; }

    friend bool operator==(const DictationPhase&, const DictationPhase&) = default;
};

}  // namespace tovira
