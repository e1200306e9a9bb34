#pragma once

#include <array>
#include <string_view>

namespace tovira {

// The interface sounds, each played from the sound resource of its name.
enum class SoundCue { dictationStart, dictationDone, recordStart, recordStop, summaryReady, welcome };

inline constexpr std::array<SoundCue, 6> allSoundCues{SoundCue::dictationStart, SoundCue::dictationDone,
                                                      SoundCue::recordStart,    SoundCue::recordStop,
                                                      SoundCue::summaryReady,   SoundCue::welcome};

// "dictation-start", "dictation-done", "record-start", "record-stop",
// "summary-ready", "welcome".
std::string_view soundName(SoundCue cue);

// Whether "interfaceSounds" off silences the cue: the recording, summary and
// welcome sounds. The dictation controller decides about its own two.
bool isSilencedByInterfaceSounds(SoundCue cue);

}  // namespace tovira
