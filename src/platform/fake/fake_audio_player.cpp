/*
 * Plays nothing: calls change plain state fields and are recorded, and a load stays open until
 * completeLoad() reports a duration for it.
 */
#include "platform/fake/fake_audio_player.h"

#include <utility>

namespace tovira {

void FakeAudioPlayer::load(std::vector<std::filesystem::path> files,
                           std::function<void(std::optional<double>)> completion) {
    playing_ = false;
    position_ = 0;
    loads_.push_back({std::move(files), std::move(completion)});
}

void FakeAudioPlayer::play(double rate) {
    rate_ = rate;
    playing_ = true;
}

void FakeAudioPlayer::pause() { playing_ = false; }

void FakeAudioPlayer::seek(double seconds) {
    position_ = seconds;
    seeks_.push_back(seconds);
}

void FakeAudioPlayer::completeLoad(std::optional<double> duration) {
    if (loads_.empty() || !loads_.back().completion) return;
    duration_ = duration;
    // Moved out before it runs, so a second completeLoad() does nothing and a completion may call
    // load(), which can reallocate loads_.
    auto completion = std::exchange(loads_.back().completion, {});
    for (Load& load : loads_) load.completion = {};
    completion(duration);
}

void FakeAudioPlayer::finish() {
    playing_ = false;
    if (duration_) position_ = *duration_;
    if (endHandler_) endHandler_();
}

}  // namespace tovira
