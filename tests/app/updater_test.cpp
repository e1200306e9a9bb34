/*
 * Drives an updater over a fake update framework that counts checks, with the test calling the
 * updater's delegate methods in the framework's place. The recording callback decides whether a
 * scheduled update may be shown at once or has to wait, its version kept in waitingVersion.
 */
#include "app/updater.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/fake/fake_update_framework.h"

namespace tovira {
namespace {

const AvailableUpdate update{"1.2", "https://example.invalid/release"};

TEST(UpdaterTest, AScheduledUpdateWaitsWhileARecordingRuns) {
    FakeUpdateFramework framework;
    bool recording = false;
    Updater updater(&framework, [&] { return recording; }, {});
    ASSERT_EQ(framework.delegate, &updater);
    EXPECT_TRUE(updater.supportsGentleScheduledUpdateReminders());

    // Nothing records: the updater shows it itself.
    EXPECT_TRUE(updater.standardUserDriverShouldHandleShowingScheduledUpdate(update, true));
    updater.standardUserDriverWillHandleShowingUpdate(true, update);
    EXPECT_EQ(updater.waitingVersion().get(), std::nullopt);

    // The callback captured this flag by reference, so the updater's next question gets the new
    // answer.
    recording = true;
    EXPECT_FALSE(updater.standardUserDriverShouldHandleShowingScheduledUpdate(update, false));
    // False for the first argument is what leaves "1.2" waiting; the same call with true above
    // left nothing.
    updater.standardUserDriverWillHandleShowingUpdate(false, update);
    EXPECT_EQ(updater.waitingVersion().get(), "1.2");

    // The reminder opened: a check, and the reminder goes once the user saw it.
    updater.controller()->checkForUpdates();
    EXPECT_EQ(framework.checks, 1);
    updater.standardUserDriverDidReceiveUserAttention(update);
    EXPECT_EQ(updater.waitingVersion().get(), std::nullopt);

    // The second reminder is cleared by the end of the session, without the user's attention
    // coming first.
    updater.standardUserDriverWillHandleShowingUpdate(false, update);
    updater.standardUserDriverWillFinishUpdateSession();
    EXPECT_EQ(updater.waitingVersion().get(), std::nullopt);
}

TEST(UpdaterTest, WithoutAnUpdaterThereIsNoController) {
    Updater updater(nullptr, [] { return false; }, {});
    EXPECT_EQ(updater.controller(), nullptr);
    EXPECT_EQ(updater.waitingVersion().get(), std::nullopt);
}

}  // namespace
}  // namespace tovira
