/*
 * Maps each cue to its resource name, and tells the two dictation cues apart from those the
 * interface sounds setting silences.
 */
#include "audio/sound_cue.h"

namespace tovira {

std::string_view soundName(SoundCue cue) {
    switch (cue) {
        case SoundCue::dictationStart: return "dictation-start";
        case SoundCue::dictationDone: return "dictation-done";
        case SoundCue::recordStart: return "record-start";
        case SoundCue::recordStop: return "record-stop";
        case SoundCue::summaryReady: return "summary-ready";
        case SoundCue::welcome: return "welcome";
    }
    // Reached only by a value outside the enumerators, which gets an empty name.
    return {};
}

bool isSilencedByInterfaceSounds(SoundCue cue) {
    return cue != SoundCue::dictationStart && cue != SoundCue::dictationDone;
}

}  // namespace tovira
