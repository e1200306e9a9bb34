/*
 * Plays short WAV files through a PulseAudio connection that is made when the first sound plays. A
 * sound is read whole into memory when it is first looked up; a play then opens a stream, which
 * pulls the samples through its write callback, drains and is let go. Until the connection is
 * ready, plays wait in a list that the context's state callback starts or drops. Callbacks run on
 * the loop's thread with its lock held, and the other threads take the same lock before they touch
 * a stream, the context or the waiting list.
 */
#include "platform/linux/audio/pulse_sound_player.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/audio/pulse_stream.h"
#include "platform/linux/audio/sndfile_audio_file.h"

namespace tovira {
namespace {

// The stream asks for about this much audio ahead, so a stopped sound ends
// within that time.
constexpr pa_usec_t streamLatency = 50'000;

// Holds the threaded loop's lock for a scope. It is for threads other than the loop's own, whose
// callbacks already run with the lock held.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

}  // namespace

class PulseSound;

// The server connection and the sounds. Everything the server's thread
// touches is guarded by the loop's lock.
struct PulseSoundPlayer::Server {
    Server(std::filesystem::path folder, Logger logger, std::optional<std::string> address)
        : folder(std::move(folder)), logger(std::move(logger)), address(std::move(address)) {}
    ~Server();

    // Whether the thread that talks to the server runs, starting it if needed.
    bool startLoop();
    // Whether a connection is up or on its way, starting one if needed.
    // Called with the lock held.
    bool connect();
    // False while the connection is still being made, which is when play() puts a sound in the
    // waiting list instead of starting it.
    bool isReady() const { return context != nullptr && pa_context_get_state(context) == PA_CONTEXT_READY; }
    // Called with the lock held, or before there is a loop.
    void lost(const char* reason);
    static void contextChanged(pa_context* context, void* user);

    std::filesystem::path folder;
    Logger logger;
    std::optional<std::string> address;
    SndfileAudioFile files;
    // Held by pointer, so a Sound handed out by sound() keeps its address while more are added.
    // Entries leave only when the server is destroyed.
    std::map<std::string, std::unique_ptr<PulseSound>, std::less<>> sounds;
    std::set<std::string, std::less<>> unreadable;  // sounds whose file failed, reported once

    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::vector<PulseSound*> waiting;  // asked to play before the connection was up
    // Set by the first loss and cleared when a connection becomes ready, so each outage is logged
    // once, however many plays fail in it.
    bool lossLogged = false;
};

// One sound with its samples in memory and at most one stream at a time. A play ends in forget(),
// whether it was stopped, played out or failed, and that leaves the sound ready for the next
// play().
class PulseSound final : public Sound {
public:
    PulseSound(PulseSoundPlayer::Server& server, std::string name, std::vector<float> samples, pa_sample_spec sampleFormat)
        : server_(server), name_(std::move(name)), samples_(std::move(samples)), sampleFormat_(sampleFormat) {}

    ~PulseSound() override {
        // The loop is made by the first play, so without one there is neither a stream nor a
        // waiting entry to let go of.
        if (server_.loop == nullptr) return;
        LoopLock lock(server_.loop);
        forget();
    }

    void stop() override {
        if (server_.loop == nullptr) return;
        LoopLock lock(server_.loop);
        forget();
    }

    // Takes no lock, as the volume is atomic. start() reads it once, so a change during a play is
    // heard from the next play on.
    void setVolume(float volume) override { volume_ = std::clamp(volume, 0.0f, 1.0f); }

    void play() override {
        if (!server_.startLoop()) return;
        LoopLock lock(server_.loop);
        // A sound that is playing or waiting is not started again, so quick repeated calls give
        // one play and no overlap.
        if (stream_ != nullptr || isWaiting()) return;
        // Connecting comes before joining the list, because a connection that fails at once
        // empties the list through lost().
        if (!server_.connect()) return;
        if (server_.isReady()) {
            start();
        } else {
            server_.waiting.push_back(this);
        }
    }

    // With the lock held, from here on.

