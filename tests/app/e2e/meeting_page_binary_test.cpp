// The real program's meeting page on a desktop of the test's own, over a
// meeting long enough to scroll: the summary, the conversation by its tab, a
// line's time button playing through the private sound server, and a summary
// point's "Показати в розмові" bringing its line into view, in both looks.
// Screenshots go into the build folder for a person to look at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <utility>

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

// The line the decision comes from: far down a conversation of `lineCount`,
// and long in time, so that a pause anywhere in it leaves it the line heard.
constexpr std::size_t lineCount = 72;
constexpr std::size_t sourceIndex = 50;
constexpr double sourceStart = 50, sourceEnd = 70;

// A finished meeting of a few minutes' talk: short turns, then long ones,
// some lines long enough to wrap, and one decision whose source is far down
// inside a long turn. Rows differ in height (a turn's first row names its
// speaker), so a list that guesses the height of rows it has not yet laid
// out guesses wrong on the way there.
void writeLongMeeting(const std::filesystem::path& folder) {
    SndfileAudioFile files;
    MeetingStore store(folder, files);
    Meeting meeting = Meeting::create("Планування релізу", Date::fromUnixSeconds(double(std::time(nullptr)) - 3600));
    meeting.stage = ProcessingStage::ready;
    meeting.textRevision = 1;
    const char* texts[] = {
        "Добре, почнімо.",
        "Що в нас зі строками релізу?",
        "Тестування мобільного клієнта ще триває, але основні сценарії вже пройшли, залишилися лише "
        "оплата та сповіщення, і це ще кілька днів роботи.",
        "Зрозуміло.",
        "А сервер готовий?",
        "Так, сервер розгорнули вчора ввечері.",
        "Треба ще перевірити навантаження.",
    };
    double time = 0;
    for (std::size_t i = 0; i < lineCount; ++i) {
        const bool source = i == sourceIndex;
        const double start = source ? sourceStart : time;
        const double end = source ? sourceEnd : start + 0.8;
        // Short turns first, then each side holds the floor for a dozen lines.
        const std::size_t turn = i < 30 ? i / 2 : 15 + (i - 30) / 12;
        const char* speaker = turn % 2 == 0 ? "me" : "others";
        meeting.segments.push_back(TranscriptSegment{
            .id = std::int64_t(i + 1),
            .start = start,
            .end = end,
            .text = source ? "Тоді реліз переносимо на березень, щоб спокійно закінчити тестування."
                           : std::string(texts[(i * 5) % std::size(texts)]),
            .speaker = speaker});
        time = end + 0.2;
    }
    meeting.duration = time;
    MeetingSummary summary;
    summary.overview = "Обговорили строки релізу і стан тестування.";
    summary.decisions = {SummaryPoint{
        .id = Uuid::random(), .text = "Реліз у березні", .sourceSegmentIDs = {std::int64_t(sourceIndex + 1)}}};
    summary.textRevision = 1;
    meeting.summary = summary;
    std::filesystem::create_directories(folder / meeting.id.text());
    writeTone(files, folder / meeting.id.text() / "me.caf", meeting.duration, 660);
    writeTone(files, folder / meeting.id.text() / "others.caf", meeting.duration, 440);
    store.save(meeting);
}

// The colours of one look that tell the page's parts apart.
struct Look {
    const char* name;
    std::uint32_t card;          // the summary's and the conversation's cards
    std::uint32_t decisionSoft;  // the decisions card's icon, only on the summary
    std::uint32_t highlightSoft; // a focused point, the line being heard
};

constexpr Look looks[] = {
    {"light", 0xFFFFFF, 0xE4F2E8, 0xFFF0C9},
    {"dark", 0x27272C, 0x1E3324, 0x4B4024},
};

