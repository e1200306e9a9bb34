#include "platform/linux/audio/pulse_audio_player.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/audio_buffer.h"

namespace tovira {

namespace {

// Frames read, mixed and written at a time: 20 ms at 48 kHz.
constexpr std::uint32_t blockFrames = 960;
// The stream holds about this much ahead of what is heard: enough that a
// busy machine does not run it dry. A pause or a seek drops what it holds,
// so neither waits for it.
constexpr double streamAhead = 0.15;

struct Track {
    std::unique_ptr<AudioFileReader> reader;
    std::int64_t length = 0;
    std::uint32_t channels = 1;
};

}  // namespace

struct PulseAudioPlayer::Core {
    std::optional<std::string> server;
    std::atomic<bool> alive{true};

    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by the mutex.
    std::vector<Track> tracks;
    double sampleRate = 48000;
    std::int64_t length = 0;           // frames of the timeline
    std::int64_t position = 0;         // the frame heard, when the segment began
    std::int64_t segmentOutput = 0;    // frames written to the stream since the segment began
    std::int64_t latencyFrames = 0;    // written but not yet heard
    double rate = 1;
    bool playing = false;
    bool restart = false;              // position or rate changed: begin a new segment
    bool quitting = false;
    std::uint64_t loadGeneration = 0;
    // A pause stands at the frame heard when it came, as the stream's
    // latency at its last write tells it; what the stream still plays until
    // the worker drops it is heard too. So the worker, as it drops it, asks
    // the stream how much it holds, and the pause moves to the frame heard
    // last: play resumes there, neither repeating nor skipping.
    struct Settling {
        std::uint64_t pause = 0;
        std::int64_t base = 0;     // the paused segment's first frame
        std::int64_t written = 0;  // frames of it written to the stream
        double rate = 1;
    };
    std::optional<Settling> settling;
    std::uint64_t pauses = 0;

    std::function<void()> endHandler;  // main thread only
    std::thread worker;

    // The pause at the frame heard last, given what the stream held when it
    // dropped it (none: the stream did not say).
    void settle(pa_usec_t unplayed) {
        if (unplayed == pa_usec_t(-1)) return;
        const auto held = static_cast<std::int64_t>(static_cast<double>(unplayed) * 1e-6 * sampleRate);
        const double played = static_cast<double>(std::max<std::int64_t>(0, settling->written - held)) * settling->rate;
        position = std::min(length, settling->base + static_cast<std::int64_t>(played));
    }

    // Where the listener is, in frames, with the lock held.
    std::int64_t heard() const {
        const double played = static_cast<double>(std::max<std::int64_t>(0, segmentOutput - latencyFrames)) * rate;
        return std::min(length, position + static_cast<std::int64_t>(played));
    }

    void run(MainQueue& queue, const std::shared_ptr<Core>& self);
};

void PulseAudioPlayer::Core::run(MainQueue& queue, const std::shared_ptr<Core>& self) {
    pa_simple* stream = nullptr;
    double streamRate = 0;
    soundtouch::SoundTouch stretcher;
    std::vector<float> mix(blockFrames);
    std::vector<float> stretched(blockFrames * 4);
    std::vector<float> frame;
    std::int64_t readAt = 0;  // the next frame of the tracks to read
    double segmentRate = 1;
    bool flushed = true;
    bool streamHolds = false;  // audio was written since the last flush

    auto closeStream = [&] {
        if (stream != nullptr) pa_simple_free(stream);
        stream = nullptr;
    };

    std::unique_lock lock(mutex);
    while (true) {
        if (!playing && stream != nullptr && streamHolds) {
            // Paused: drop what the stream still holds, so it falls silent now.
            streamHolds = false;
            const std::optional<std::uint64_t> pause = settling ? std::optional(settling->pause) : std::nullopt;
            lock.unlock();
            int error = 0;
            const pa_usec_t unplayed = pause ? pa_simple_get_latency(stream, &error) : pa_usec_t(-1);
            pa_simple_flush(stream, nullptr);
            lock.lock();
            // Not when a seek, a load or another pause came meanwhile.
            if (pause && settling && settling->pause == *pause) settle(unplayed);
            settling.reset();
            continue;
        }
        changed.wait(lock, [&] { return quitting || (playing && !tracks.empty()); });
        if (quitting) break;
        if (restart) {
            restart = false;
            if (stream != nullptr && streamHolds) {
                // Played again before the pause's audio was dropped.
                if (settling) {
                    int error = 0;
                    settle(pa_simple_get_latency(stream, &error));
                }
                pa_simple_flush(stream, nullptr);
            }
            settling.reset();
            streamHolds = false;
            readAt = position;
            segmentOutput = 0;
            latencyFrames = 0;
            segmentRate = rate;
            stretcher.clear();
            stretcher.setTempo(segmentRate);
            flushed = true;
        }
        if (stream == nullptr || streamRate != sampleRate) {
            closeStream();
            const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(sampleRate), 1};
            pa_buffer_attr buffering;
            buffering.maxlength = std::uint32_t(-1);
            buffering.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(pa_usec_t(streamAhead * 1e6), &sampleFormat));
            buffering.prebuf = std::uint32_t(-1);
            buffering.minreq = std::uint32_t(-1);
            buffering.fragsize = std::uint32_t(-1);
            const std::optional<std::string> address = server;
            lock.unlock();
            int error = 0;
            pa_simple* made = pa_simple_new(address ? address->c_str() : nullptr, "Tovira", PA_STREAM_PLAYBACK, nullptr,
                                            "Meeting", &sampleFormat, nullptr, &buffering, &error);
            lock.lock();
            stream = made;
            streamRate = sampleRate;
            stretcher.setSampleRate(static_cast<unsigned>(sampleRate));
            stretcher.setChannels(1);
            // Short windows suit speech: an onset moves by a few milliseconds at most.
            stretcher.setSetting(SETTING_SEQUENCE_MS, 30);
            stretcher.setSetting(SETTING_SEEKWINDOW_MS, 10);
            stretcher.setSetting(SETTING_OVERLAP_MS, 8);
            if (stream == nullptr) {
                // No sound server: nothing to play into; stand paused.
                playing = false;
                continue;
            }
        }
        if (rate != segmentRate) {
            // A new rate begins a new segment at the frame heard now.
            position = heard();
            restart = true;
            continue;
        }

