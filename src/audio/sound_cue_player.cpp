/*
 * Reads the interface sounds setting afresh for each cue it governs, then finds the sound by name
 * and restarts it, so a changed setting holds from the next cue on.
 */
#include "audio/sound_cue_player.h"

#include <optional>

namespace tovira {

SoundCuePlayer::SoundCuePlayer(const Defaults& defaults, SoundPlayer& sounds) : defaults_(defaults), sounds_(sounds) {}

void SoundCuePlayer::playSoundCue(SoundCue cue) const {
    if (isSilencedByInterfaceSounds(cue) && defaults_.boolValue("interfaceSounds") == std::optional<bool>(false)) {
        return;
    }
    Sound* sound = sounds_.sound(soundName(cue));
    if (sound == nullptr) return;
    sound->stop();
    sound->setVolume(volume);
    sound->play();
}

}  // namespace tovira
