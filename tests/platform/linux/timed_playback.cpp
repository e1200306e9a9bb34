/*
 * Plays sounds at chosen host times through a PulseAudio stream with a thread of its own. The
 * constructor connects the context and then the stream, and waits until the latency is known; play
 * only adds to a list, and the write callback mixes from that list whatever falls into the block
 * the server asks for. Both threads share State under the main loop's lock, which the library
 * holds while it runs the callbacks. The destructor detaches the callbacks before it takes the
 * connection and the thread down.
 */
#include "platform/linux/timed_playback.h"

#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace tovira::testing {
namespace {

constexpr std::uint32_t rate = 48000;

}  // namespace

std::uint64_t hostNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000'000 + std::uint64_t(now.tv_nsec);
}

// The callbacks get a raw pointer to this, so it must stay in place until the destructor has
// cleared them.
struct TimedPlayback::State {
    struct Sound {
        std::vector<float> samples;
        std::uint64_t at;
    };

    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::vector<Sound> sounds;
    std::vector<float> block;
    bool timed = false;  // the stream's latency is known

    static void signal(pa_context*, void* user) { pa_threaded_mainloop_signal(static_cast<State*>(user)->loop, 0); }
    static void streamSignal(pa_stream*, void* user) {
        pa_threaded_mainloop_signal(static_cast<State*>(user)->loop, 0);
    }

    // Fills the block the server asks for, on the loop's thread. It starts as silence; each sound
    // is added where its time falls, so overlapping sounds are summed.
    static void writable(pa_stream* stream, std::size_t bytes, void* user) {
        auto& state = *static_cast<State*>(user);
        const std::size_t frames = bytes / sizeof(float);
        state.block.assign(frames, 0.0f);
        pa_usec_t latency = 0;
        int negative = 0;
        // The latency cannot be read until the first timing data has come from the server. Until
        // then plain silence is written and the sounds stay in the list.
        if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
            state.timed = true;
            // What is written now is heard once everything before it was.
            const std::uint64_t first = hostNow() + (negative != 0 ? 0 : latency * 1000);
            for (const Sound& sound : state.sounds) {
                for (std::size_t frame = 0; frame < frames; ++frame) {
                    // Computed from the start of the block for each frame, so rounding does not
                    // add up: frame 480 lies 10,000,000 ns after `first`.
                    const std::uint64_t time = first + frame * 1'000'000'000ull / rate;
                    if (time < sound.at) continue;
                    // The place in the sound follows from the clock, not from a running count. A
                    // frame heard 5 ms after `at` takes sample 240, so a sound queued too late
                    // loses its beginning and the rest stays on time.
                    const std::size_t offset = (time - sound.at) * rate / 1'000'000'000ull;
                    if (offset < sound.samples.size()) state.block[frame] += sound.samples[offset];
                }
            }
            const std::uint64_t end = first + frames * 1'000'000'000ull / rate;
            // A sound is dropped once its last sample lies before the end of this block; one that
            // reaches further is kept for the next call.
            std::erase_if(state.sounds, [&](const Sound& sound) {
                return sound.at + sound.samples.size() * 1'000'000'000ull / rate < end;
            });
        }
        // Without a free callback the library copies the data, so `block` can be used again at the
        // next call. Silence is written as well, to keep the stream from running dry.
        pa_stream_write(stream, state.block.data(), frames * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
        // Wakes the constructor, which may be waiting for `timed`.
        pa_threaded_mainloop_signal(state.loop, 0);
    }
};