        // One block of the mix.
        std::fill(mix.begin(), mix.end(), 0.0f);
        const std::int64_t count = std::min<std::int64_t>(blockFrames, length - readAt);
        for (Track& track : tracks) {
            if (readAt >= track.length || count <= 0) continue;
            try {
                if (track.reader->framePosition() != readAt) track.reader->seek(readAt);
                auto buffer = AudioBuffer::make(track.reader->processingFormat(), static_cast<std::uint32_t>(count));
                if (!buffer) continue;
                track.reader->read(*buffer, static_cast<std::uint32_t>(count));
                const auto samples = buffer->samples<float>(0);
                const std::uint32_t channels = track.channels;
                for (std::uint32_t i = 0; i < buffer->frameLength(); ++i) {
                    float sum = 0;
                    for (std::uint32_t c = 0; c < channels; ++c) sum += samples[i * channels + c];
                    mix[i] += sum / static_cast<float>(channels);
                }
            } catch (const std::exception&) {
                track.length = 0;  // a file that fails mid-way falls silent; the other plays on
            }
        }
        for (float& sample : mix) sample = std::clamp(sample, -1.0f, 1.0f);
        const bool atEnd = count <= 0;
        readAt += std::max<std::int64_t>(count, 0);

        std::size_t outputCount = 0;
        const float* output = mix.data();
        if (segmentRate == 1) {
            outputCount = static_cast<std::size_t>(std::max<std::int64_t>(count, 0));
        } else {
            if (count > 0) stretcher.putSamples(mix.data(), static_cast<unsigned>(count));
            if (atEnd && !flushed) {
                stretcher.flush();
                flushed = true;
            } else if (count > 0) {
                flushed = false;
            }
            outputCount = stretcher.receiveSamples(stretched.data(), static_cast<unsigned>(stretched.size()));
            output = stretched.data();
        }

        if (outputCount > 0) {
            lock.unlock();
            int error = 0;
            const int written = pa_simple_write(stream, output, outputCount * sizeof(float), &error);
            streamHolds = true;
            const pa_usec_t latency = pa_simple_get_latency(stream, &error);
            lock.lock();
            if (written < 0) {
                closeStream();
                playing = false;
                continue;
            }
            if (restart) {
                // A seek or a pause came while writing: that audio is dropped,
                // but a pause's was written and may yet be heard.
                if (settling) settling->written += static_cast<std::int64_t>(outputCount);
                continue;
            }
            segmentOutput += static_cast<std::int64_t>(outputCount);
            latencyFrames = static_cast<std::int64_t>(static_cast<double>(latency) * 1e-6 * sampleRate);
        }
        if (atEnd && outputCount == 0) {
            // Everything is written: let it be heard, then stand at the end.
            lock.unlock();
            int error = 0;
            pa_simple_drain(stream, &error);
            lock.lock();
            if (restart || !playing) continue;
            playing = false;
            position = length;
            segmentOutput = 0;
            latencyFrames = 0;
            restart = true;
            queue.async([weak = std::weak_ptr<Core>(self)] {
                auto core = weak.lock();
                if (!core || !core->alive) return;
                if (core->endHandler) core->endHandler();
            });
        }
    }
    lock.unlock();
    closeStream();
}

