#pragma once

#include "audio/sound_cue.h"
#include "base/defaults.h"
#include "platform/sound_player.h"

namespace tovira {

// Plays the interface sounds at half volume, each cue starting over rather
// than sounding twice at once. Only a stored false under "interfaceSounds"
// silences the cues it governs; a missing value, or one of another type,
// plays. Used on the main thread.
class SoundCuePlayer {
public:
    static constexpr float volume = 0.5f;

    SoundCuePlayer(const Defaults& defaults, SoundPlayer& sounds);

    // Plays the cue at once and returns; a missing sound is silent.
    void playSoundCue(SoundCue cue) const;

private:
    const Defaults& defaults_;
    SoundPlayer& sounds_;
};

}  // namespace tovira