class MeetingPageBinarySoundServerTest : public SoundServerTest {
protected:
    // The window's parts, found from its frame: the sidebar's meetings
    // between its head rows and its footer; the page right of the sidebar,
    // above the player bar that floats at its bottom.
    static ScreenRect listArea(const ScreenWindow& main) {
        return {main.frame.x + 8, main.frame.y + 145, 272, main.frame.height - 145 - 80};
    }
    static ScreenRect page(const ScreenWindow& main) {
        return {main.frame.x + 300, main.frame.y, main.frame.width - 300, main.frame.height - playerBarHeight};
    }
    static ScreenRect playerBar(const ScreenWindow& main) {
        return {main.frame.x + 300, main.frame.y + main.frame.height - playerBarHeight, main.frame.width - 300,
                playerBarHeight};
    }
    static constexpr int playerBarHeight = 120;

    // Whether `box`, the bounds of every pixel of a colour, is one mark of
    // about `size`: while the page fades in, stray pixels of the blend take
    // the colour too, and their bounds are of no size at all.
    static bool isMark(const std::optional<ScreenRect>& box, int size) {
        return box && std::abs(box->width - size) <= 4 && std::abs(box->height - size) <= 4;
    }
    // The decisions card's icon, once the summary is drawn.
    static std::optional<ScreenRect> decisionIcon(const DesktopSession& desktop, const ScreenWindow& main,
                                                  const Look& look) {
        const auto icon = desktop.findColor(page(main), look.decisionSoft, 3);
        return isMark(icon, 28) ? icon : std::nullopt;
    }
    // The player bar's round yellow button, play or pause, at its leading
    // end: the dark look draws the others' lane in the same yellow.
    static std::optional<ScreenRect> playButton(const DesktopSession& desktop, const ScreenWindow& main) {
        ScreenRect leading = playerBar(main);
        leading.width = 120;
        const auto button = desktop.findColor(leading, 0xFFC83D, 10);
        return isMark(button, 46) ? button : std::nullopt;
    }
    // The same, once the screen shows it: a click just before may have the
    // window repainting, and on a busy machine the read can catch it half drawn.
    static std::optional<ScreenRect> shownPlayButton(const DesktopSession& desktop, const ScreenWindow& main) {
        std::optional<ScreenRect> button;
        waitUntil([&] { return (button = playButton(desktop, main)).has_value(); }, DesktopSession::budget);
        return button;
    }
    // The focused point: its tinted box, in one of the summary's columns.
    static std::optional<ScreenRect> focusedPoint(const DesktopSession& desktop, const ScreenWindow& main,
                                                  const Look& look) {
        const auto point = desktop.findColor(page(main), look.highlightSoft, 3);
        if (!point || point->width < 200 || point->height < 60) return std::nullopt;
        return point;
    }
    // The line being heard: a tinted row across the conversation's card.
    static std::optional<ScreenRect> heardLine(const DesktopSession& desktop, const ScreenWindow& main,
                                               const Look& look) {
        const auto row = desktop.findColor(page(main), look.highlightSoft, 3);
        if (!row || row->width < 600 || row->height < 20) return std::nullopt;
        return row;
    }

    // Reads the monitor until half a second passes with neither tone in it.
    static bool hearsSilence(SourceRecording& heard) {
        return waitUntil(
            [&] {
                const std::vector<float> block = heard.read(0.5);
                return tenthsOfTone(block, 660) == 0 && tenthsOfTone(block, 440) == 0;
            },
            DesktopSession::budget);
    }
};

