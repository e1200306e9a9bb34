#include "app/updater.h"

#include <gtest/gtest.h>

#include <memory>

namespace tovira {
namespace {

// An updater that remembers whom it reports to and counts the checks.
class ScriptedUpdateFramework final : public UpdateFramework {
public:
    struct Controller final : UpdaterController {
        explicit Controller(int& checks) : checks(checks) {}
        void checkForUpdates() override { ++checks; }
        int& checks;
    };
    std::unique_ptr<UpdaterController> start(UpdateUserDriverDelegate& started, ShowUpdate) override {
        delegate = &started;
        return std::make_unique<Controller>(checks);
    }
    UpdateUserDriverDelegate* delegate = nullptr;
    int checks = 0;
};

const AvailableUpdate update{"1.2", "https://example.invalid/release"};

TEST(UpdaterTest, AScheduledUpdateWaitsWhileARecordingRuns) {
    ScriptedUpdateFramework framework;
    bool recording = false;
    Updater updater(&framework, [&] { return recording; }, nullptr);
    ASSERT_EQ(framework.delegate, &updater);
    EXPECT_TRUE(updater.supportsGentleScheduledUpdateReminders());

    // Nothing records: the updater shows it itself.
    EXPECT_TRUE(updater.standardUserDriverShouldHandleShowingScheduledUpdate(update, true));
    updater.standardUserDriverWillHandleShowingUpdate(true, update);
    EXPECT_EQ(updater.waitingVersion().get(), std::nullopt);

    recording = true;
    EXPECT_FALSE(updater.standardUserDriverShouldHandleShowingScheduledUpdate(update, false));
    updater.standardUserDriverWillHandleShowingUpdate(false, update);
    EXPECT_EQ(updater.waitingVersion().get(), "1.2");

    // The reminder opened: a check, and the reminder goes once the user saw it.
    updater.controller()->checkForUpdates();
    EXPECT_EQ(framework.checks, 1);
    updater.standardUserDriverDidReceiveUserAttention(update);
    EXPECT_EQ(updater.waitingVersion().get(), std::nullopt);

    updater.standardUserDriverWillHandleShowingUpdate(false, update);
    updater.standardUserDriverWillFinishUpdateSession();
    EXPECT_EQ(updater.waitingVersion().get(), std::nullopt);
}

TEST(UpdaterTest, WithoutAnUpdaterThereIsNoController) {
    Updater updater(nullptr, [] { return false; }, nullptr);
    EXPECT_EQ(updater.controller(), nullptr);
    EXPECT_EQ(updater.waitingVersion().get(), std::nullopt);
}

}  // namespace
}  // namespace tovira
