// The desktop's keys on a real X server: a private Xvfb, keys pressed by
// the test as a person's keyboard would, and a window of the test's own that
// has the focus and reads what we type into it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "platform/linux/desktop/detached_process.h"
#include "platform/linux/desktop/x11_key_events.h"
#include "support/private_x_server.h"
#include "platform/linux/x_key_receiver.h"

namespace tovira {
namespace {

using testing::PrivateXServer;
using testing::XKeyReceiver;
using testing::XKeyboard;

// Joins a private server, a keyboard that presses keys on it and the key events under test. Tests
// press keys, then call `until` to drain the queue and see what the monitors got.
class X11KeyEventsTest : public ::testing::Test {
protected:
    // A skip or a failed ASSERT here keeps the test body from running, so the tests may
    // dereference the optionals without checking them.
    void SetUp() override {
        // A std::string must not be built from the null that getenv returns for an unset variable.
        const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
        auto xvfb = findProgram("Xvfb", path);
        if (!xvfb) GTEST_SKIP() << "needs Xvfb (scripts/deps installs it)";
        server.emplace(*xvfb);
        ASSERT_TRUE(server->display()) << "Xvfb did not start";
        keyboard.emplace(*server->display());
        keys.emplace(*server->display(), queue, Logger(log, "dictation"));
        ASSERT_TRUE(keys->isTrusted());
    }

    // Serves the main queue until `done` holds, with a budget for a busy
    // machine.
    bool until(const std::function<bool()>& done) {
        // A steady clock keeps the budget right when the wall clock is set meanwhile.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            queue.drain();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The budget ran out. Callers assert on the result, as what they read next would be
        // incomplete.
        return false;
    }

    std::optional<PrivateXServer> server;
    std::optional<XKeyboard> keyboard;
    ManualClock clock;
    ManualMainQueue queue{clock};
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    // Declared after the server, the queue and the log it is built on, so it is destroyed before
    // them.
    std::optional<X11KeyEvents> keys;
    std::vector<KeyEvent> seen;
};

TEST_F(X11KeyEventsTest, ModifierKeysReportTheirSideAndTheFlagsHeld) {
    keys->addMonitor(KeyEvents::Mask::flagsChanged, [&](const KeyEvent& event) { seen.push_back(event); });
    keyboard->down("Control_R");
    keyboard->down("Shift_L");
    keyboard->up("Shift_L");
    keyboard->up("Control_R");
    keyboard->down("Alt_L");
    keyboard->up("Alt_L");
    // The exact count also guards the loop below, which indexes `expected` by the events seen.
    ASSERT_TRUE(until([&] { return seen.size() == 6; })) << seen.size();

    struct Expected {
        std::uint16_t keyCode;
        std::uint64_t flags;
    };
    // Each row holds the flags after the change, so a key's release no longer carries its own
    // flag. Control counts as command and Alt as option, both with a bit for the side; shift has
    // none here. In the second row Shift_L adds shift to the right command still held, and the
    // third row is back to the first one's flags.
    const Expected expected[] = {
        {KeyEvent::rightCommandKey, KeyEvent::command | KeyEvent::rightCommandBit},
        {KeyEvent::leftShiftKey, KeyEvent::command | KeyEvent::rightCommandBit | KeyEvent::shift},
        {KeyEvent::leftShiftKey, KeyEvent::command | KeyEvent::rightCommandBit},
        {KeyEvent::rightCommandKey, 0},
        {KeyEvent::leftOptionKey, KeyEvent::option | KeyEvent::leftOptionBit},
        {KeyEvent::leftOptionKey, 0},
    };
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].type, KeyEvent::Type::flagsChanged);
        EXPECT_EQ(seen[i].keyCode, expected[i].keyCode);
        EXPECT_EQ(seen[i].modifierFlags, expected[i].flags);
        // Another program's XTest keys are a person's keys to us.
        EXPECT_FALSE(seen[i].synthetic);
    }
}

