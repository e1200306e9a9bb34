/*
 * Plays a meeting's track files through one engine and publishes position, length, speed and state
 * as observables. Loading comes first: play and seek do nothing until a load has reported a
 * length. While playing, a repeating timer copies the engine's position into the observable, and
 * pausing or reaching the end stops that timer. Engine and timer callbacks hold only a weak link
 * to the player.
 */
#include "ui/meeting/meeting_player.h"

#include <cmath>
#include <utility>
#include <vector>

#include "audio/meeting_tracks.h"

namespace tovira {

namespace {

// The position is read this often while playing.
constexpr double tickInterval = 0.1;
// Playing from the current position within this much of the end starts over.
constexpr double restartMargin = 0.2;

}  // namespace

MeetingPlayer::MeetingPlayer(MainQueue& queue, std::unique_ptr<AudioPlayer> engine)
    : queue_(queue), engine_(std::move(engine)), alive_(std::make_shared<MeetingPlayer*>(this)) {
    engine_->setEndHandler([weak = std::weak_ptr<MeetingPlayer*>(alive_)] {
        if (auto player = weak.lock()) (*player)->ended();
    });
}

// The link is cut first, so a callback set off by the steps below finds no player.
MeetingPlayer::~MeetingPlayer() {
    alive_.reset();
    ticker_.cancel();
    engine_->setEndHandler({});
    engine_->pause();
}

void MeetingPlayer::load(const std::filesystem::path& folder, std::function<void()> done) {
    std::vector<std::filesystem::path> files;
    for (std::string_view name : MeetingTracks::trackNames) {
        std::filesystem::path file = MeetingTracks::trackURL(name, folder);
        std::error_code ignored;
        if (std::filesystem::exists(file, ignored)) files.push_back(std::move(file));
    }
    // Raised even when no file is found, so a load still running is dropped and its `done` never
    // runs; audio already loaded stays as it was.
    const std::uint64_t generation = ++loadGeneration_;
    if (files.empty()) {
        if (done) done();
        return;
    }
    // A new load replaces the audio, so whatever played stops with it.
    if (*isPlaying_) pause();
    engine_->load(std::move(files), [weak = std::weak_ptr<MeetingPlayer*>(alive_), generation,
                                     done = std::move(done)](std::optional<double> length) {
        auto alive = weak.lock();
        if (!alive) return;
        MeetingPlayer& player = **alive;
        if (generation != player.loadGeneration_) return;
        // Without a length the old duration, position and readiness stay untouched, yet `done`
        // still runs.
        if (length) {
            player.duration_.set(std::max(0.0, *length));
            player.time_.set(0);
            player.isReady_.set(true);
        }
        if (done) done();
    });
}

void MeetingPlayer::play(std::optional<double> start) {
    if (!*isReady_) return;
    if (start) {
        // With a length of 60, play() at 59.85 starts from 0, while at 59.5 it goes on from there.
        // An explicit start skips this check.
        seek(*start);
    } else if (*time_ >= *duration_ - restartMargin) {
        seek(0);
    }
    engine_->play(*speed_);
    isPlaying_.set(true);
    // Play may be called while already playing, so the old timer goes before a new one is made.
    ticker_.cancel();
    ticker_ = queue_.every(tickInterval, [weak = std::weak_ptr<MeetingPlayer*>(alive_)] {
        if (auto player = weak.lock()) (*player)->tick();
    });
}

void MeetingPlayer::pause() {
    engine_->pause();
    ticker_.cancel();
    isPlaying_.set(false);
}

void MeetingPlayer::toggle() {
    if (*isPlaying_) {
        pause();
    } else {
        play();
    }
}

void MeetingPlayer::seek(double seconds) {
    if (!*isReady_) return;
    double target = seconds > 0 ? seconds : 0;  // NaN too becomes 0
    if (target > *duration_) target = *duration_;
    engine_->seek(target);
    time_.set(target);
}

void MeetingPlayer::setSpeed() {
    const double next = *speed_ == 1 ? 1.5 : *speed_ == 1.5 ? 2 : 1;
    speed_.set(next);
    if (*isPlaying_) engine_->setRate(next);
}

void MeetingPlayer::tick() {
    if (!*isPlaying_) return;
    const double now = engine_->currentTime();
    time_.set(std::isfinite(now) && now > 0 ? now : 0);
}

// Leaves the position exactly at the end, which makes the next play() without a start begin from
// 0.
void MeetingPlayer::ended() {
    ticker_.cancel();
    isPlaying_.set(false);
    time_.set(*duration_);
}

}  // namespace tovira