PulseAudioPlayer::PulseAudioPlayer(MainQueue& queue, AudioFile& files, std::optional<std::string> server)
    : queue_(queue), files_(files), core_(std::make_shared<Core>()) {
    core_->server = std::move(server);
    core_->worker = std::thread([this, core = core_] { core->run(queue_, core); });
}

PulseAudioPlayer::~PulseAudioPlayer() {
    core_->alive = false;
    {
        std::lock_guard lock(core_->mutex);
        core_->quitting = true;
        core_->playing = false;
        core_->endHandler = {};
    }
    core_->changed.notify_all();
    core_->worker.join();
}

void PulseAudioPlayer::load(std::vector<std::filesystem::path> files,
                            std::function<void(std::optional<double>)> completion) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(core_->mutex);
        generation = ++core_->loadGeneration;
        core_->playing = false;
    }
    // Opening a compressed track reads its index: off the main thread.
    std::thread([weak = std::weak_ptr<Core>(core_), &queue = queue_, &audioFiles = files_, files = std::move(files),
                 completion = std::move(completion), generation]() mutable {
        std::vector<Track> tracks;
        double rate = 0;
        for (const std::filesystem::path& file : files) {
            try {
                auto reader = audioFiles.openForReading(file, SampleKind::float32, true);
                const AudioFormat& format = reader->processingFormat();
                if (!format.isValid() || reader->length() <= 0) continue;
                // A track of another rate than the first cannot share its timeline.
                if (rate != 0 && format.sampleRate != rate) continue;
                auto probe = AudioBuffer::make(format, 64);
                if (!probe) continue;
                reader->read(*probe, 64);
                if (probe->frameLength() == 0) continue;
                reader->seek(0);
                rate = format.sampleRate;
                tracks.push_back({std::move(reader), 0, format.channelCount});
                tracks.back().length = tracks.back().reader->length();
            } catch (const std::exception&) {
                // Unreadable: skipped, the other track still plays.
            }
        }
        auto shared = std::make_shared<std::vector<Track>>(std::move(tracks));
        queue.async([weak, shared, rate, generation, completion = std::move(completion)] {
            auto core = weak.lock();
            if (!core || !core->alive) return;
            std::optional<double> duration;
            {
                std::lock_guard lock(core->mutex);
                if (generation != core->loadGeneration) return;  // a later load replaced this one
                if (shared->empty()) {
                    core->tracks.clear();
                    core->length = 0;
                } else {
                    core->tracks = std::move(*shared);
                    core->sampleRate = rate;
                    core->length = 0;
                    for (const Track& track : core->tracks) core->length = std::max(core->length, track.length);
                    duration = static_cast<double>(core->length) / rate;
                }
                core->position = 0;
                core->segmentOutput = 0;
                core->latencyFrames = 0;
                core->settling.reset();
                core->restart = true;
            }
            if (completion) completion(duration);
        });
    }).detach();
}

void PulseAudioPlayer::play(double rate) {
    {
        std::lock_guard lock(core_->mutex);
        if (core_->rate != rate) {
            core_->rate = rate;
            core_->restart = true;
        }
        core_->playing = true;
    }
    core_->changed.notify_all();
}

void PulseAudioPlayer::pause() {
    std::lock_guard lock(core_->mutex);
    if (!core_->playing) return;
    // Resume from the frame heard now, until the worker knows better.
    core_->settling = Core::Settling{++core_->pauses, core_->position, core_->segmentOutput, core_->rate};
    core_->position = core_->heard();
    core_->segmentOutput = 0;
    core_->latencyFrames = 0;
    core_->restart = true;
    core_->playing = false;
}

void PulseAudioPlayer::setRate(double rate) {
    std::lock_guard lock(core_->mutex);
    if (core_->rate == rate) return;
    core_->position = core_->heard();
    core_->segmentOutput = 0;
    core_->latencyFrames = 0;
    core_->settling.reset();
    core_->rate = rate;
    core_->restart = true;
}

void PulseAudioPlayer::seek(double seconds) {
    std::lock_guard lock(core_->mutex);
    const auto frame = static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * core_->sampleRate));
    core_->position = std::clamp<std::int64_t>(frame, 0, core_->length);
    core_->segmentOutput = 0;
    core_->latencyFrames = 0;
    core_->settling.reset();
    core_->restart = true;
}

double PulseAudioPlayer::currentTime() const {
    std::lock_guard lock(core_->mutex);
    return static_cast<double>(core_->heard()) / core_->sampleRate;
}

void PulseAudioPlayer::setEndHandler(std::function<void()> handler) { core_->endHandler = std::move(handler); }

}  // namespace tovira
