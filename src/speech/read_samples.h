#pragma once

#include <filesystem>
#include <vector>

#include "platform/audio_converter.h"
#include "platform/audio_file.h"

namespace tovira {

// The rate of the samples speech is recognized from.
inline constexpr double speechSampleRate = 16'000;

// The samples of `file` from `from` to `to` seconds (the end of the file at
// the latest) as the recognizer takes them: 32-bit float, 16 kHz, the
// file's first channel. A stretch without frames gives no samples.
//
// Throws what the audio file throws when it cannot be opened or read (an
// AudioFileError also when no read buffer can be had), and the LocalAIError
// noAudio when the samples cannot be converted.
std::vector<float> readSamples(AudioFile& files, AudioConverter& converter, const std::filesystem::path& file,
                               double from, double to);

}  // namespace tovira
