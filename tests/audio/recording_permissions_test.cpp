/*
 * Runs RecordingPermissions against a fake system whose fields set the answers. Both permissions
 * are read at construction, the microphone is read again on becameActive, and observers hear only
 * changed values. A request for the other apps' audio holds its caller until the system answers.
 */
#include "audio/recording_permissions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "platform/fake/fake_permissions.h"

namespace tovira {
namespace {

using Status = RecordingPermissions::Status;
using Authorization = Permissions::CaptureAuthorization;

TEST(RecordingPermissionsTest, ReadsBothPermissionsAtCreation) {
    const std::vector<std::pair<Authorization, Status>> microphones{
        {Authorization::authorized, Status::allowed},
        {Authorization::notDetermined, Status::notAsked},
        {Authorization::denied, Status::denied},
        {Authorization::restricted, Status::denied},
    };
    // 0 gives allowed and 1 denied; the other numbers tried, 2 and -1, count as not asked. No
    // value at all gives unknown, which is kept apart from not asked.
    const std::vector<std::pair<std::optional<int>, Status>> others{
        {0, Status::allowed}, {1, Status::denied}, {2, Status::notAsked}, {-1, Status::notAsked},
        {std::nullopt, Status::unknown},
    };
    for (const auto& [authorization, status] : microphones) {
        FakePermissions system;
        system.microphone = authorization;
        Signal<> becameActive;
        EXPECT_EQ(*RecordingPermissions(system, becameActive).microphone(), status);
    }
    for (const auto& [preflight, status] : others) {
        FakePermissions system;
        system.preflight = preflight;
        Signal<> becameActive;
        EXPECT_EQ(*RecordingPermissions(system, becameActive).otherApps(), status);
    }
}

TEST(RecordingPermissionsTest, RefreshesWhenTheApplicationBecomesActiveAndTellsOnlyChanges) {
    FakePermissions system;
    Signal<> becameActive;
    std::vector<Status> heard;
    {
        RecordingPermissions permissions(system, becameActive);
        const Connection observing = permissions.microphone().observe([&](Status status) { heard.push_back(status); });
        becameActive.emit();
        // Switched off in the settings meanwhile.
        system.microphone = Authorization::denied;
        // The first of these two emits reads denied and reports it; the second finds the same
        // value and stays silent, as does setting denied by hand. Setting allowed is a change
        // again, so heard ends with two entries.
        becameActive.emit();
        becameActive.emit();
        permissions.setMicrophone(Status::denied);
        permissions.setMicrophone(Status::allowed);
    }
    EXPECT_EQ(heard, (std::vector<Status>{Status::denied, Status::allowed}));
    // The block has destroyed the permissions object, so its slot must be gone: one left behind
    // would be called on a dead object at the next emit.
    EXPECT_EQ(becameActive.slotCount(), 0u);
}

TEST(RecordingPermissionsTest, ARequestReturnsOnceTheSystemHasAnswered) {
    FakePermissions system;
    Signal<> becameActive;
    RecordingPermissions permissions(system, becameActive);

    // When the system cannot ask, the call must return without waiting, yet it still counts as a
    // request, hence 2 below.
    system.canRequest = false;
    permissions.requestOtherApps();
    system.canRequest = true;
    permissions.requestOtherApps();
    EXPECT_EQ(system.requests, 2);

    system.answersAtOnce = false;
    std::future<void> request = std::async(std::launch::async, [&] { permissions.requestOtherApps(); });
    while (system.pendingRequests() == 0) std::this_thread::yield();
    // The loop above has already seen the request pending, so these 20 ms test the wait for the
    // answer and not the thread's start.
    EXPECT_EQ(request.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    system.answer(false);
    // A refusal must release the caller too; otherwise get() would block here forever.
    request.get();
}

TEST(RecordingPermissionsTest, OpensThePrivacyPaneOfEachPermission) {
    FakePermissions system;
    Signal<> becameActive;
    const RecordingPermissions permissions(system, becameActive);
    permissions.openSettings(RecordingPermissions::Kind::microphone);
    permissions.openSettings(RecordingPermissions::Kind::otherApps);
    const std::string panes = "x-apple.systempreferences:com.apple.preference.security?";
    EXPECT_EQ(system.openedPanes, (std::vector<std::string>{panes + "Privacy_Microphone", panes + "Privacy_AudioCapture"}));
}

}  // namespace
}  // namespace tovira
