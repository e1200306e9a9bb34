// Selecting and copying text in the real program, as a user does it on a
// desktop of the test's own: a drag across a summary point and across a
// line of the conversation, Ctrl+C, and what another program (xclip) then
// reads from the clipboard and from the primary selection, in both looks;
// a line selected and scrolled out of view keeps its selection, and a line's
// time button still plays. Screenshots of the selections go into the build
// folder.

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "harness/desktop_session.h"
#include "harness/tovira_instance.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/sound_server.h"
#include "records/meeting.h"
#include "records/meeting_store.h"
#include "support/child_process.h"
#include "tone_tracks.h"

namespace tovira::testing {
namespace {

const std::filesystem::path output = TOVIRA_E2E_OUTPUT;

const std::vector<std::string> lines = {
    "Добре, почнімо з релізу.",
    "Тестування мобільного клієнта ще триває.",
    "Сервер розгорнули вчора ввечері.",
    "Треба ще перевірити навантаження.",
    "Тоді переносимо на березень.",
    "Домовилися.",
};
const std::string decision = "Реліз переносимо на березень";
// More lines after those, enough that the conversation scrolls.
constexpr int fillerLines = 30;

// A finished meeting of lines without speakers (so no row carries a
// speaker's header) and one decision resting on its fifth line.
void writeMeeting(const std::filesystem::path& folder) {
    SndfileAudioFile files;
    MeetingStore store(folder, files);
    Meeting meeting = Meeting::create("Планування релізу", Date::fromUnixSeconds(double(std::time(nullptr)) - 3600));
    meeting.stage = ProcessingStage::ready;
    meeting.textRevision = 1;
    const std::size_t count = lines.size() + fillerLines;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string text = i < lines.size() ? lines[i] : "Ще один рядок номер " + std::to_string(i + 1) + ".";
        meeting.segments.push_back(TranscriptSegment{
            .id = std::int64_t(i + 1), .start = 3.0 * double(i), .end = 3.0 * double(i) + 2.5, .text = text});
    }
    meeting.duration = 3.0 * double(count);
    MeetingSummary summary;
    summary.overview = "Обговорили строки релізу.";
    summary.decisions = {SummaryPoint{.id = Uuid::random(), .text = decision, .sourceSegmentIDs = {5}}};
    summary.textRevision = 1;
    meeting.summary = summary;
    std::filesystem::create_directories(folder / meeting.id.text());
    writeTone(files, folder / meeting.id.text() / "me.caf", meeting.duration, 660);
    writeTone(files, folder / meeting.id.text() / "others.caf", meeting.duration, 440);
    store.save(meeting);
}

// The spans before the widest gap between two of them: a point's words,
// without the time that stands apart at the end of its row.
std::vector<ScreenRect> beforeWidestGap(const std::vector<ScreenRect>& spans) {
    std::size_t cut = spans.size();
    int widest = 0;
    for (std::size_t i = 1; i < spans.size(); ++i) {
        const int gap = spans[i].x - (spans[i - 1].x + spans[i - 1].width);
        if (gap > widest) widest = gap, cut = i;
    }
    return std::vector<ScreenRect>(spans.begin(), spans.begin() + std::ptrdiff_t(cut));
}

struct Look {
    const char* name;
    std::uint32_t card;          // the summary's and the conversation's cards
    std::uint32_t decisionSoft;  // the decisions card's icon
    std::uint32_t highlight;     // behind selected text
    std::uint32_t heard;         // behind the line being played
};

constexpr Look looks[] = {
    {"light", 0xFFFFFF, 0xE4F2E8, 0x0A64D6, 0xFFF0C9},
    {"dark", 0x27272C, 0x1E3324, 0x0A84FF, 0x4B4024},
};

class TextSelectionBinarySoundServerTest : public SoundServerTest {
protected:
    static ScreenRect listArea(const ScreenWindow& main) {
        return {main.frame.x + 8, main.frame.y + 145, 272, main.frame.height - 145 - 80};
    }
    static ScreenRect page(const ScreenWindow& main) {
        return {main.frame.x + 300, main.frame.y, main.frame.width - 300, main.frame.height - 120};
    }
    static std::optional<ScreenRect> decisionIcon(const DesktopSession& desktop, const ScreenWindow& main,
                                                  const Look& look) {
        const auto icon = desktop.findColor(page(main), look.decisionSoft, 3);
        if (!icon || std::abs(icon->width - 28) > 4 || std::abs(icon->height - 28) > 4) return std::nullopt;
        return icon;
    }
    // Presses Ctrl+C and reads the clipboard until it holds `expected` (or
    // the budget ends).
    static std::optional<std::string> copy(const DesktopSession& desktop, const std::string& expected) {
        desktop.key("ctrl+c");
        std::optional<std::string> copied;
        waitUntil([&] { return (copied = desktop.clipboardText()) == expected; }, DesktopSession::budget);
        return copied;
    }
    // Drags across the words from the first to the last, then copies.
    static std::optional<std::string> selectAndCopy(const DesktopSession& desktop, const ScreenRect& first,
                                                    const ScreenRect& last, const std::string& expected) {
        const int y = first.centerY();
        desktop.drag(first.x, y, last.x + last.width + 1, y);
        return copy(desktop, expected);
    }
    // The highlight behind a selection, found by its colour inside `area`.
    static std::optional<ScreenRect> highlight(const DesktopSession& desktop, const ScreenRect& area, const Look& look) {
        return desktop.findColor(area, look.highlight, 6);
    }
};

TEST_F(TextSelectionBinarySoundServerTest, ASummaryPointAndAConversationLineCopyAsSelected) {
    DesktopSession desktop(output / "selection-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    if (!runForOutput({"xclip", "-version"})) GTEST_SKIP() << "xclip";
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        const bool fresh = &look == &looks[0];
        ToviraInstance tovira(desktop, output / "selection-home", /*keepHome=*/!fresh);
        tovira.setDefaults(std::string(R"({"onboardingDone": true, "appearance": ")") + look.name + "\"}");
        if (fresh) writeMeeting(tovira.meetingsFolder());
        tovira.start();
        const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
        ASSERT_TRUE(main) << tovira.log();
        ASSERT_TRUE(desktop.waitUntilPainted(main->frame)) << "the main window did not draw itself";
        const auto shot = [&](const std::string& name) {
            EXPECT_TRUE(desktop.screenshot(main->frame, output / ("selection-" + name + "-" + look.name + ".png")));
        };

        std::optional<std::vector<ScreenRect>> listed;
        ASSERT_TRUE(waitUntil(
            [&] {
                listed = desktop.inkBands(listArea(*main));
                return listed && listed->size() == 3;
            },
            DesktopSession::budget))
            << "the sidebar does not list the meeting\n" << tovira.log();
        desktop.click((*listed)[1].x + 60, (*listed)[1].centerY());

        // The decision's row: its words, then its time button.
        std::optional<ScreenRect> icon;
        ASSERT_TRUE(waitUntil([&] { return (icon = decisionIcon(desktop, *main, look)).has_value(); },
                              DesktopSession::budget))
            << "the page shows no summary\n" << tovira.log();
        const ScreenRect cardArea{icon->x - 10, icon->y - 10, page(*main).x + page(*main).width - icon->x - 20, 120};
        const auto card = desktop.findColorBand(cardArea, look.card, 2);
        ASSERT_TRUE(card) << "no decisions card";
        const auto rows = desktop.inkBands({card->x + 12, icon->y + icon->height + 2, card->width - 24, 60});
        ASSERT_TRUE(rows && !rows->empty()) << "the decisions card lists no point";
        const ScreenRect row{card->x + 12, rows->front().y, card->width - 24, rows->front().height};
        const auto spans = desktop.inkSpans(row);
        ASSERT_TRUE(spans && spans->size() >= 2) << "the point's row shows no words and time";
        const std::vector<ScreenRect> words = beforeWidestGap(*spans);
        const auto copiedPoint = selectAndCopy(desktop, words.front(), words.back(), decision);
        EXPECT_EQ(copiedPoint, decision) << tovira.log();
        EXPECT_EQ(desktop.clipboardText(/*primary=*/true), decision) << "the primary selection holds it too";
        // The highlight covers the words, and only them.
        const auto marked = highlight(desktop, {row.x, row.y - 6, row.width, row.height + 12}, look);
        ASSERT_TRUE(marked) << "the selection is not drawn";
        EXPECT_LE(std::abs(marked->x - words.front().x), 4);
        EXPECT_LE(std::abs(marked->x + marked->width - (words.back().x + words.back().width)), 4);
        shot("summary");

        // The tab strip is the last band above the summary's cards; the
        // conversation's tab is its right half.
        const ScreenRect head{page(*main).x + 20, main->frame.y + 40, 300, icon->y - 40 - main->frame.y - 40};
        const auto heads = desktop.inkBands(head, 8);
        ASSERT_TRUE(heads && !heads->empty()) << "no tab strip above the summary";
        const auto strips = desktop.inkSpans({page(*main).x + 20, heads->back().y, 600, heads->back().height}, 8);
        ASSERT_TRUE(strips && !strips->empty());
        const ScreenRect strip = strips->front();
        desktop.click(strip.x + strip.width - 40, strip.centerY());

        // The lines' times stand in a column at the leading edge of the
        // conversation's card; each line's words right of it.
        const ScreenRect timeColumn{strip.x + 16, strip.y + strip.height + 10, 56,
                                    page(*main).y + page(*main).height - (strip.y + strip.height + 10)};
        std::optional<std::vector<ScreenRect>> times;
        ASSERT_TRUE(waitUntil(
            [&] {
                if (decisionIcon(desktop, *main, look)) return false;
                times = desktop.inkBands(timeColumn);
                return times && times->size() >= lines.size();
            },
            DesktopSession::budget))
            << "the conversation tab does not list the lines\n" << tovira.log();
        // A line's text, right of its time.
        const auto lineOf = [&](std::size_t index) {
            const ScreenRect time = (*times)[index];
            return ScreenRect{timeColumn.x + timeColumn.width + 4, time.y - 4,
                              page(*main).x + page(*main).width - timeColumn.x - timeColumn.width - 40, time.height + 8};
        };
        const ScreenRect time = (*times)[1];
        const ScreenRect line = lineOf(1);
        const auto lineWords = desktop.inkSpans(line);
        ASSERT_TRUE(lineWords && lineWords->size() >= 3) << "the line shows no words";
        const auto copiedLine = selectAndCopy(desktop, lineWords->front(), lineWords->back(), lines[1]);
        EXPECT_EQ(copiedLine, lines[1]) << tovira.log();
        EXPECT_EQ(desktop.clipboardText(/*primary=*/true), lines[1]);
        EXPECT_TRUE(highlight(desktop, line, look)) << "the selection is not drawn";
        shot("conversation");

        // A click beside the text clears the selection.
        desktop.click(line.x + line.width - 10, time.centerY());
        EXPECT_TRUE(waitUntil([&] { return !highlight(desktop, line, look); }, DesktopSession::budget))
            << "the selection stayed after a click elsewhere";

        // Another line selected, the conversation turned by the wheel till
        // that line's row is no longer built, and back: the line is still
        // selected, and Ctrl+C copies it.
        const ScreenRect other = lineOf(2);
        const auto otherWords = desktop.inkSpans(other);
        ASSERT_TRUE(otherWords && !otherWords->empty()) << "the line shows no words";
        desktop.drag(otherWords->front().x, other.centerY(), otherWords->back().x + otherWords->back().width + 1,
                     other.centerY());
        ASSERT_TRUE(waitUntil([&] { return highlight(desktop, other, look).has_value(); }, DesktopSession::budget))
            << "the selection is not drawn";
        EXPECT_TRUE(waitUntil([&] { return desktop.clipboardText(/*primary=*/true) == lines[2]; }, DesktopSession::budget))
            << "the primary selection does not hold the line";
        const ScreenRect conversation{timeColumn.x, timeColumn.y, other.x + other.width - timeColumn.x, timeColumn.height};
        desktop.wheel(other.centerX(), other.centerY(), 40);
        EXPECT_TRUE(waitUntil([&] { return !highlight(desktop, conversation, look); }, DesktopSession::budget))
            << "the conversation did not scroll";
        shot("scrolled");
        desktop.wheel(other.centerX(), other.centerY(), -40);
        EXPECT_TRUE(waitUntil([&] { return highlight(desktop, other, look).has_value(); }, DesktopSession::budget))
            << "the line lost its selection while scrolled away";
        const auto copiedBack = copy(desktop, lines[2]);
        EXPECT_EQ(copiedBack, lines[2]) << tovira.log();

        // The keyboard: a click leaves a caret in a line, Ctrl+A selects all
        // of the line, Shift+Left gives its last character back.
        const ScreenRect fourth = lineOf(4);
        const auto fourthWords = desktop.inkSpans(fourth);
        ASSERT_TRUE(fourthWords && !fourthWords->empty()) << "the line shows no words";
        desktop.click(fourthWords->front().x + 2, fourth.centerY());
        desktop.key("ctrl+a");
        EXPECT_EQ(copy(desktop, lines[4]), lines[4]);
        desktop.key("shift+Left");
        const std::string shorter = lines[4].substr(0, lines[4].size() - std::string(".").size());
        EXPECT_EQ(copy(desktop, shorter), shorter);

        // A line's time button plays from there while a line is selected,
        // and the press clears the selection.
        const ScreenRect third = (*times)[3];
        desktop.click(third.x + 10, third.centerY());
        EXPECT_TRUE(waitUntil([&] { return !highlight(desktop, conversation, look); }, DesktopSession::budget))
            << "the selection stayed after a press on a time button";
        EXPECT_TRUE(waitUntil(
            [&] {
                const auto heard = desktop.findColor(conversation, look.heard, 3);
                return heard && heard->width > 300;
            },
            DesktopSession::budget))
            << "the time button did not play its line\n" << tovira.log();
        shot("played");

        EXPECT_EQ(tovira.stop(), 0) << tovira.log();
        ASSERT_TRUE(desktop.waitUntilClosed(*main)) << "the window stayed after the program ended";
    }
}

}  // namespace
}  // namespace tovira::testing
