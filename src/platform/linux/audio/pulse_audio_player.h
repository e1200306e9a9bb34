#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/main_queue.h"
#include "platform/audio_file.h"
#include "platform/audio_player.h"

namespace tovira {

// Two-track playback on the sound server: the track files (CAF through
// libsndfile, M4A through FFmpeg, by the audio-file layer) are read as they
// play, mixed from time 0, stretched by SoundTouch at 1.5 and 2 times so
// speech keeps its pitch, and written to a playback stream of a few tens of
// milliseconds, so a pause is silent at once. One thread plays, another
// opens the files; what they report reaches the main queue, and nothing does
// once the player is gone. `server` is an address; none is the default server.
class PulseAudioPlayer final : public AudioPlayer {
public:
    PulseAudioPlayer(MainQueue& queue, AudioFile& files, std::optional<std::string> server = std::nullopt);
    ~PulseAudioPlayer() override;
    PulseAudioPlayer(const PulseAudioPlayer&) = delete;
    PulseAudioPlayer& operator=(const PulseAudioPlayer&) = delete;

    void load(std::vector<std::filesystem::path> files,
              std::function<void(std::optional<double> duration)> completion) override;
    void play(double rate) override;
    void pause() override;
    void setRate(double rate) override;
    void seek(double seconds) override;
    double currentTime() const override;
    void setEndHandler(std::function<void()> handler) override;

    struct Core;

private:
    MainQueue& queue_;
    AudioFile& files_;
    std::shared_ptr<Core> core_;
};

}  // namespace tovira
