#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace tovira {

// Two-track playback: the given track files mixed from time 0 into one
// timeline as long as the longest of them, played at 1, 1.5 or 2 times with
// the pitch kept. Used on the main thread; its callbacks come on the main
// queue and never after the player is destroyed.
class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;

    // Opens and checks the files off the main thread and replaces whatever
    // was loaded. `completion` gets the timeline's length in seconds, or none
    // when no file gave any audio (a missing, unreadable or empty file is
    // skipped; the others still play). A later load supersedes an earlier
    // one still running: the earlier completion is never called.
    virtual void load(std::vector<std::filesystem::path> files,
                      std::function<void(std::optional<double> duration)> completion) = 0;

    // Starts or resumes from the current position at `rate`.
    virtual void play(double rate) = 0;
    // Stops the sound at once (within a tenth of a second) and keeps the position.
    virtual void pause() = 0;
    // The rate of playback from now on, heard at once while playing.
    virtual void setRate(double rate) = 0;
    // Moves to the exact sample of `seconds` (within the timeline).
    virtual void seek(double seconds) = 0;
    // Where playback is, in seconds of the timeline, as it is being heard.
    virtual double currentTime() const = 0;
    // Called once when playback reaches the end of the timeline; it then stands paused there.
    virtual void setEndHandler(std::function<void()> handler) = 0;
};

}  // namespace tovira
