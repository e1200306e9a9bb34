#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/log.h"
#include "platform/sound_player.h"

namespace tovira {

// The application's sounds: "<name>.wav" in one folder, read when first
// asked for, played through the sound server (PulseAudio, or PipeWire's
// pulse server) into the default output as short low-latency streams, the
// volume applied to the samples. The server is reached when a sound first
// plays and again after it was lost; while none answers, sounds are silent
// and that is logged once.
class PulseSoundPlayer final : public SoundPlayer {
public:
    // `server` is a server address ("unix:/run/…/native"); none means the
    // session's own, as PULSE_SERVER or the runtime folder gives it.
    PulseSoundPlayer(std::filesystem::path folder, Logger logger, std::optional<std::string> server = std::nullopt);
    ~PulseSoundPlayer() override;
    PulseSoundPlayer(const PulseSoundPlayer&) = delete;
    PulseSoundPlayer& operator=(const PulseSoundPlayer&) = delete;

    Sound* sound(std::string_view name) override;

    struct Server;

private:
    std::unique_ptr<Server> server_;
};

}  // namespace tovira
