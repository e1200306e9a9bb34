/*
 * Checks the dictation pill and the journal page at two levels. The first group works on numbers
 * and on the laid-out view tree: bar heights, notice widths and what a screen reader misses. The
 * second renders the same views to images through the Qt host and writes them as PNG files under
 * TOVIRA_SCREENSHOTS. Apart from one pixel test of the pill's dark surface, the drawing tests
 * assert only that an image exists and was saved, so how it looks is left to the eye.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ui/dictation/dictation_indicator.h"
#include "ui/dictation/dictation_journal_page.h"
#include "ui/kit/accessibility_reach.h"
#include "ui/kit/kit_fixture.h"
#include "ui/qt/offscreen_render.h"
#include "ui/qt/qt_fixture.h"
#include "ui/style/palette.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using kit::Query;

class LevelBarsTest : public kit::testing::KitTest {};

// A screen reader reaches what the dictation pill shows in each phase.
TEST_F(LevelBarsTest, EveryPhaseReachesTheReader) {
    for (const DictationPhase& phase : {DictationPhase::listening(), DictationPhase::recognizing(),
                                        DictationPhase::notice("Нічого не почули")}) {
        show([phase] { return kit::View(DictationIndicator{.phase = phase, .level = 0.5f}); });
        // An empty string means nothing was missed. On failure the joined lines name each
        // unreached view with its reason, and the number after them tells which phase was shown.
        EXPECT_EQ(kit::testing::joinedLines(kit::testing::unreachedByReader(*tree)), "") << int(phase.kind);
    }
}

// Level 0 leaves each bar at 4 points whatever its weight. At level 1 the bars gain 6.3, 10.5 and
// 14 points, a ratio of 0.45 to 0.75 to 1, mirrored around the middle bar.
TEST_F(LevelBarsTest, BarsGrowByTheirWeightsFromFourPoints) {
    const struct {
        float level;
        std::vector<double> heights;
    } cases[] = {{0, {4, 4, 4, 4, 4}}, {1, {10.3, 14.5, 18, 14.5, 10.3}}};
    for (const auto& c : cases) {
        for (std::size_t index = 0; index < 5; ++index) {
            EXPECT_NEAR(LevelBars::barHeight(LevelBars::weights[index], c.level), c.heights[index], 1e-9);
        }
    }
}

// The switch depends on the character count, not on the measured width: the text is narrower than
// noticeWidth at both lengths, yet at 35 characters the notice's frame takes the full width. At 34
// it hugs the text.
TEST_F(LevelBarsTest, ANoticeWrapsInAFixedWidthFromThirtyFiveCharacters) {
    for (const std::size_t length : {34, 35}) {
        show([length] { return kit::View(DictationIndicator{.phase = DictationPhase::notice(std::string(length, 'a'))}); },
             {1000, 200});
        const double natural = find(Query::text(std::string(length, 'a'))).frame().width();
        const double laidOut = frame("dictationNotice").width();
        EXPECT_LT(natural, DictationIndicator::noticeWidth);
        EXPECT_EQ(laidOut, length < 35 ? natural : DictationIndicator::noticeWidth) << length;
    }
    // An idle pill must leave no text view in the tree.
    show([] { return kit::View(DictationIndicator{.phase = DictationPhase::idle()}); });
    EXPECT_FALSE(tree->find(Query::kind("text")).has_value());
}

// The pill in every phase and the journal page, drawn as windows draw them,
// into the build folder for a person to look at.
class DictationDrawingTest : public qt::testing::QtTest {
protected:
    void save(const QImage& image, const std::string& name) {
        const fs::path folder = TOVIRA_SCREENSHOTS;
        fs::create_directories(folder);
        // ASSERT returns from this helper alone, which is why it must return void; the calling
        // test goes on to its next statement.
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QString::fromStdString((folder / (name + ".png")).string())));
    }
};

TEST_F(DictationDrawingTest, ThePillInEachPhase) {
    const struct {
        std::string name;
        DictationIndicator pill;
    } cases[] = {
        {"pill-listening", {.phase = DictationPhase::listening(), .level = 0.7f}},
        {"pill-recognizing", {.phase = DictationPhase::recognizing()}},
        {"pill-first-load", {.phase = DictationPhase::recognizing(), .isFirstLoad = true}},
        {"pill-notice-short", {.phase = DictationPhase::notice("Нічого не почули")}},
        {"pill-notice-long",
         {.phase = DictationPhase::notice("Модель розпізнавання ще не завантажена: Налаштування → Моделі.")}},
    };
    for (const auto& c : cases) {
        // The 18 points of padding leave a light margin around the pill, so its outline can be
        // seen in the picture and the pixel test below can tell pill from background.
        const QImage image = qt::renderView(
            host, [pill = c.pill] { return kit::View(pill).padding(18); }, std::nullopt, {}, 2,
            kit::Rgba{0.85, 0.87, 0.9, 1});
        save(image, c.name);
        // The pill's dark surface, just inside its left end.
        const QRgb surface = qt::testing::pixelAt(image, 24, image.height() / 4.0);
        // The background's grey is about 221, so a sample that missed the pill would fail. The
        // sample's x of 24 is the 18 points of padding plus 6.
        EXPECT_LT(qGray(surface), 60) << c.name;
    }
}

TEST_F(DictationDrawingTest, TheJournalPage) {
    const Calendar calendar{"uk_UA", "UTC"};
    const Date now = Date::fromUnixSeconds(1'797'422'400);
    // Counted back from noon UTC, the first two entries fall on the same day at 11:55 and 10:53,
    // and the third, 25 hours back, on the day before. The page therefore shows two day groups,
    // and one row that has no application and was not inserted.
    std::vector<Dictation> entries{
        {.id = Uuid::random(), .date = now.adding(-300), .text = "Привіт! Надішлю звіт сьогодні до вечора, як домовлялися.",
         .appName = "Текстовий редактор", .duration = 4},
        {.id = Uuid::random(), .date = now.adding(-4000), .text = "Купити хліб і молоко", .duration = 2, .inserted = false},
        {.id = Uuid::random(), .date = now.adding(-90'000), .text = "Зателефонувати в банк щодо картки",
         .appName = "Термінал", .duration = 3},
    };
    for (const auto& [name, status] : {std::pair{"journal-on", DictationJournalPage::Status::on},
                                       std::pair{"journal-needs-permission",
                                                 DictationJournalPage::Status::needsAccessibility}}) {
        // The page keeps a pointer to the calendar, so the calendar must outlive the rendering.
        const DictationJournalPage page{.days = groupByDay(entries, "", now, calendar),
                                        .status = status,
                                        .calendar = &calendar};
        for (const auto scheme : {kit::ColorScheme::light, kit::ColorScheme::dark}) {
            kit::EnvironmentValues environment;
            environment.colorScheme = scheme;
            const QImage image = qt::renderView(
                host,
                [page] {
                    // Without the unbounded frame the paper background would cover just the page's
                    // own size; top alignment keeps a short journal at the top of the window.
                    return kit::View(page)
                        .frame(kit::FrameOptions{.maxWidth = kit::infinity, .maxHeight = kit::infinity,
                                                 .alignment = kit::Alignment::top()})
                        .background(Palette::paper);
                },
                kit::Size{860, 640},
                environment, 1);
            // Two statuses in two colour schemes give four files, such as journal-on-dark.png.
            save(image, std::string(name) + (scheme == kit::ColorScheme::dark ? "-dark" : "-light"));
        }
    }
}

}  // namespace
}  // namespace tovira