TimedPlayback::TimedPlayback(const std::string& sink, std::optional<std::string> server, double ahead)
    : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.loop = pa_threaded_mainloop_new();
    if (state.loop == nullptr || pa_threaded_mainloop_start(state.loop) != 0) {
        ADD_FAILURE() << "no thread for the playback";
        if (state.loop != nullptr) pa_threaded_mainloop_free(state.loop);
        // A null loop marks a playback that never began: play and the destructor return at once.
        state.loop = nullptr;
        return;
    }
    pa_threaded_mainloop_lock(state.loop);
    state.context = pa_context_new(pa_threaded_mainloop_get_api(state.loop), "Tovira tests");
    pa_context_set_state_callback(state.context, State::signal, &state);
    bool ready =
        pa_context_connect(state.context, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0;
    // Waiting gives up the lock while it sleeps, and the state is looked at only with the lock
    // held, so no change between the check and the wait is missed.
    while (ready) {
        const pa_context_state_t now = pa_context_get_state(state.context);
        if (now == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(now)) ready = false;
        if (ready) pa_threaded_mainloop_wait(state.loop);
    }
    if (ready) {
        const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, rate, 1};
        state.stream = pa_stream_new(state.context, "timed playback", &sampleFormat, nullptr);
        pa_stream_set_state_callback(state.stream, State::streamSignal, &state);
        pa_stream_set_write_callback(state.stream, State::writable, &state);
        pa_buffer_attr buffering;
        buffering.maxlength = std::uint32_t(-1);
        // The length to keep buffered, in bytes: 0.02 s is 20000 microseconds, or 960 frames of 4
        // bytes, 3840 in all. The fields set to -1 leave the choice to the server.
        buffering.tlength = std::uint32_t(pa_usec_to_bytes(pa_usec_t(ahead * 1e6), &sampleFormat));
        buffering.prebuf = std::uint32_t(-1);
        buffering.minreq = std::uint32_t(-1);
        buffering.fragsize = std::uint32_t(-1);
        // Adjusting the latency makes the server count its device buffer into that length. The two
        // timing flags keep the latency up to date between the server's reports, which the write
        // callback relies on.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_AUTO_TIMING_UPDATE);
        ready = pa_stream_connect_playback(state.stream, sink.c_str(), &buffering, flags, nullptr, nullptr) == 0;
        // A ready stream is not enough: `timed` turns true only in a write callback that could
        // read the latency, and from then on sounds can be placed.
        while (ready && !(pa_stream_get_state(state.stream) == PA_STREAM_READY && state.timed)) {
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(state.stream))) ready = false;
            if (ready) pa_threaded_mainloop_wait(state.loop);
        }
    }
    pa_threaded_mainloop_unlock(state.loop);
    if (!ready) ADD_FAILURE() << "no playback into " << sink;
}

TimedPlayback::~TimedPlayback() {
    State& state = *state_;
    if (state.loop == nullptr) return;
    pa_threaded_mainloop_lock(state.loop);
    if (state.stream != nullptr) {
        // The callbacks go first, so that disconnecting does not call back into State.
        pa_stream_set_write_callback(state.stream, nullptr, nullptr);
        pa_stream_set_state_callback(state.stream, nullptr, nullptr);
        pa_stream_disconnect(state.stream);
        pa_stream_unref(state.stream);
    }
    if (state.context != nullptr) {
        pa_context_set_state_callback(state.context, nullptr, nullptr);
        pa_context_disconnect(state.context);
        pa_context_unref(state.context);
    }
    pa_threaded_mainloop_unlock(state.loop);
    // Must come after the unlock: stopping waits for the loop's thread, which needs the lock to
    // finish.
    pa_threaded_mainloop_stop(state.loop);
    pa_threaded_mainloop_free(state.loop);
}

void TimedPlayback::play(std::vector<float> samples, std::uint64_t at) {
    if (state_->loop == nullptr) return;
    // The write callback walks and trims this list on the loop's thread.
    pa_threaded_mainloop_lock(state_->loop);
    state_->sounds.push_back({std::move(samples), at});
    pa_threaded_mainloop_unlock(state_->loop);
}

std::vector<float> TimedPlayback::tone(double seconds, float amplitude, double frequency) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t frame = 0; frame < samples.size(); ++frame) {
        // The phase starts at zero, so a tone begins without a jump; at 440 Hz one period takes
        // about 109 samples.
        samples[frame] = amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(frame) / rate));
    }
    return samples;
}

}  // namespace tovira::testing
