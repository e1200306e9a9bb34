/*
 * Checks the functions that turn model-written text into summary points and sift them, with no
 * model call involved. Lines of an answer or of part notes are matched against small transcripts,
 * whose segment times and wording help decide what is kept. The filter test works on ready points
 * and covers repeats, Russian wording and phrase matching. Results are compared as text in order,
 * so both the cleaning and the sequence are pinned.
 */
#include "processing/stage_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processing/transcript_fixtures.h"

namespace tovira {
namespace {

using testing::line;
using testing::point;
using testing::textsOf;

using Texts = std::vector<std::string>;

TEST(CleanPointList, KeepsAgreedActionsAsNextStepCandidates) {
    const std::vector<TranscriptSegment> segments = {
        line(1, 0, 10, "Я надішлю договір клієнту сьогодні."),
        line(2, 10, 20, "Домовилися, дякую, до побачення."),
    };
    // Four of these thirteen lines come back. List and heading marks and the time are cut, and a
    // full stop is added unless the line already ends in "?" or "…". The amount of 300 in the
    // invoice line is in neither segment.
    const std::string text =
        "**Домовленості:**\n"
        "Купити хліб\n"
        "Купити хліб завтра\n"
        "Олена надішле договір (строк не вказано)\n"
        "Домовилися завершити розмову\n"
        "Наступні кроки: надіслати презентацію\n"
        "- Надіслати договір клієнту (00:05)\n"
        "2. Надіслати договори клієнтам\n"
        "Немає інших домовленостей\n"
        "Обговорили нову рекламу сайту\n"
        "Надіслати рахунок на 300 гривень\n"
        "Перевірити рахунок?\n"
        "### Підготувати звіт…\n";
    const std::vector<SummaryPoint> points = cleanPointList(text, segments);
    EXPECT_EQ(textsOf(points),
              (Texts{"Купити хліб завтра.", "Надіслати договір клієнту.", "Перевірити рахунок?", "Підготувати звіт…"}));
    ASSERT_EQ(points.size(), 4u);
    // The time 00:05 falls within segment 1, which runs from 0 to 10 seconds, so that segment
    // becomes the point's source.
    EXPECT_EQ(points[1].sourceSegmentIDs, (std::vector<std::int64_t>{1}));

    Texts seven;
    std::string sevenLines;
    for (const char* thing : {"договір", "рахунок", "акт", "звіт", "план", "бюджет", "кошторис"}) {
        sevenLines += std::string("Надіслати ") + thing + " клієнту завтра\n";
    }
    // Each repeats the stems "надіс", "клієн" and "завтр": only the first is kept.
    EXPECT_EQ(cleanPointList(sevenLines, segments).size(), 1u);
    sevenLines.clear();
    for (const char* step : {"Надіслати договір", "Перевірити рахунок", "Підготувати акт", "Оновити звіт",
                             "Погодити план", "Затвердити бюджет", "Переглянути кошторис"}) {
        sevenLines += std::string(step) + " до понеділка\n";
    }
    // These lines share only their ending, too little to count as repeats, so it is the limit of
    // five that cuts the last two.
    EXPECT_EQ(textsOf(cleanPointList(sevenLines, segments)),
              (Texts{"Надіслати договір до понеділка.", "Перевірити рахунок до понеділка.",
                     "Підготувати акт до понеділка.", "Оновити звіт до понеділка.", "Погодити план до понеділка."}));
    EXPECT_TRUE(cleanPointList("", segments).empty());
}

TEST(NumberedNotePoints, TakesFiguresFromTheNotesPastTheOpeningTalk) {
    const std::string notes =
        "Частина 0:00–5:00:\n"
        "- Конверсія зросла на 20 % (01:10)\n"
        "- Конверсія зросла на 20 %\n"
        "- Бюджет 5000 доларів (04:00)\n"
        "- Обговорили план (04:00)\n"
        "Домовленості: немає";
    // The end of the last segment sets the length of the conversation, while the two figures stay
    // at 70 and 240 seconds.
    auto numbered = [&](double conversationEnd) {
        const std::vector<TranscriptSegment> segments = {
            line(1, 70, 80, "Конверсія зросла на 20 %."),
            line(2, 240, 250, "Бюджет 5000 доларів, план такий."),
            line(3, conversationEnd - 10, conversationEnd, "Дякую."),
        };
        return textsOf(numberedNotePoints({notes}, segments));
    };
    // In a 900-second call the figure at 01:10 counts as opening talk and 04:00 does not; in a
    // 300-second call both stay. The plan line has no figure, so it is out either way.
    EXPECT_EQ(numbered(900), (Texts{"Бюджет 5000 доларів"}));
    EXPECT_EQ(numbered(300), (Texts{"Конверсія зросла на 20 %", "Бюджет 5000 доларів"}));
    EXPECT_TRUE(numberedNotePoints({}, {}).empty());
}

TEST(PointFilters, DropRepeatsKeepRussianAndMatchPhrases) {
    const std::vector<SummaryPoint> candidates = {point("Надіслати договори клієнтам"), point("Перевірити рахунок"),
                                                  point("Сделать отчёт"), point("Обсудить бюджет")};
    EXPECT_EQ(textsOf(dropSimilarPoints(candidates, {})), textsOf(candidates));
    // The contract points share their stems despite different endings and count as one. "Бюджет на
    // рік" shares a single stem with "Обсудить бюджет", which is not enough to drop it.
    EXPECT_EQ(textsOf(dropSimilarPoints(candidates, {point("Надіслати договір клієнту"), point("Бюджет на рік")})),
              (Texts{"Перевірити рахунок", "Сделать отчёт", "Обсудить бюджет"}));
    // "Обсудить бюджет" has no letter that Ukrainian lacks, so letters alone cannot settle what
    // reads as Russian.
    EXPECT_EQ(textsOf(russianPoints(candidates)), (Texts{"Сделать отчёт", "Обсудить бюджет"}));

    const std::vector<std::string> phrases = {"поділитися екраном", "share the screen"};
    EXPECT_TRUE(containsAnyPhrase(phrases, "Треба поділитися екраном завтра"));
    EXPECT_FALSE(containsAnyPhrase(phrases, "Поділитися екраном"));  // case-sensitive
    EXPECT_FALSE(containsAnyPhrase({}, "share the screen"));
}

}  // namespace
}  // namespace tovira
