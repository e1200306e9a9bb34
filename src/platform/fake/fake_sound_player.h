#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/sound_player.h"

namespace tovira {

// Sounds that play nothing and write down what was asked of them, in order:
// "stop <name>", "volume <name> <volume>" and "play <name>".
class FakeSoundPlayer final : public SoundPlayer {
public:
    // Only the sounds named here exist.
    explicit FakeSoundPlayer(std::set<std::string> names);
    ~FakeSoundPlayer() override;

    Sound* sound(std::string_view name) override;

    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }

private:
    class FakeSound;

    std::set<std::string, std::less<>> names_;
    std::map<std::string, std::unique_ptr<FakeSound>, std::less<>> sounds_;
    std::vector<std::string> calls_;
};

}  // namespace tovira
