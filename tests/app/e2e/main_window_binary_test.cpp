// The real program's main window on a desktop of the test's own, over
// meetings written into its home beforehand: the sidebar lists them, the
// search narrows them, a meeting is renamed, exported and deleted through
// its context menu, and one is opened and played through the private sound
// server. Screenshots go into the build folder for a person to look at.

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "harness/desktop_session.h"
#include "harness/tovira_instance.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/sound_server.h"
#include "records/meeting.h"
#include "records/meeting_store.h"
#include "tone_tracks.h"

namespace tovira::testing {
namespace {

const std::filesystem::path output = TOVIRA_E2E_OUTPUT;

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Three finished meetings, the newest first: titles that a search tells
// apart, and tracks of a long tone in the newest.
struct Library {
    Meeting planning, retro, budget;
};

Library writeLibrary(const std::filesystem::path& folder) {
    SndfileAudioFile files;
    MeetingStore store(folder, files);
    // The three lie on one day: in the small hours, on the evening before.
    const std::time_t clock = std::time(nullptr);
    std::tm local{};
    localtime_r(&clock, &local);
    const double sinceMidnight = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    const double base = sinceMidnight < 6 * 3600 ? double(clock) - sinceMidnight - 3600 : double(clock);
    const Date now = Date::fromUnixSeconds(base);
    const auto make = [&](std::string title, double hoursAgo, std::string line, std::string overview) {
        Meeting meeting = Meeting::create(std::move(title), now.adding(-3600 * hoursAgo));
        meeting.stage = ProcessingStage::ready;
        meeting.duration = 20;
        meeting.textRevision = 1;
        meeting.segments = {
            TranscriptSegment{.id = 1, .start = 0, .end = 6, .text = std::move(line), .speaker = "me"},
            TranscriptSegment{.id = 2, .start = 8, .end = 14, .text = "Домовилися, дякую.", .speaker = "others"},
        };
        MeetingSummary summary;
        summary.overview = std::move(overview);
        summary.decisions = {SummaryPoint{.id = Uuid::random(), .text = "Реліз у березні", .sourceSegmentIDs = {1}}};
        summary.textRevision = 1;
        meeting.summary = summary;
        return meeting;
    };
    Library library{
        make("Планування релізу", 1, "Давайте обговоримо строки релізу.", "Узгодили строки релізу."),
        make("Ретроспектива спринту", 3, "Що пішло добре цього разу?", "Назвали, що покращити."),
        make("Бюджет на квартал", 5, "Кошторис для ACME треба надіслати до п'ятниці.", "Кошторис надішлемо до п'ятниці."),
    };
    for (Meeting* meeting : {&library.planning, &library.retro, &library.budget}) {
        std::filesystem::create_directories(folder / meeting->id.text());
        writeTone(files, folder / meeting->id.text() / "me.caf", 20, 660);
        writeTone(files, folder / meeting->id.text() / "others.caf", 20, 440);
        store.save(*meeting);
    }
    return library;
}

// One meeting in each state the sidebar and the today page tell apart: ready,
// failed, waiting for the speech model, and a recording cut off by a crash
// (which the load repairs), with the newest first.
void writeEveryState(const std::filesystem::path& folder) {
    SndfileAudioFile files;
    MeetingStore store(folder, files);
    const Date now = Date::fromUnixSeconds(double(std::time(nullptr)));
    const auto make = [&](std::string title, double hoursAgo, ProcessingStage stage) {
        Meeting meeting = Meeting::create(std::move(title), now.adding(-3600 * hoursAgo));
        meeting.stage = stage;
        meeting.duration = 20;
        std::filesystem::create_directories(folder / meeting.id.text());
        writeTone(files, folder / meeting.id.text() / "me.caf", 20, 660);
        writeTone(files, folder / meeting.id.text() / "others.caf", 20, 440);
        return meeting;
    };
    Meeting ready = make("Планування релізу", 1, ProcessingStage::ready);
    ready.textRevision = 1;
    ready.segments = {TranscriptSegment{.id = 1, .start = 0, .end = 6, .text = "Почнімо з релізу.", .speaker = "me"}};
    MeetingSummary summary;
    summary.overview = "Узгодили строки релізу.";
    summary.textRevision = 1;
    ready.summary = summary;
    Meeting failed = make("Дзвінок з клієнтом", 2, ProcessingStage::failed);
    failed.errorMessage = "Не вдалося розпізнати мовлення.";
    Meeting waiting = make("Щотижнева зустріч", 3, ProcessingStage::waitingForSpeechModel);
    Meeting cutOff = make("Запис, що обірвався", 4, ProcessingStage::recording);
    cutOff.duration = 0;
    for (const Meeting* meeting : {&ready, &failed, &waiting, &cutOff}) store.save(*meeting);
}

class MainWindowBinarySoundServerTest : public SoundServerTest {
protected:
    // The window's parts, found from its frame: the sidebar's search field
    // is the first white band at its top, its meetings the lines of text
    // between the head rows and the footer.
    ScreenRect sidebar(const ScreenWindow& main) const { return {main.frame.x + 8, main.frame.y, 272, main.frame.height}; }
    ScreenRect listArea(const ScreenWindow& main) const {
        return {main.frame.x + 8, main.frame.y + 145, 272, main.frame.height - 145 - 80};
    }
    std::optional<ScreenRect> searchField(const DesktopSession& desktop, const ScreenWindow& main) const {
        ScreenRect top = sidebar(main);
        top.height = 70;
        return desktop.findColorBand(top, 0xFFFFFF, 4);
    }
    // The lines of text of the list once there are `count` of them: a day
    // header and two lines a meeting.
    std::optional<std::vector<ScreenRect>> waitForLines(const DesktopSession& desktop, const ScreenWindow& main,
                                                        std::size_t count) const {
        std::optional<std::vector<ScreenRect>> lines;
        waitUntil(
            [&] {
                lines = desktop.inkBands(listArea(main));
                return lines && lines->size() == count;
            },
            DesktopSession::budget);
        if (lines && lines->size() != count) return std::nullopt;
        return lines;
    }
    // A window of ours that was not there before: a menu or a dialog.
    std::optional<ScreenWindow> waitForNewWindow(const DesktopSession& desktop, const std::vector<ScreenWindow>& before) const {
        std::optional<ScreenWindow> found;
        waitUntil(
            [&] {
                for (const ScreenWindow& window : desktop.windowsOfClass("tovira")) {
                    bool known = false;
                    for (const ScreenWindow& old : before) known = known || old.id == window.id;
                    if (!known && window.frame.width > 20) found = window;
                }
                return found.has_value();
            },
            DesktopSession::budget);
        return found;
    }
    // Opens the context menu of the meeting whose title line is `title`,
    // clicks its `index`-th item (found as the menu's lines of text, the
    // divider left out) and returns the window that item opens.
    std::optional<ScreenWindow> runMenuItem(const DesktopSession& desktop, const ScreenRect& title, std::size_t index) const {
        auto before = desktop.windowsOfClass("tovira");
        desktop.rightClick(title.x + 60, title.centerY());
        const auto menu = waitForNewWindow(desktop, before);
        if (!menu) return std::nullopt;
        std::vector<ScreenRect> items;
        waitUntil(
            [&] {
                const auto rows = desktop.inkBands(
                    {menu->frame.x + 4, menu->frame.y + 2, menu->frame.width - 8, menu->frame.height - 4});
                items.clear();
                for (const ScreenRect& row : rows.value_or(std::vector<ScreenRect>{})) {
                    if (row.height >= 5) items.push_back(row);
                }
                return items.size() == 4;
            },
            DesktopSession::budget);
        if (items.size() <= index) return std::nullopt;
        desktop.click(menu->frame.x + 60, items[index].centerY());
        before.push_back(*menu);
        return waitForNewWindow(desktop, before);
    }
    // A dialog with the window manager's frame around it, its title bar too.
    static ScreenRect withTitleBar(const ScreenRect& dialog) {
        return {dialog.x - 8, dialog.y - 32, dialog.width + 16, dialog.height + 40};
    }
    std::string titleOnDisk(const ToviraInstance& tovira, const Meeting& meeting) const {
        return readFile(tovira.meetingsFolder() / meeting.id.text() / "meeting.json");
    }
};

TEST_F(MainWindowBinarySoundServerTest, ListsSearchesRenamesExportsDeletesOpensAndPlays) {
    DesktopSession desktop(output / "main-window-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    ToviraInstance tovira(desktop, output / "main-window-home");
    tovira.skipOnboarding();
    const Library library = writeLibrary(tovira.meetingsFolder());
    tovira.start();
    const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(main) << tovira.log();

    // The three meetings under one day header, beside the today page: the
    // window is Tovira's.
    ASSERT_TRUE(waitForLines(desktop, *main, 7)) << "the sidebar does not list the three meetings\n" << tovira.log();
    EXPECT_EQ(desktop.windowName(main->id), "Tovira");
    EXPECT_TRUE(desktop.screenshot(main->frame, output / "main-window-list.png"));

    // Only the budget meeting's conversation names the client, in capitals.
    // (Latin letters: xdotool types other scripts through a remapped key,
    // which loses keys on a busy server.)
    const std::optional<ScreenRect> search = searchField(desktop, *main);
    ASSERT_TRUE(search) << "no search field";
    desktop.click(*search);
    desktop.type("acme");
    std::optional<std::vector<ScreenRect>> lines = waitForLines(desktop, *main, 3);
    EXPECT_TRUE(desktop.screenshot(main->frame, output / "main-window-search.png"));
    ASSERT_TRUE(lines) << "the search did not narrow the list to one meeting";

    // Renamed through its context menu: the one row left is the budget's.
    const auto rename = runMenuItem(desktop, (*lines)[1], 0);
    ASSERT_TRUE(rename) << "no rename dialog\n" << tovira.log();
    EXPECT_TRUE(desktop.waitUntilPainted(rename->frame));
    EXPECT_TRUE(desktop.screenshot(withTitleBar(rename->frame), output / "main-window-rename.png"));
    desktop.key("ctrl+a");
    desktop.type("Budget Q1");
    desktop.key("Return");
    ASSERT_TRUE(waitUntil([&] { return titleOnDisk(tovira, library.budget).find("Budget Q1") != std::string::npos; },
                          DesktopSession::budget))
        << "the new title is not on disk\n" << tovira.log();
    // The list takes a right click only once the dialog has let go of the
    // window: the title may reach the disk before a busy server unmaps it.
    ASSERT_TRUE(desktop.waitUntilClosed(*rename)) << "the rename dialog stayed open\n" << tovira.log();

    // Exported to a Markdown file named in the save dialog.
    const std::filesystem::path exported = tovira.home() / "budget.md";
    std::filesystem::remove(exported);
    lines = waitForLines(desktop, *main, 3);
    ASSERT_TRUE(lines);
    const auto save = runMenuItem(desktop, (*lines)[1], 2);
    ASSERT_TRUE(save) << "no save dialog\n" << tovira.log();
    EXPECT_TRUE(desktop.screenshot(save->frame, output / "main-window-save-dialog.png"));
    desktop.key("ctrl+a");
    desktop.type(exported.string());
    desktop.key("Return");
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(exported); }, DesktopSession::budget))
        << "no Markdown file\n" << tovira.log();
    ASSERT_TRUE(desktop.waitUntilClosed(*save)) << "the save dialog stayed open\n" << tovira.log();
    EXPECT_NE(readFile(exported).find("Budget Q1"), std::string::npos) << readFile(exported);

