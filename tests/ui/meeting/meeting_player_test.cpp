/*
 * Drives MeetingPlayer against a fake audio engine and a queue and clock that are moved by hand,
 * so the tests decide when things happen. A load looks for track files in a folder and passes them
 * to the engine; the player becomes ready once the engine's completion reports a length. From then
 * on play, seek and toggle reach the engine, and advancing the queue carries the engine's position
 * back into the player's observable time. Tests therefore load, complete the load and only then
 * play.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>

#include "base/clock.h"
#include "base/main_queue.h"
#include "platform/fake/fake_audio_player.h"
#include "support/temp_dir.h"
#include "ui/meeting/meeting_player.h"

namespace tovira {
namespace {

// The player owns the fake engine, and the engine pointer merely borrows it, so it dangles once
// player is reset. The queue is built from the clock and the player from the queue, which fixes
// the order of these members.
class MeetingPlayerTest : public ::testing::Test {
protected:
    MeetingPlayerTest() {
        auto owned = std::make_unique<FakeAudioPlayer>();
        engine = owned.get();
        player = std::make_unique<MeetingPlayer>(queue, std::move(owned));
    }

    // One byte is enough, because the length comes from completeLoad and not from the file.
    void touch(const std::string& name) { std::ofstream(folder.path() / name) << "x"; }

    // A player loaded with a 60 s meeting.
    void ready(double duration = 60) {
        touch("me.caf");
        player->load(folder.path());
        engine->completeLoad(duration);
        // A failed assertion here leaves this helper but not the test that called it.
        ASSERT_TRUE(*player->isReady());
    }

    ManualClock clock;
    ManualMainQueue queue{clock};
    testing::TempDir folder;
    FakeAudioPlayer* engine = nullptr;
    std::unique_ptr<MeetingPlayer> player;
};

TEST_F(MeetingPlayerTest, LoadsTheCafBeforeTheM4aAndSkipsMissingTracks) {
    touch("me.caf");
    touch("me.m4a");
    touch("others.m4a");
    player->load(folder.path());
    ASSERT_EQ(engine->loads().size(), 1u);
    // For each track one file is chosen: me.caf wins over me.m4a, while others.m4a is taken
    // because it has no caf beside it.
    EXPECT_EQ(engine->loads()[0].files,
              (std::vector<std::filesystem::path>{folder.path() / "me.caf", folder.path() / "others.m4a"}));
    EXPECT_FALSE(*player->isReady());
    engine->completeLoad(42.5);
    EXPECT_TRUE(*player->isReady());
    EXPECT_EQ(*player->duration(), 42.5);
}

TEST_F(MeetingPlayerTest, NoAudioAnywhereLeavesItNotReadyAndALaterLoadCanSucceed) {
    bool done = false;
    player->load(folder.path(), [&] { done = true; });
    // With no track to load, the completion runs before load returns and the engine is not asked
    // at all.
    EXPECT_TRUE(done);
    EXPECT_TRUE(engine->loads().empty());

    // Files that exist but give no audio are not "ready with length 0".
    touch("others.caf");
    player->load(folder.path());
    engine->completeLoad(std::nullopt);
    EXPECT_FALSE(*player->isReady());
    player->play(3);
    EXPECT_FALSE(engine->isPlaying());

    player->load(folder.path());
    engine->completeLoad(10);
    EXPECT_TRUE(*player->isReady());
}

TEST_F(MeetingPlayerTest, ASecondLoadReplacesTheFirst) {
    touch("me.caf");
    player->load(folder.path());
    // The completion is copied out so that it can be fired after the second load has begun.
    auto first = engine->loads()[0].completion;
    player->load(folder.path());
    first(99);  // the first answers late: ignored
    EXPECT_FALSE(*player->isReady());
    engine->completeLoad(12);
    EXPECT_EQ(*player->duration(), 12);
}

TEST_F(MeetingPlayerTest, EngineCallbacksNeverReachADestroyedPlayer) {
    touch("me.caf");
    player->load(folder.path());
    auto completion = engine->loads()[0].completion;
    player.reset();  // destroys the engine too; a copied completion must be harmless
    completion(10);
    queue.drain();
}

TEST_F(MeetingPlayerTest, PlayRestartRuleNearTheEnd) {
    ready();
    struct Case {
        double at;
        double resumesFrom;
    };
    // The restart zone is the last 0.2 s of the 60 s meeting: 59.79 still resumes where it stands,
    // 59.8 goes back to 0.
    for (const Case& c : std::vector<Case>{{10, 10}, {59.79, 59.79}, {59.8, 0}, {59.9, 0}, {60, 0}}) {
        player->seek(c.at);
        player->play();
        EXPECT_TRUE(engine->isPlaying());
        EXPECT_EQ(*player->time(), c.resumesFrom) << c.at;
        EXPECT_EQ(engine->currentTime(), c.resumesFrom) << c.at;
        player->toggle();
        EXPECT_FALSE(*player->isPlaying());
    }
}

TEST_F(MeetingPlayerTest, SeekClampsAndShowsTheTargetAtOnce) {
    ready();
    // NaN compares false with everything, so it is listed apart from the ordinary range cases; it
    // has to land on 0.
    for (auto [asked, landed] : std::vector<std::pair<double, double>>{{-5, 0}, {70, 60}, {12.25, 12.25}, {NAN, 0}}) {
        player->seek(asked);
        EXPECT_EQ(*player->time(), landed) << asked;
        EXPECT_EQ(engine->seeks().back(), landed) << asked;
    }
}

TEST_F(MeetingPlayerTest, NothingBeforeReadyExceptPauseAndSpeed) {
    player->play(5);
    player->seek(5);
    player->toggle();
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_TRUE(engine->seeks().empty());
    EXPECT_EQ(*player->time(), 0);
    player->setSpeed();
    EXPECT_EQ(*player->speed(), 1.5);
}

TEST_F(MeetingPlayerTest, SpeedCycleIsHeardAtOnceOnlyWhilePlaying) {
    ready();
    // Each call moves one step through 1, 1.5, 2 and back to 1. The engine's rate follows when
    // playback starts or is already running.
    player->setSpeed();
    EXPECT_EQ(*player->speed(), 1.5);
    EXPECT_EQ(engine->rate(), 1);  // paused: not yet
    player->play();
    EXPECT_EQ(engine->rate(), 1.5);
    player->setSpeed();
    EXPECT_EQ(engine->rate(), 2);
    player->setSpeed();
    EXPECT_EQ(*player->speed(), 1);
    EXPECT_EQ(engine->rate(), 1);
}

TEST_F(MeetingPlayerTest, PositionEveryTenthOfASecondOnlyWhilePlaying) {
    ready();
    int changes = 0;
    auto connection = player->time().observe([&](double) { ++changes; });
    player->play();
    engine->setPosition(0.4);
    queue.advance(0.1);
    EXPECT_EQ(*player->time(), 0.4);
    // An engine may report a position before the start; the player shows it as 0.
    engine->setPosition(-0.5);
    queue.advance(0.1);
    EXPECT_EQ(*player->time(), 0);
    player->pause();
    engine->setPosition(5);
    queue.advance(1);
    EXPECT_EQ(*player->time(), 0);
    // The two changes are 0 to 0.4 and 0.4 to 0. Starting at 0 adds none, and neither does the
    // second that passes while paused.
    EXPECT_EQ(changes, 2);
}

TEST_F(MeetingPlayerTest, EndOfItemStandsAtTheEndAndTheNextPlayStartsOver) {
    ready();
    player->play(50);
    engine->finish();
    EXPECT_FALSE(*player->isPlaying());
    // The time jumps to the full length although the last known position was 50, which puts the
    // next play inside the restart zone.
    EXPECT_EQ(*player->time(), 60);
    player->toggle();
    EXPECT_TRUE(*player->isPlaying());
    EXPECT_EQ(*player->time(), 0);
}

}  // namespace
}  // namespace tovira