TEST_F(X11KeyEventsTest, TheModifiersHeldNowAreReadFromTheServer) {
    // No monitor is added and the queue is not drained, so the flags cannot come from delivered
    // events.
    keyboard->down("Control_R");
    EXPECT_EQ(keys->currentModifierFlags(), KeyEvent::command | KeyEvent::rightCommandBit);
    keyboard->up("Control_R");
    EXPECT_EQ(keys->currentModifierFlags(), 0u);
}

TEST_F(X11KeyEventsTest, OtherKeysAndButtonsGoingDownReachTheSecondMonitor) {
    keys->addMonitor(KeyEvents::Mask::keyAndMouseDown, [&](const KeyEvent& event) { seen.push_back(event); });
    keyboard->tap("a");
    keyboard->click(1);
    keyboard->click(4);  // the wheel
    keyboard->tap("b");
    // Four inputs, three events: a wheel step let through would come third as a mouseDown, and the
    // checks below would fail.
    ASSERT_TRUE(until([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen[0].type, KeyEvent::Type::keyDown);
    EXPECT_EQ(seen[1].type, KeyEvent::Type::mouseDown);
    EXPECT_EQ(seen[2].type, KeyEvent::Type::keyDown);
}

TEST_F(X11KeyEventsTest, TypedTextArrivesInTheFocusedWindowAndIsMarkedOurs) {
    // The receiver is made before the typing, as its window has to have the focus when the keys
    // arrive.
    XKeyReceiver receiver(*server->display());
    // Kept apart so that one event not marked as ours shows up even among many that are.
    bool anyOfOurs = false, anyOfOthers = false;
    keys->addMonitor(KeyEvents::Mask::keyAndMouseDown, [&](const KeyEvent& event) {
        (event.synthetic ? anyOfOurs : anyOfOthers) = true;
    });
    // Letters of the layout, a shifted one, characters it lacks, and one
    // beyond the 16-bit plane.
    const std::u16string text = u"aB ї, Привіт! 😀";
    ASSERT_TRUE(keys->typeText(text));
    // The same text in UTF-32, where the last character is one unit instead of a surrogate pair.
    // The receiver therefore counts characters, one fewer than the units passed to typeText.
    const std::u32string expected = U"aB ї, Привіт! 😀";
    EXPECT_EQ(receiver.read(expected.size()), expected);
    ASSERT_TRUE(until([&] { return anyOfOurs; }));
    EXPECT_FALSE(anyOfOthers);
}

TEST_F(X11KeyEventsTest, ThePasteChordIsControlVAndForTerminalsControlShiftV) {
    XKeyReceiver receiver(*server->display());
    ASSERT_TRUE(keys->postPaste(false));
    ASSERT_TRUE(keys->postPaste(true));
    // The receiver reports the character with shift applied, so the plain chord reads as "v" and
    // the terminal one as "V".
    EXPECT_EQ(receiver.read(2), U"vV");
    // Fatal on a mismatch, since the lines below index both presses.
    ASSERT_EQ(receiver.presses().size(), 2u);
    EXPECT_TRUE(receiver.presses()[0].control);
    EXPECT_FALSE(receiver.presses()[0].shift);
    EXPECT_TRUE(receiver.presses()[1].control);
    EXPECT_TRUE(receiver.presses()[1].shift);
}

// With no display name nothing can be connected to, and each call has to answer false instead of
// failing harder. No Xvfb is needed, hence no fixture.
TEST(X11KeyEventsWithoutServerTest, NoDisplayIsNotTrustedAndRefusesEverything) {
    ManualClock clock;
    ManualMainQueue queue{clock};
    X11KeyEvents keys(std::nullopt, queue, Logger(std::make_shared<CapturingLogSink>(), "dictation"));
    EXPECT_FALSE(keys.isTrusted());
    EXPECT_FALSE(keys.addMonitor(KeyEvents::Mask::flagsChanged, [](const KeyEvent&) {}));
    EXPECT_FALSE(keys.typeText(u"a"));
    EXPECT_FALSE(keys.postPaste(false));
}

}  // namespace
}  // namespace tovira
