#pragma once

#include <string_view>

namespace tovira {

// One of the application's own sounds, ready to play into the default output.
class Sound {
public:
    virtual ~Sound() = default;

    // Ends the sound if it is playing; nothing happens otherwise.
    virtual void stop() = 0;
    // The volume of the next play, 0 (silent) to 1 (as recorded).
    virtual void setVolume(float volume) = 0;
    // Starts the sound from its beginning and returns at once. While it
    // still sounds, playing does nothing: stop it first to start over.
    virtual void play() = 0;
};

// The named-sound layer: the application's sounds by name. A sound that
// cannot be played (no sound server, a server gone) is silent, never an
// error. Used on the main thread.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // The sound of that name, owned by the player and kept while it lives;
    // none when there is no such sound.
    virtual Sound* sound(std::string_view name) = 0;
};

}  // namespace tovira
