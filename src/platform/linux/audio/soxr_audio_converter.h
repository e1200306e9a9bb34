#pragma once

#include "platform/audio_converter.h"

namespace tovira {

// Conversions through libsoxr (high quality, linear phase) where the rate
// changes; channels are mixed or picked before resampling, so a downmix
// costs one resampled channel. Each conversion belongs to one thread at a time.
class SoxrAudioConverter final : public AudioConverter {
public:
    std::unique_ptr<AudioConversion> makeConversion(const AudioFormat& input, const AudioFormat& output,
                                                    bool downmix) override;
};

}  // namespace tovira