TEST_F(MeetingPageBinarySoundServerTest, ShowsTheSummaryTheConversationPlaysALineAndShowsAPointsSource) {
    DesktopSession desktop(output / "meeting-page-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        const bool fresh = &look == &looks[0];
        ToviraInstance tovira(desktop, output / "meeting-page-home", /*keepHome=*/!fresh);
        tovira.setDefaults(std::string(R"({"onboardingDone": true, "appearance": ")") + look.name + "\"}");
        if (fresh) writeLongMeeting(tovira.meetingsFolder());
        tovira.start();
        const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
        ASSERT_TRUE(main) << tovira.log();
        ASSERT_TRUE(desktop.waitUntilPainted(main->frame)) << "the main window did not draw itself";
        const auto shot = [&](const std::string& name) {
            EXPECT_TRUE(desktop.screenshot(main->frame, output / ("meeting-" + name + "-" + look.name + ".png")));
        };

        // The one meeting: a day header, its title and its detail line.
        std::optional<std::vector<ScreenRect>> lines;
        ASSERT_TRUE(waitUntil(
            [&] {
                lines = desktop.inkBands(listArea(*main));
                return lines && lines->size() == 3;
            },
            DesktopSession::budget))
            << "the sidebar does not list the meeting\n" << tovira.log();
        desktop.click((*lines)[1].x + 60, (*lines)[1].centerY());

        // The summary: its decisions card, and the player bar once the tracks are loaded.
        std::optional<ScreenRect> icon;
        ASSERT_TRUE(waitUntil([&] { return (icon = decisionIcon(desktop, *main, look)).has_value(); },
                              DesktopSession::budget))
            << "the page shows no summary\n" << tovira.log();
        ASSERT_TRUE(waitUntil([&] { return playButton(desktop, *main).has_value(); }, DesktopSession::budget))
            << "the page shows no player bar\n" << tovira.log();
        shot("summary");

        // The page's head above the cards, at its leading edge: the title,
        // its chips and the tab strip, the last three bands there. Read until
        // two readings agree, so that nothing still moves the page.
        std::optional<ScreenRect> title, strip;
        std::string seen;
        const auto readHead = [&]() -> std::optional<std::pair<ScreenRect, ScreenRect>> {
            const auto cards = decisionIcon(desktop, *main, look);
            if (!cards) return std::nullopt;
            const ScreenRect head{page(*main).x + 20, main->frame.y, 260, cards->y - 26 - main->frame.y};
            const auto bands = desktop.inkBands(head, 8);
            seen = "the cards at " + std::to_string(cards->y - main->frame.y) + ", bands above at";
            for (const ScreenRect& band : bands.value_or(std::vector<ScreenRect>{})) {
                seen += " " + std::to_string(band.y - main->frame.y) + "+" + std::to_string(band.height);
            }
            if (!bands || bands->size() < 3) return std::nullopt;
            const ScreenRect stripBand = bands->back();
            const auto spans = desktop.inkSpans({page(*main).x + 20, stripBand.y, 600, stripBand.height}, 8);
            if (!spans || spans->empty() || spans->front().width < 150 || spans->front().height < 26) {
                return std::nullopt;
            }
            return std::pair((*bands)[bands->size() - 3], spans->front());
        };
        std::optional<std::pair<ScreenRect, ScreenRect>> head, previousHead;
        const bool headFound = waitUntil(
            [&] {
                previousHead = std::exchange(head, readHead());
                return head && previousHead && head->second.x == previousHead->second.x &&
                       head->second.y == previousHead->second.y && head->second.width == previousHead->second.width;
            },
            DesktopSession::budget);
        ASSERT_TRUE(headFound) << "no title and tab strip stand still above the summary's cards: " << seen;
        title = head->first;
        strip = head->second;
        const auto clickSummaryTab = [&] { desktop.click(strip->x + 40, strip->centerY()); };
        const auto clickConversationTab = [&] { desktop.click(strip->x + strip->width - 40, strip->centerY()); };

        // The conversation by its tab: the summary's cards go, the lines'
        // times stand in a column at the leading edge of its card, which
        // starts where the tab strip does.
        clickConversationTab();
        const ScreenRect timeColumn{strip->x + 16, strip->y + strip->height + 10, 56,
                                    page(*main).y + page(*main).height - (strip->y + strip->height + 10)};
        std::optional<std::vector<ScreenRect>> times;
        const bool listed = waitUntil(
            [&] {
                if (decisionIcon(desktop, *main, look)) return false;
                times = desktop.inkBands(timeColumn);
                return times && times->size() >= 6;
            },
            DesktopSession::budget);
        shot("conversation");
        ASSERT_TRUE(listed) << "the conversation tab lists no lines\n" << tovira.log();

        // A line's time button plays from there; the bar's button pauses.
        {
            SourceRecording heard(speakersMonitor);
            desktop.click((*times)[2].x + 20, (*times)[2].centerY());
            EXPECT_TRUE(listenForBothTracks(heard).both()) << "a line's time button did not play the meeting\n" << tovira.log();
            const auto pause = shownPlayButton(desktop, *main);
            ASSERT_TRUE(pause);
            desktop.click(*pause);
            EXPECT_TRUE(hearsSilence(heard)) << "the player bar's button did not pause\n" << tovira.log();
        }

        // Back on the summary, the decision's time button focuses it, plays
        // its line and shows that line with a link into the conversation.
        clickSummaryTab();
        ASSERT_TRUE(waitUntil([&] { return (icon = decisionIcon(desktop, *main, look)).has_value(); },
                              DesktopSession::budget))
            << "the summary tab does not bring the summary back\n" << tovira.log();
        std::optional<ScreenRect> focused;
        {
            const ScreenRect cardArea{icon->x - 10, icon->y - 10, page(*main).x + page(*main).width - icon->x - 20, 120};
            const auto decisions = desktop.findColorBand(cardArea, look.card, 2);
            ASSERT_TRUE(decisions) << "no decisions card";
            const auto rows = desktop.inkBands(
                {decisions->x + 12, icon->y + icon->height + 2, decisions->width - 24, 60});
            ASSERT_TRUE(rows && !rows->empty()) << "the decisions card lists no point";
            // The point's time stands last in its row.
            const auto words = desktop.inkSpans(
                {decisions->x + 12, rows->front().y, decisions->width - 24, rows->front().height});
            ASSERT_TRUE(words && words->size() >= 2) << "the point's row holds no time";
            SourceRecording heard(speakersMonitor);
            desktop.click(words->back().x + words->back().width - 10, rows->front().centerY());
            ASSERT_TRUE(waitUntil([&] { return (focused = focusedPoint(desktop, *main, look)).has_value(); },
                                  DesktopSession::budget))
                << "the point's time button did not focus it\n" << tovira.log();
            EXPECT_TRUE(listenForBothTracks(heard).both()) << "the point's time button did not play its line\n" << tovira.log();
            shot("summary-focused");
            const auto pause = shownPlayButton(desktop, *main);
            ASSERT_TRUE(pause);
            desktop.click(*pause);
            EXPECT_TRUE(hearsSilence(heard)) << "the player bar's button did not pause\n" << tovira.log();
        }

        // "Показати в розмові" is the focused point's last line.
        const auto focusedLines = desktop.inkBands(*focused);
        ASSERT_TRUE(focusedLines && focusedLines->size() >= 3) << "the focused point shows no source line and link";
        const ScreenRect link = focusedLines->back();
        const auto linkWords = desktop.inkSpans(link);
        ASSERT_TRUE(linkWords && !linkWords->empty());
        desktop.click(linkWords->front().x + 30, link.centerY());

        // The conversation, scrolled so that the source line stands whole in
        // the middle of what the page shows between the title's place and the
        // player bar, for the scroll aims it at the centre. Paused inside it,
        // it is the line being heard, the one tinted; any tint there is its,
        // for the first screen ends long before it. The scroll glides there,
        // passing that middle on its way in, so the line must also stand still.
        const auto bar = shownPlayButton(desktop, *main);
        ASSERT_TRUE(bar);
        const int quarter = (bar->y - title->y) / 4;
        std::optional<ScreenRect> line, previous;
        const bool centred = waitUntil(
            [&] {
                if (decisionIcon(desktop, *main, look)) return false;
                previous = std::exchange(line, heardLine(desktop, *main, look));
                return line && previous && line->y == previous->y && line->height >= 28 &&
                       line->centerY() > title->y + quarter && line->centerY() < bar->y - quarter;
            },
            DesktopSession::budget);
        shot("conversation-source");
        ASSERT_TRUE(centred) << "the source line does not come to stand in the middle after \"Показати в розмові\": "
                             << (line ? "its middle stands at " + std::to_string(line->centerY() - main->frame.y) +
                                            " of the window, the page shows " +
                                            std::to_string(title->y + quarter - main->frame.y) + " to " +
                                            std::to_string(bar->y - quarter - main->frame.y) + " as its middle"
                                      : std::string("it is not in view"))
                             << "\n" << tovira.log();

        EXPECT_EQ(tovira.stop(), 0) << tovira.log();
        ASSERT_TRUE(desktop.waitUntilClosed(*main)) << "the window stayed after the program ended";
    }
}

}  // namespace
}  // namespace tovira::testing