    // Return in the confirmation keeps the meeting: deleting is never the
    // default. Its button, reached by Tab, deletes: gone from the disk and
    // the list.
    const std::filesystem::path budgetFolder = tovira.meetingsFolder() / library.budget.id.text();
    auto confirm = runMenuItem(desktop, (*lines)[1], 3);
    ASSERT_TRUE(confirm) << "no confirmation\n" << tovira.log();
    EXPECT_TRUE(desktop.waitUntilPainted(confirm->frame));
    EXPECT_TRUE(desktop.screenshot(withTitleBar(confirm->frame), output / "main-window-delete.png"));
    desktop.key("Return");
    ASSERT_TRUE(desktop.waitUntilClosed(*confirm)) << "Return left the confirmation open\n" << tovira.log();
    // Asked again, once the answer has been handled.
    confirm = runMenuItem(desktop, (*lines)[1], 3);
    EXPECT_TRUE(std::filesystem::exists(budgetFolder)) << "Return deleted the meeting";
    ASSERT_TRUE(confirm) << "no confirmation the second time\n" << tovira.log();
    desktop.key("Tab");
    desktop.key("Return");
    ASSERT_TRUE(waitUntil([&] { return !std::filesystem::exists(budgetFolder); }, DesktopSession::budget))
        << "the folder is still there\n" << tovira.log();
    ASSERT_TRUE(waitForLines(desktop, *main, 1)) << "the list still shows it";

