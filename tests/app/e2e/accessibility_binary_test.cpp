// The real program as a screen reader meets it: on a desktop of the test's
// own with the accessibility bus and its registry, a reader walks the
// program's tree over AT-SPI, finds the main window's record button by its
// Ukrainian name and presses it through its action, reads the meeting list
// and the level bars while tones play through the private sound server, and
// goes through the first-run tour by each page's heading and its continue
// button. Screenshots go into the build folder.

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "accessibility_bus.h"
#include "tone_tracks.h"
#include "harness/desktop_session.h"
#include "harness/tovira_instance.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/sound_server.h"
#include "platform/linux/timed_playback.h"
#include "records/meeting.h"
#include "records/meeting_store.h"

namespace tovira::testing {
namespace {

const std::filesystem::path output = TOVIRA_E2E_OUTPUT;
// How the program names itself to assistive technology.
constexpr const char* program = "tovira";

std::uint64_t hostNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000'000ull + std::uint64_t(now.tv_nsec);
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// How many meetings are on disk, and how many of them are being recorded.
std::pair<int, int> meetingsOnDisk(const std::filesystem::path& meetings) {
    std::pair<int, int> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(meetings, error)) {
        if (!std::filesystem::exists(entry.path() / "meeting.json")) continue;
        ++found.first;
        if (readFile(entry.path() / "meeting.json").find("\"recording\"") != std::string::npos) ++found.second;
    }
    return found;
}

void writeMeeting(const std::filesystem::path& folder, const std::string& title, double hoursAgo = 0.2) {
    SndfileAudioFile files;
    MeetingStore store(folder, files);
    Meeting meeting = Meeting::create(title, Date::fromUnixSeconds(double(std::time(nullptr)) - 3600 * hoursAgo));
    meeting.stage = ProcessingStage::ready;
    meeting.duration = 20;
    meeting.textRevision = 1;
    meeting.segments = {TranscriptSegment{.id = 1, .start = 0, .end = 6, .text = "Почнімо.", .speaker = "me"}};
    store.save(meeting);
}

// The tree as the reader saw it, for a failure's message.
std::string dump(const std::vector<AccessibleObject>& tree) {
    std::string text;
    for (const AccessibleObject& object : tree) {
        text += std::string(std::size_t(object.depth) * 2, ' ') + "[" + object.role + "] " + object.name;
        if (object.value) text += " = " + std::to_string(*object.value);
        text += "\n";
    }
    return text;
}

class AccessibilitySoundServerTest : public SoundServerTest {};

TEST_F(AccessibilitySoundServerTest, AReaderRecordsFromTheMainWindowAndReadsItsListAndLevels) {
    DesktopSession desktop(output / "a11y-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    AccessibilityBus bus(desktop, output / "a11y-bus");
    if (!bus.missing().empty()) GTEST_SKIP() << bus.missing();
    ToviraInstance tovira(desktop, output / "a11y-home");
    tovira.skipOnboarding();
    writeMeeting(tovira.meetingsFolder(), "Планування релізу");
    // As a user's screen reader does, started before the program.
    ASSERT_TRUE(bus.announceReader());
    tovira.start();
    const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(main) << "the main window did not open\n" << tovira.log();

    const auto record = bus.waitFor(program, [](const AccessibleObject& o) {
        return o.role == "push button" && o.name == "Записати";
    });
    ASSERT_TRUE(record) << "no record button for the reader\n" << dump(bus.tree(program)) << tovira.log();
    EXPECT_EQ(record->description, "Записати зустріч");
    EXPECT_TRUE(record->has("showing"));
    EXPECT_GT(record->extents.width, 0);
    EXPECT_GE(record->extents.x, main->frame.x);
    EXPECT_LE(record->extents.x + record->extents.width, main->frame.x + main->frame.width);

    // The sidebar's meetings: the day's header and the meeting's row.
    const std::vector<AccessibleObject> tree = bus.tree(program);
    std::ofstream(output / "a11y-main-tree.txt") << dump(tree);
    const auto list = std::find_if(tree.begin(), tree.end(), [](const AccessibleObject& o) { return o.rows == 2; });
    ASSERT_NE(list, tree.end()) << "no list of the day and its meeting\n" << dump(tree);
    EXPECT_EQ(list->role, "list");
    const auto row = std::find_if(tree.begin(), tree.end(), [](const AccessibleObject& o) {
        return o.role == "list item" && o.nameStartsWith("Планування релізу");
    });
    ASSERT_NE(row, tree.end()) << dump(tree);
    EXPECT_GT(row->depth, list->depth);

    // The keyboard's focus moving through the window is announced.
    const AccessibilityListener listener(bus, program, output / "a11y-heard.log");
    ASSERT_TRUE(listener.listens()) << "the reader's listener did not start";
    desktop.activate(main->id);
    std::set<std::string> buttons;
    for (const AccessibleObject& o : tree) {
        if (o.role == "push button" && !o.name.empty()) buttons.insert(o.name);
    }
    // Tab goes through the search field and the window's controls. The
    // program sends only the events it knows a reader listens for, and it
    // learns of a new listener from the bus a moment later: on a busy machine
    // the first moves of the focus go unsent, so the reader presses on, as
    // a user who heard nothing would.
    const auto buttonFocused = [&](const HeardEvent& e) {
        return e.type == "object:state-changed:focused" && buttons.contains(e.name);
    };
    bool heardButton = false;
    for (int press = 0; press < 20 && !heardButton; ++press) {
        desktop.key("Tab");
        heardButton = listener.waitFor(buttonFocused, DesktopSession::budget / 20);
    }
    EXPECT_TRUE(heardButton) << "no focus heard on the window's buttons\n" << readFile(output / "a11y-heard.log");

    ASSERT_TRUE(bus.act(program, "press", "Записати", "push button")) << dump(bus.tree(program));
    ASSERT_TRUE(waitUntil([&] { return meetingsOnDisk(tovira.meetingsFolder()) == std::pair(2, 1); },
                          DesktopSession::budget))
        << "the press started no recording\n" << tovira.log();

    {
        // Tones into both tracks; the reader hears both level bars move.
        TimedPlayback others(speakers, std::nullopt, 0.5);
        TimedPlayback voice(microphoneFeed, std::nullopt, 0.5);
        const std::uint64_t at = hostNow() + 500'000'000;
        others.play(TimedPlayback::tone(20, 0.5f, 440), at);
        voice.play(TimedPlayback::tone(20, 0.5f, 660), at);
        const auto levelOf = [&](const std::string& track) {
            return bus.waitFor(program, [&](const AccessibleObject& o) {
                return o.nameStartsWith(track + ", ") && o.value && *o.value > 0;
            });
        };
        const std::optional<AccessibleObject> me = levelOf("Я");
        EXPECT_TRUE(me) << "the microphone's level bar read no level\n" << dump(bus.tree(program));
        const std::optional<AccessibleObject> them = levelOf("Співрозмовники");
        EXPECT_TRUE(them) << "the other applications' level bar read no level\n" << dump(bus.tree(program));
        if (me) {
            EXPECT_LE(*me->value, 100);
        }
        // The reader hears the levels change without asking.
        EXPECT_TRUE(listener.waitFor([](const HeardEvent& e) {
            return e.type == "object:property-change:accessible-value" && e.name.rfind("Я, ", 0) == 0;
        })) << readFile(output / "a11y-heard.log");
        EXPECT_TRUE(desktop.screenshot(main->frame, output / "a11y-recording.png"));
        std::ofstream(output / "a11y-recording-tree.txt") << dump(bus.tree(program));
    }

    // The main window minimised: the floating pill's handle opens it again.
    desktop.minimize(main->id);
    const auto handle = bus.waitFor(program, [](const AccessibleObject& o) {
        return o.role == "push button" && o.name == "Відкрити Tovira" && o.has("showing");
    });
    ASSERT_TRUE(handle) << "no pill handle for the reader\n" << dump(bus.tree(program)) << tovira.log();
    std::ofstream(output / "a11y-pill-tree.txt") << dump(bus.tree(program));
    EXPECT_TRUE(bus.waitFor(program, [](const AccessibleObject& o) {
        return o.role == "push button" && o.name == "Зупинити запис" && o.has("showing") && o.extents.height <= 40;
    })) << "no stop button in the pill\n" << dump(bus.tree(program));
    ASSERT_TRUE(bus.act(program, "press", "Відкрити Tovira", "push button"));
    // The pill goes once the main window is back on screen.
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::vector<AccessibleObject> now = bus.tree(program);
            return !now.empty() && std::none_of(now.begin(), now.end(), [](const AccessibleObject& o) {
                return o.name == "Відкрити Tovira" && o.has("showing");
            });
        },
        DesktopSession::budget))
        << "the handle's press did not bring the main window back\n" << dump(bus.tree(program));
    EXPECT_TRUE(desktop.screenshot(main->frame, output / "a11y-main-back.png"));

    ASSERT_TRUE(bus.act(program, "press", "Зупинити*", "push button")) << dump(bus.tree(program));
    EXPECT_TRUE(waitUntil([&] { return meetingsOnDisk(tovira.meetingsFolder()).second == 0; }, DesktopSession::budget))
        << "the stop button's press did not stop\n" << tovira.log();
    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}