    void start() {
        // Runs on the caller's thread when the connection is up, or on the loop's thread from
        // contextChanged(). The recorded samples stay as they are and the volume goes into a copy,
        // so repeated plays do not get quieter and quieter.
        const float volume = volume_;
        playing_.resize(samples_.size());
        std::transform(samples_.begin(), samples_.end(), playing_.begin(),
                       [volume](float sample) { return sample * volume; });
        written_ = 0;
        stream_ = pa_stream_new(server_.context, name_.c_str(), &sampleFormat_, nullptr);
        if (stream_ == nullptr) return;
        // The callbacks are set before the stream is connected, so that no state change or request
        // for audio is missed.
        pa_stream_set_state_callback(stream_, streamChanged, this);
        pa_stream_set_write_callback(stream_, writable, this);
        pa_buffer_attr buffering;
        // A value of -1 leaves a limit to the server. Only the target length is chosen here: 50 ms
        // of stereo float at 48000 Hz is 2400 frames of 8 bytes, or 19200 bytes.
        buffering.maxlength = std::uint32_t(-1);
        buffering.tlength = std::uint32_t(pa_usec_to_bytes(streamLatency, &sampleFormat_));
        buffering.prebuf = std::uint32_t(-1);
        buffering.minreq = std::uint32_t(-1);
        buffering.fragsize = std::uint32_t(-1);
        if (pa_stream_connect_playback(stream_, nullptr, &buffering, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
            forget();
        }
    }

    // Lets go of the stream and of a play waiting for the connection.
    void forget() {
        // Leaves no pointer to this sound in the list, which matters most when the sound is being
        // destroyed.
        std::erase(server_.waiting, this);
        if (draining_ != nullptr) {
            // A cancelled drain no longer calls drained(), which would otherwise get a pointer to
            // a sound that may be gone.
            pa_operation_cancel(draining_);
            pa_operation_unref(draining_);
            draining_ = nullptr;
        }
        if (stream_ != nullptr) {
            // The reference passes to retireStream(), which also takes the callbacks off, so this
            // pointer must not be used afterwards.
            retireStream(stream_);
            stream_ = nullptr;
        }
    }

private:
    bool isWaiting() const {
        return std::find(server_.waiting.begin(), server_.waiting.end(), this) != server_.waiting.end();
    }

    static void streamChanged(pa_stream* stream, void* user) {
        auto& sound = *static_cast<PulseSound*>(user);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        // The comparison with stream_ leaves out a stream the sound no longer holds. A lost
        // connection fails its streams too, so the sound comes free for another play here.
        if (stream == sound.stream_ && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) sound.forget();
    }

    static void writable(pa_stream* stream, std::size_t bytes, void* user) {
        auto& sound = *static_cast<PulseSound*>(user);
        if (stream != sound.stream_) return;
        // Counts are in bytes, as the server asks in bytes. With 19200 asked for and 5000 left,
        // 5000 are written, and the sum then equals the total.
        const std::size_t total = sound.playing_.size() * sizeof(float);
        const std::size_t count = std::min(bytes, total - sound.written_);
        const auto* from = reinterpret_cast<const std::uint8_t*>(sound.playing_.data()) + sound.written_;
        // Without a free callback pa_stream_write copies the data, so playing_ may be refilled by
        // a later play. A sound with no samples writes nothing and goes straight on to the drain.
        if (count > 0 && pa_stream_write(stream, from, count, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            sound.forget();
            return;
        }
        sound.written_ += count;
        if (sound.written_ == total) {
            // Everything is handed over, so further requests are turned off; another one would
            // start a second drain.
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            // The stream is kept until the server has played what it holds; letting go of it now
            // would cut off the end of the sound.
            sound.draining_ = pa_stream_drain(stream, drained, &sound);
        }
    }

    static void drained(pa_stream* stream, int, void* user) {
        auto& sound = *static_cast<PulseSound*>(user);
        if (stream != sound.stream_) return;
        // The drain is over, so it is only released and cleared here; forget() then finds nothing
        // to cancel.
        if (sound.draining_ != nullptr) pa_operation_unref(sound.draining_);
        sound.draining_ = nullptr;
        sound.forget();
    }

    PulseSoundPlayer::Server& server_;
    std::string name_;
    std::vector<float> samples_;  // interleaved, as recorded
    pa_sample_spec sampleFormat_;
    std::atomic<float> volume_ = 1.0f;

    std::vector<float> playing_;  // the samples at the volume of this play
    std::size_t written_ = 0;     // bytes of them handed to the server
    pa_stream* stream_ = nullptr;
    pa_operation* draining_ = nullptr;
};

// Makes the loop once and keeps it until the server is destroyed. After a failure the pointer is
// null again, so the next play makes a new attempt.
bool PulseSoundPlayer::Server::startLoop() {
    if (loop != nullptr) return true;
    loop = pa_threaded_mainloop_new();
    if (loop != nullptr && pa_threaded_mainloop_start(loop) == 0) return true;
    if (loop != nullptr) pa_threaded_mainloop_free(loop);
    loop = nullptr;
    lost("no thread for its connection");
    return false;
}

bool PulseSoundPlayer::Server::connect() {
    if (context != nullptr) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED) return true;
        // A failed or ended context cannot be connected again, so it is replaced. Its callback
        // goes first, so that nothing more is reported for it.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_unref(context);
        context = nullptr;
    }
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tovira");
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Tovira", properties);
    pa_proplist_free(properties);
    // Both failures below leave the context null, so isReady() stays false and the next play
    // begins afresh.
    if (context == nullptr) {
        lost("no connection could be made");
        return false;
    }
    pa_context_set_state_callback(context, contextChanged, this);
    // Never start a server of our own: no answer means silence.
    if (pa_context_connect(context, address ? address->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // The reason is read from the context, so this comes before the context is released.
        lost(pa_strerror(pa_context_errno(context)));
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_unref(context);
        context = nullptr;
        return false;
    }
    return true;
}

void PulseSoundPlayer::Server::lost(const char* reason) {
    // Plays that waited are dropped rather than kept, so they do not all sound at once when a
    // server comes back later.
    waiting.clear();
    if (lossLogged) return;
    lossLogged = true;
    logger.error("No sound server answers (%s); interface sounds are silent", reason);
}

void PulseSoundPlayer::Server::contextChanged(pa_context* context, void* user) {
    auto& server = *static_cast<Server*>(user);
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            server.lossLogged = false;
            // The list is emptied before the sounds start, because start() may call forget(),
            // which erases from that same list and would upset a loop running over it.
            const std::vector<PulseSound*> waiting = std::exchange(server.waiting, {});
            for (PulseSound* sound : waiting) sound->start();
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: server.lost(pa_strerror(pa_context_errno(context))); break;
        default: break;
    }
}

PulseSoundPlayer::Server::~Server() {
    // Sounds go first, while the loop and the context still exist, since each destructor takes the
    // loop's lock and retires its stream there.
    sounds.clear();
    if (loop == nullptr) return;
    {
        LoopLock lock(loop);
        if (context != nullptr) {
            // Without the callback this intended end is not logged as a loss. Disconnecting also
            // ends streams still being made, and their retired callback then frees them.
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
    }
    // Stopping waits for the loop's thread, which needs the lock to finish, so the lock is given
    // up before this.
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

PulseSoundPlayer::PulseSoundPlayer(std::filesystem::path folder, Logger logger, std::optional<std::string> server)
    : server_(std::make_unique<Server>(std::move(folder), std::move(logger), std::move(server))) {}

PulseSoundPlayer::~PulseSoundPlayer() = default;

// Returns null for a bad name, a missing file or one that could not be read. The pointer belongs
// to the player and lives as long as it does.
Sound* PulseSoundPlayer::sound(std::string_view name) {
    if (const auto known = server_->sounds.find(name); known != server_->sounds.end()) return known->second.get();
    // A name is a file name of the folder, never a path.
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\0", 2)) != name.npos) {
        return nullptr;
    }
    const std::filesystem::path file = server_->folder / (std::string(name) + ".wav");
    std::error_code ignored;
    // A missing file is not remembered, so one put in place later is found; a file that failed
    // once is not tried again.
    if (!std::filesystem::exists(file, ignored) || server_->unreadable.contains(name)) return nullptr;

    std::vector<float> samples;
    pa_sample_spec sampleFormat{};
    try {
        const auto reader = server_->files.openForReading(file, SampleKind::float32, true);
        const AudioFormat& format = reader->processingFormat();
        // The channel count is held at 255 before it is narrowed: 258 would wrap to 2 and pass for
        // stereo, while 255 fails the check below.
        sampleFormat = {PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format.sampleRate),
                static_cast<std::uint8_t>(std::min<std::uint32_t>(format.channelCount, 255))};
        if (!pa_sample_spec_valid(&sampleFormat) || format.channelCount > PA_CHANNELS_MAX) {
            throw AudioFileError(file, AudioFileError::Step::open, "the sound server plays no such format");
        }
        auto buffer = AudioBuffer::make(format, 4800);
        if (!buffer) throw AudioFileError(file, AudioFileError::Step::read, "no memory for the samples");
        // Reads until a read brings nothing: 10000 frames come as 4800, 4800, 400 and 0. The
        // format is interleaved, so plane 0 holds every channel.
        do {
            reader->read(*buffer, buffer->frameCapacity());
            const std::span<const float> read = buffer->samples<float>(0);
            samples.insert(samples.end(), read.begin(), read.end());
        } while (buffer->frameLength() > 0);
    } catch (const AudioFileError& error) {
        server_->unreadable.emplace(name);
        server_->logger.error("Could not read the sound %s: %s", std::string(name).c_str(), error.what());
        return nullptr;
    }
    auto sound = std::make_unique<PulseSound>(*server_, std::string(name), std::move(samples), sampleFormat);
    return server_->sounds.emplace(std::string(name), std::move(sound)).first->second.get();
}

}  // namespace tovira
