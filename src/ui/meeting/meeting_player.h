#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/main_queue.h"
#include "base/observable.h"
#include "platform/audio_player.h"

namespace tovira {

// The player of one meeting's two tracks, "me" and "others", as one
// timeline. Lives on the main thread; the page, the conversation and the
// player bar observe it.
class MeetingPlayer {
public:
    MeetingPlayer(MainQueue& queue, std::unique_ptr<AudioPlayer> engine);
    ~MeetingPlayer();
    MeetingPlayer(const MeetingPlayer&) = delete;
    MeetingPlayer& operator=(const MeetingPlayer&) = delete;

    // The position shown to the user, in seconds; never negative.
    const Observable<double>& time() const { return time_; }
    // The length of the loaded tracks (the longer one).
    const Observable<double>& duration() const { return duration_; }
    const Observable<bool>& isPlaying() const { return isPlaying_; }
    // Some track's audio is loaded; never returns to false.
    const Observable<bool>& isReady() const { return isReady_; }
    // 1, 1.5 or 2.
    const Observable<double>& speed() const { return speed_; }

    // Loads "me" then "others" from the meeting folder (each the CAF when it
    // exists, else the M4A), skipping a track that is missing or gives no
    // audio. Ready once a track's audio is in; with none it stays not ready.
    // A load replaces one still running. `done` runs when this load ends
    // (never for a load that was replaced).
    void load(const std::filesystem::path& folder, std::function<void()> done = {});
    // From `start`, or from the current position (from the beginning again
    // within the last 0.2 s); nothing while not ready.
    void play(std::optional<double> start = std::nullopt);
    void pause();
    void toggle();
    // To `seconds` clamped to 0 … duration, shown at once; nothing while not ready.
    void seek(double seconds);
    // 1 → 1.5 → 2 → 1; heard at once while playing, else at the next play.
    void setSpeed();

private:
    void tick();
    void ended();

    MainQueue& queue_;
    std::unique_ptr<AudioPlayer> engine_;
    // Cut when the player goes, so no engine callback reaches it after.
    std::shared_ptr<MeetingPlayer*> alive_;
    std::uint64_t loadGeneration_ = 0;
    TimerHandle ticker_;

    Observable<double> time_{0};
    Observable<double> duration_{0};
    Observable<bool> isPlaying_{false};
    Observable<bool> isReady_{false};
    Observable<double> speed_{1};
};

}  // namespace tovira
