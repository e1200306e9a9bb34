#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/audio_player.h"

namespace tovira {

// A player without sound: it records what it was asked and lets a test
// decide when a load completes, where the position stands and when the end
// comes.
class FakeAudioPlayer final : public AudioPlayer {
public:
    struct Load {
        std::vector<std::filesystem::path> files;
        std::function<void(std::optional<double>)> completion;
    };

    void load(std::vector<std::filesystem::path> files,
              std::function<void(std::optional<double> duration)> completion) override;
    void play(double rate) override;
    void pause() override;
    void setRate(double rate) override { rate_ = rate; }
    void seek(double seconds) override;
    double currentTime() const override { return position_; }
    void setEndHandler(std::function<void()> handler) override { endHandler_ = std::move(handler); }

    // Completes the latest load (older ones were superseded).
    void completeLoad(std::optional<double> duration);
    // The position moves on, as if `seconds` of audio were heard.
    void setPosition(double seconds) { position_ = seconds; }
    // Playback reaches the end.
    void finish();

    const std::vector<Load>& loads() const { return loads_; }
    bool isPlaying() const { return playing_; }
    double rate() const { return rate_; }
    const std::vector<double>& seeks() const { return seeks_; }

private:
    std::vector<Load> loads_;
    std::function<void()> endHandler_;
    bool playing_ = false;
    double rate_ = 1;
    double position_ = 0;
    std::optional<double> duration_;
    std::vector<double> seeks_;
};

}  // namespace tovira