// A meeting's page as a reader meets it: the row opens it, the player's
// button plays and pauses, and the lanes step the time by five seconds.
TEST_F(AccessibilitySoundServerTest, AReaderOpensAMeetingPlaysItAndStepsThroughItsLanes) {
    DesktopSession desktop(output / "a11y-player-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    AccessibilityBus bus(desktop, output / "a11y-player-bus");
    if (!bus.missing().empty()) GTEST_SKIP() << bus.missing();
    ToviraInstance tovira(desktop, output / "a11y-player-home");
    tovira.skipOnboarding();
    writeMeeting(tovira.meetingsFolder(), "Планування релізу");
    for (const auto& entry : std::filesystem::directory_iterator(tovira.meetingsFolder())) {
        SndfileAudioFile files;
        writeTone(files, entry.path() / "me.caf", 20, 660);
        writeTone(files, entry.path() / "others.caf", 20, 440);
    }
    // As a user's screen reader does, started before the program.
    ASSERT_TRUE(bus.announceReader());
    tovira.start();
    const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(main) << "the main window did not open\n" << tovira.log();

    const auto row = bus.waitFor(program, [](const AccessibleObject& o) {
        return o.role == "list item" && o.nameStartsWith("Планування релізу");
    });
    ASSERT_TRUE(row) << dump(bus.tree(program)) << tovira.log();
    ASSERT_TRUE(bus.act(program, "press", "Планування релізу*", "list item"));
    const auto lanesAt = [&](const std::string& time) {
        return bus.waitFor(program, [&](const AccessibleObject& o) {
            return o.role == "slider" && o.name == "Доріжки зустрічі" && o.description.rfind(time, 0) == 0;
        });
    };
    const auto lanes = lanesAt("0:00");
    ASSERT_TRUE(lanes) << "no lanes at the start for the reader\n" << dump(bus.tree(program)) << tovira.log();
    std::ofstream(output / "a11y-meeting-tree.txt") << dump(bus.tree(program));
    EXPECT_TRUE(std::find(lanes->actions.begin(), lanes->actions.end(), "increase") != lanes->actions.end() ||
                std::find(lanes->actions.begin(), lanes->actions.end(), "Increase") != lanes->actions.end())
        << dump(bus.tree(program));
    ASSERT_TRUE(bus.waitFor(program, [](const AccessibleObject& o) {
        return o.role == "push button" && o.name == "Відтворити" && o.has("enabled");
    })) << "no play button for the reader\n" << dump(bus.tree(program));

    ASSERT_TRUE(bus.act(program, "increase", "Доріжки зустрічі", "slider"));
    EXPECT_TRUE(lanesAt("0:05")) << "the lanes did not step on\n" << dump(bus.tree(program));
    ASSERT_TRUE(bus.act(program, "increase", "Доріжки зустрічі", "slider"));
    ASSERT_TRUE(lanesAt("0:10")) << dump(bus.tree(program));
    ASSERT_TRUE(bus.act(program, "decrease", "Доріжки зустрічі", "slider"));
    EXPECT_TRUE(lanesAt("0:05")) << "the lanes did not step back\n" << dump(bus.tree(program));

    ASSERT_TRUE(bus.act(program, "press", "Відтворити", "push button"));
    EXPECT_TRUE(bus.waitFor(program, [](const AccessibleObject& o) {
        return o.role == "push button" && o.name == "Пауза";
    })) << "the play button's press did not play\n" << dump(bus.tree(program)) << tovira.log();
    EXPECT_TRUE(desktop.screenshot(main->frame, output / "a11y-meeting.png"));
    ASSERT_TRUE(bus.act(program, "press", "Пауза", "push button"));
    EXPECT_TRUE(bus.waitFor(program, [](const AccessibleObject& o) {
        return o.role == "push button" && o.name == "Відтворити";
    })) << dump(bus.tree(program));
    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}

// The sidebar's list builds only the rows in view: the reader gets those
// and the count of all, and moving to the last of them brings it into view
// with the rows after it.
TEST_F(AccessibilitySoundServerTest, AReaderWalksALongMeetingListRowByRow) {
    DesktopSession desktop(output / "a11y-list-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    AccessibilityBus bus(desktop, output / "a11y-list-bus");
    if (!bus.missing().empty()) GTEST_SKIP() << bus.missing();
    ToviraInstance tovira(desktop, output / "a11y-list-home");
    tovira.skipOnboarding();
    constexpr int count = 60;
    for (int i = 0; i < count; ++i) writeMeeting(tovira.meetingsFolder(), "Зустріч " + std::to_string(i + 1), 5.0 * i);
    // As a user's screen reader does, started before the program.
    ASSERT_TRUE(bus.announceReader());
    tovira.start();
    const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(main) << "the main window did not open\n" << tovira.log();

    // The list's items: the days' headers and the meetings' rows.
    const auto listItems = [](const std::vector<AccessibleObject>& tree) {
        std::vector<AccessibleObject> rows;
        for (const AccessibleObject& o : tree) {
            if (o.role == "list item") rows.push_back(o);
        }
        return rows;
    };
    const auto list = bus.waitFor(program, [](const AccessibleObject& o) { return o.role == "list" && o.rows > 0; });
    ASSERT_TRUE(list) << dump(bus.tree(program)) << tovira.log();
    // Every meeting and the header of each day.
    EXPECT_GT(*list->rows, count);
    std::vector<AccessibleObject> rows = listItems(bus.tree(program));
    ASSERT_FALSE(rows.empty());
    EXPECT_LT(rows.size(), std::size_t(*list->rows)) << "rows out of view were built";

    std::set<std::string> reached;
    for (const AccessibleObject& row : rows) reached.insert(row.name);
    const std::size_t first = reached.size();
    for (int step = 0; step < 4; ++step) {
        const AccessibleObject last = rows.back();
        ASSERT_TRUE(bus.act(program, "focus", last.name, "list item")) << "the reader could not move to «" << last.name << "»";
        std::optional<AccessibleObject> shown;
        ASSERT_TRUE(waitUntil(
            [&] {
                rows = listItems(bus.tree(program));
                for (const AccessibleObject& row : rows) {
                    if (row.name == last.name) shown = row;
                }
                // A meeting's row takes the keyboard's focus too; a day's header cannot.
                return shown && (shown->has("focused") || !shown->has("focusable")) && rows.back().name != last.name;
            },
            DesktopSession::budget))
            << "moving to «" << last.name << "» did not bring the rows after it\n" << dump(bus.tree(program));
        EXPECT_GE(shown->extents.y, main->frame.y);
        EXPECT_LE(shown->extents.y + shown->extents.height, main->frame.y + main->frame.height);
        for (const AccessibleObject& row : rows) reached.insert(row.name);
    }
    EXPECT_GT(reached.size(), first + 3);
    EXPECT_TRUE(desktop.screenshot(main->frame, output / "a11y-list.png"));
    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}

TEST_F(AccessibilitySoundServerTest, AReaderGoesThroughTheFirstRunByHeadingsAndContinueButtons) {
    DesktopSession desktop(output / "a11y-onboarding-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    AccessibilityBus bus(desktop, output / "a11y-onboarding-bus");
    if (!bus.missing().empty()) GTEST_SKIP() << bus.missing();
    ToviraInstance tovira(desktop, output / "a11y-onboarding-home");
    // As a user's screen reader does, started before the program.
    ASSERT_TRUE(bus.announceReader());
    tovira.start();

    // The continue button's names through the tour; the ones that ask or
    // test first stay on their page.
    const std::set<std::string> onward = {"Почати", "Далі", "Пізніше", "Не зараз", "Відкрити Tovira"};
    const std::set<std::string> staying = {"Продовжити", "Записати 5 с"};
    std::vector<std::string> headings;
    for (int page = 0; page < 7; ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        const auto heading = bus.waitFor(program, [&](const AccessibleObject& o) {
            return o.role == "heading" && !o.name.empty() &&
                   std::find(headings.begin(), headings.end(), o.name) == headings.end();
        });
        ASSERT_TRUE(heading) << "no new heading after " << headings.size() << " pages\n"
                             << dump(bus.tree(program)) << tovira.log();
        headings.push_back(heading->name);
        if (page == 0) {
            const std::vector<ScreenWindow> windows = desktop.windowsOfClass("tovira");
            std::ofstream(output / "a11y-onboarding-tree.txt") << dump(bus.tree(program));
            if (!windows.empty()) {
                EXPECT_TRUE(desktop.screenshot(windows.front().frame, output / "a11y-onboarding.png"));
            }
        }
        // Presses the page's continue button until it leads on.
        for (int press = 0; press < 3; ++press) {
            const auto button = bus.waitFor(program, [&](const AccessibleObject& o) {
                return o.role == "push button" && (onward.contains(o.name) || staying.contains(o.name)) &&
                       o.has("enabled");
            });
            ASSERT_TRUE(button) << "no continue button on the page «" << heading->name << "»\n"
                                << dump(bus.tree(program));
            ASSERT_TRUE(bus.act(program, "press", button->name, "push button"));
            if (onward.contains(button->name)) break;
            // Asked or tested: the same page leads on once that is done.
            ASSERT_TRUE(bus.waitFor(program, [&](const AccessibleObject& o) {
                return o.role == "push button" && onward.contains(o.name) && o.has("enabled");
            })) << "the page «" << heading->name << "» did not lead on after «" << button->name << "»";
        }
    }
    EXPECT_EQ(headings.size(), 7u);
    std::ofstream shown(output / "a11y-onboarding-headings.txt");
    for (const std::string& heading : headings) shown << heading << "\n";
    // The tour's last button opens the main window.
    EXPECT_TRUE(desktop.waitForWindow("Tovira")) << tovira.log();
    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}

}  // namespace
}  // namespace tovira::testing