    // With the search cleared the two others are back; the newest opens.
    desktop.click(*search);
    desktop.key("ctrl+a");
    desktop.key("BackSpace");
    lines = waitForLines(desktop, *main, 5);
    ASSERT_TRUE(lines) << "the cleared search does not list the two left";
    desktop.click((*lines)[1].x + 60, (*lines)[1].centerY());
    // The page's player bar: its yellow play button, at the bottom of the detail column.
    const ScreenRect bottom{main->frame.x + 300, main->frame.y + main->frame.height - 140, main->frame.width - 300, 140};
    std::optional<ScreenRect> play;
    ASSERT_TRUE(waitUntil(
        [&] {
            play = desktop.findColor(bottom, 0xFFC83D, 10);
            return play && play->width >= 30 && play->height >= 30;
        },
        DesktopSession::budget))
        << "the meeting page shows no player bar\n" << tovira.log();
    EXPECT_TRUE(desktop.screenshot(main->frame, output / "main-window-meeting.png"));
    // A meeting's page names the window after the meeting.
    EXPECT_TRUE(waitUntil([&] { return desktop.windowName(main->id) == library.planning.title; }, DesktopSession::budget))
        << "the window on the meeting's page is titled \"" << desktop.windowName(main->id).value_or("?") << "\"";

