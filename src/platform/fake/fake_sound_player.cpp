/*
 * Hands out one recording sound per known name, made on the first request and kept, so asking
 * again returns the same pointer. The sounds append to one list owned by the player, which keeps
 * the order of calls across different sounds.
 */
#include "platform/fake/fake_sound_player.h"

#include <cstdio>
#include <utility>

namespace tovira {

class FakeSoundPlayer::FakeSound final : public Sound {
public:
    FakeSound(std::string name, std::vector<std::string>& calls) : name_(std::move(name)), calls_(calls) {}

    void stop() override { calls_.push_back("stop " + name_); }
    void setVolume(float volume) override {
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(volume));
        calls_.push_back("volume " + name_ + " " + text);
    }
    void play() override { calls_.push_back("play " + name_); }

private:
    std::string name_;
    // Refers to the player's list, so a sound must not be used after its player is gone.
    std::vector<std::string>& calls_;
};

FakeSoundPlayer::FakeSoundPlayer(std::set<std::string> names) : names_(names.begin(), names.end()) {}

FakeSoundPlayer::~FakeSoundPlayer() = default;

Sound* FakeSoundPlayer::sound(std::string_view name) {
    if (!names_.contains(name)) return nullptr;
    auto known = sounds_.find(name);
    if (known == sounds_.end()) {
        known = sounds_.emplace(std::string(name), std::make_unique<FakeSound>(std::string(name), calls_)).first;
    }
    return known->second.get();
}

}  // namespace tovira
