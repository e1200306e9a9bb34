#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio_hardware.h"

namespace tovira {

// The processes that use audio, as the device layer lists them. Every failed
// read counts as nothing found; nothing is reported. Keeps no state, so it
// is used from any thread.
class AudioProcessList {
public:
    // `ownProcessID` is this process's, whose own audio never counts as
    // another process's.
    AudioProcessList(AudioHardware& hardware, std::int32_t ownProcessID)
        : hardware_(hardware), ownProcessID_(ownProcessID) {}

    // The process objects in the layer's order; empty when the list cannot
    // be read.
    std::vector<AudioObjectID> processObjectList() const;
    // Whether a process other than this one is playing audio.
    bool isOtherProcessPlayingAudio() const;

private:
    AudioHardware& hardware_;
    std::int32_t ownProcessID_;
};

}  // namespace tovira
