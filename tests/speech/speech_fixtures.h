#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "models/local_model_catalog.h"
#include "platform/audio_file.h"
#include "platform/fake/scripted_speech_toolkit.h"

namespace tovira::testing {

// A stretch of sound in a track that is otherwise silent: a 1 kHz tone
// whose peaks reach `level`. The scripted recognizer hears a word in it.
struct Burst {
    double start = 0;
    double length = 0.5;
    float level = 0.3f;
};

// Writes a track of `seconds` of silence and `bursts`, as 16-bit samples at
// `rate` (16 kHz by default, so that the recognizer gets the very samples
// written).
inline void writeTrack(AudioFile& files, const std::filesystem::path& file, double seconds,
                       const std::vector<Burst>& bursts, double rate = 16'000, std::uint32_t channels = 1) {
    std::filesystem::create_directories(file.parent_path());
    auto writer = files.createForWriting(file, {rate, channels, SampleEncoding::int16}, SampleKind::float32, false);
    constexpr std::uint32_t chunk = 16'000;
    auto buffer = AudioBuffer::make(writer->processingFormat(), chunk);
    const auto frames = static_cast<std::int64_t>(std::llround(seconds * rate));
    for (std::int64_t first = 0; first < frames; first += chunk) {
        const auto length = static_cast<std::uint32_t>(std::min<std::int64_t>(chunk, frames - first));
        buffer->setFrameLength(length);
        for (std::uint32_t channel = 0; channel < channels; ++channel) {
            const std::span<float> samples = buffer->samples<float>(channel);
            std::ranges::fill(samples, 0.0f);
            if (channel > 0) continue;
            for (const Burst& burst : bursts) {
                const auto from = std::max(first, static_cast<std::int64_t>(std::llround(burst.start * rate)));
                const auto to = std::min(first + length,
                                         static_cast<std::int64_t>(std::llround((burst.start + burst.length) * rate)));
                for (std::int64_t frame = from; frame < to; ++frame) {
                    samples[frame - first] =
                        static_cast<float>(burst.level * std::sin(2 * std::numbers::pi * 1000 * double(frame) / rate +
                                                                  0.5 * std::numbers::pi));
                }
            }
        }
        writer->write(*buffer);
    }
    writer->close();
}

// What the scripted recognizer hears: a word for every burst, timed to 10 ms,
// its text the entry of `words` whose key is nearest to the burst's level in
// hundredths (0.3 is 30); without an entry, "w<level in hundredths>".
inline ScriptedSpeechToolkit::Responder hearBursts(std::map<int, std::string> words = {}) {
    return [words = std::move(words)](std::span<const float> samples) {
        constexpr std::size_t frame = 160;
        constexpr float loud = 0.02f;
        std::vector<TimedWord> heard;
        std::size_t begin = 0;
        float level = 0;
        bool inBurst = false;
        auto close = [&](std::size_t end) {
            const int hundredths = static_cast<int>(std::lround(level * 100));
            std::string text = "w" + std::to_string(hundredths);
            if (!words.empty()) {
                auto nearest = words.lower_bound(hundredths);
                if (nearest == words.end() || (nearest != words.begin() &&
                                               hundredths - std::prev(nearest)->first < nearest->first - hundredths)) {
                    nearest = std::prev(nearest);
                }
                text = nearest->second;
            }
            heard.push_back({text, double(begin) / 16'000, double(end) / 16'000});
            inBurst = false;
            level = 0;
        };
        for (std::size_t first = 0; first < samples.size(); first += frame) {
            float peak = 0;
            for (const float sample : samples.subspan(first, std::min(frame, samples.size() - first))) {
                peak = std::max(peak, std::abs(sample));
            }
            if (peak > loud) {
                if (!inBurst) begin = first;
                inBurst = true;
                level = std::max(level, peak);
            } else if (inBurst) {
                close(first);
            }
        }
        if (inBurst) close(samples.size());
        return heard;
    };
}

// A package of the built-in catalog.
inline ModelPackage catalogPackage(std::string_view id) {
    for (const ModelPackage& package : LocalModelCatalog::shared().packages()) {
        if (package.id == id) return package;
    }
    throw std::invalid_argument("no package " + std::string(id));
}

}  // namespace tovira::testing
