#pragma once

#include "base/clock.h"
#include "base/log.h"
#include "platform/audio_converter.h"
#include "platform/audio_file.h"
#include "platform/audio_hardware.h"

namespace tovira {

// What a track recorder stands on: the device layer it captures from, the
// files and converters its track writer uses, the clock of host time, and
// the logger its writer reports failed writes to. Every user of a recorder
// (the call recorder, dictation, the recording check, onboarding) makes its
// own recorder over the same services.
struct CaptureServices {
    AudioHardware& hardware;
    AudioFile& files;
    AudioConverter& converters;
    const Clock& clock;
    Logger logger;
};

}  // namespace tovira