    // Played: the tracks' tones come out of the speakers.
    SourceRecording heard(speakersMonitor);
    desktop.click(*play);
    const HeardTones tones = listenForBothTracks(heard);
    EXPECT_GE(tones.microphone, 10) << "the microphone track was not heard\n" << tovira.log();
    EXPECT_GE(tones.others, 10) << "the others track was not heard\n" << tovira.log();
    EXPECT_TRUE(desktop.screenshot(main->frame, output / "main-window-playing.png"));

    // Back on the today page, the first of the sidebar's head rows, the
    // window is Tovira's again.
    const auto head = desktop.inkBands({main->frame.x + 8, main->frame.y + 64, 272, 76});
    ASSERT_TRUE(head && !head->empty()) << "no head rows in the sidebar";
    desktop.click(head->front().x + 40, head->front().centerY());
    EXPECT_TRUE(waitUntil([&] { return desktop.windowName(main->id) == "Tovira"; }, DesktopSession::budget))
        << "the window on the today page is titled \"" << desktop.windowName(main->id).value_or("?") << "\"";
    EXPECT_TRUE(desktop.screenshot(main->frame, output / "main-window-today.png"));
    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}

// The window as a new user first sees it and with a meeting in every state,
// in both looks, for a person to look at.
TEST_F(MainWindowBinarySoundServerTest, ShowsTheEmptyWindowAndEveryStateInBothLooks) {
    DesktopSession desktop(output / "main-window-states-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    const struct {
        const char* name;
        bool withMeetings;
        const char* look;
    } shots[] = {
        {"empty", false, "light"},
        {"empty", false, "dark"},
        {"states", true, "light"},
        {"states", true, "dark"},
    };
    for (const auto& shot : shots) {
        SCOPED_TRACE(std::string(shot.name) + " " + shot.look);
        const std::filesystem::path home = output / (std::string("main-window-") + shot.name + "-home");
        const bool fresh = std::string(shot.look) == "light";
        ToviraInstance tovira(desktop, home, /*keepHome=*/!fresh);
        tovira.setDefaults(std::string(R"({"onboardingDone": true, "appearance": ")") + shot.look + "\"}");
        if (shot.withMeetings && fresh) writeEveryState(tovira.meetingsFolder());
        tovira.start();
        const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
        ASSERT_TRUE(main) << tovira.log();
        ASSERT_TRUE(desktop.waitUntilPainted(main->frame)) << "the main window did not draw itself";
        if (shot.withMeetings) {
            // A day header and two lines for each of the four.
            EXPECT_TRUE(waitUntil(
                [&] {
                    const auto lines = desktop.inkBands(listArea(*main));
                    return lines && lines->size() >= 9;
                },
                DesktopSession::budget))
                << "the sidebar does not list the four meetings\n" << tovira.log();
        }
        EXPECT_TRUE(desktop.screenshot(main->frame, output / (std::string("main-window-") + shot.name + "-" +
                                                              shot.look + ".png")));
        EXPECT_EQ(tovira.stop(), 0) << tovira.log();
        ASSERT_TRUE(desktop.waitUntilGone("Tovira")) << "the window stayed after the program ended";
    }
}

}  // namespace
}  // namespace tovira::testing
