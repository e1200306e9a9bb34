/*
 * Runs the functions that reword or refuse a summary point over tables of made-up input and
 * expected output. Each failing row prints its input, and the rows after it still run. Where a
 * point is checked against the conversation, the ids passed to point() tie it to the transcript
 * lines of the same number.
 */
#include "processing/point_rewriting_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "processing/transcript_fixtures.h"

namespace tovira {
namespace {

using testing::line;
using testing::point;

// The new first word gets a capital, and extra blanks go with the dropped word. A text of one word
// stays, since nothing would be left of it.
TEST(DropPlaceholderAssignee, DropsAPlaceholderFirstWord) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Хтось перевірити рахунок", "Перевірити рахунок"},
        {"Хтось із команди перевірить", "Із команди перевірить"},
        {"Відповідальний надіслати звіт", "Надіслати звіт"},
        {"Owner  send the deck", "Send the deck"},
        {"someone", "someone"},
        {"Олена перевірить рахунок", "Олена перевірить рахунок"},
    };
    for (const auto& [text, result] : cases) EXPECT_EQ(dropPlaceholderAssignee(point(text)).text, result) << text;
}

TEST(ActionTests, RecogniseInfinitivesVerbsAndMarkers) {
    // Looking like an infinitive is not enough: "звіти" ends like one but is a noun, and "бути" is
    // one but names no step.
    const std::vector<std::pair<std::string, bool>> starts = {
        {"підготувати звіт", true}, {"оновити сайт", true},    {"звіти за рік", false},
        {"результати", false},      {"бути", false},           {"send the file", true},
        {"sending", false},         {"", false},               {"розібратися з цим", true},
        {"вирішили так", false},    {"'ok' then", false},
    };
    for (const auto& [text, action] : starts) EXPECT_EQ(startsWithAction(text), action) << text;

    // Here the verb may stand further in, and a deadline such as "до п'ятниці" is enough without a
    // verb. The past tense "затвердили" reports a result and doesn't count.
    const std::vector<std::pair<std::string, bool>> looks = {
        {"Олена надішле договір", true}, {"Петро зателефонує", true}, {"Перевірити рахунок", true},
        {"We'll send it", true},         {"Check the numbers", true}, {"Бюджет затвердили", false},
        {"Запуск у травні", false},      {"Зустріч до п'ятниці", true},
    };
    for (const auto& [text, action] : looks) EXPECT_EQ(looksLikeAction(text), action) << text;
}

TEST(StripNeedLeadIn, DropsALeadInOfNeedBeforeAnAction) {
    // A Ukrainian lead-in goes when an infinitive follows, even after an adverb, which is kept.
    // Before a noun, before "було" or alone it stays, because the rest wouldn't read as a step.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Потрібно оновити сайт", "Оновити сайт"},
        {"Потрібно звіти", "Потрібно звіти"},
        {"Нам треба терміново підготувати демо", "Терміново підготувати демо"},
        {"Нам треба було зустрітися", "Нам треба було зустрітися"},
        {"Треба нового дизайнера", "Треба нового дизайнера"},
        {"Need to send the file", "Send the file"},
        {"We need to budget", "Budget"},  // English lead-ins go whatever follows
        {"Необхідно закупити обладнання", "Закупити обладнання"},
        {"Треба", "Треба"},
    };
    for (const auto& [text, result] : cases) EXPECT_EQ(stripNeedLeadIn(point(text)).text, result) << text;
}

TEST(NameStems, AreTakenFromNamesInsideSentencesAndAddressedNames) {
    // A capital at the start of a sentence proves little, so "Олено," counts as an address while
    // "Слухай," and "Так," don't. Endings are cut, so that "Олено" and "Олена" meet in "олен".
    const std::vector<TranscriptSegment> segments = {
        line(1, 0, 5, "Олено, надішли договір. Так, добре."),
        line(2, 5, 10, "Я говорив з Петром і ще з ІТ. Слухай, а Марко буде?"),
        line(3, 10, 15, "Привіт всім. Ок."),
    };
    EXPECT_EQ(nameStems(segments), (std::set<std::string>{"олен", "петр", "марк"}));
}

TEST(DropUnsupportedLeadingNames, DropsNamesTheLinesNeverMention) {
    const std::vector<TranscriptSegment> segments = {
        line(1, 0, 5, "Олено, ти бачила? Я говорив з Петром."),
        line(2, 5, 10, "Треба вирішити з бюджетом."),
        line(3, 10, 15, "Олена погодилась узяти це."),
    };
    struct Case {
        SummaryPoint point;
        std::string result;
    };
    const std::vector<Case> cases = {
        {point("Олена, Петро та інші вирішили питання бюджету", {2}), "Вирішили питання бюджету"},
        {point("Олена та Петро домовилися про бюджет", {2}), "Домовилися про бюджет"},
        {point("Олена та Петро домовилися про бюджет", {3}), "Олена та Петро домовилися про бюджет"},
        {point("Олена та Петро домовилися про бюджет"), "Олена та Петро домовилися про бюджет"},
        {point("Марко та Петро домовилися", {2}), "Марко та Петро домовилися"},  // Марко is no known name
        {point("Олена Бюджет", {2}), "Олена Бюджет"},
        {point("Олена і Петро", {2}), "Олена і Петро"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dropUnsupportedLeadingNames(c.point, segments).text, c.result) << c.point.text;
    }
}

TEST(DropUnsupportedDayMentions, DropsDaysNobodyNamed) {
    const std::vector<TranscriptSegment> segments = {
        line(1, 0, 5, "Привіт."),
        line(2, 5, 10, "Надішлю в понеділок."),
        line(3, 10, 15, "Добре, завтра."),
        line(4, 15, 20, "Далі."),
        line(5, 20, 25, "Ще."),
        line(6, 25, 30, "Наступного тижня — звіт, а у п’ятницю реліз."),
    };
    struct Case {
        SummaryPoint point;
        std::string result;
    };
    const std::vector<Case> cases = {
        {point("Завтра в п'ятницю надіслати договір", {1}), "Завтра надіслати договір"},
        {point("Надіслати договір у понеділок", {2}), "Надіслати договір у понеділок"},
        {point("Надіслати договір у понеділок", {6}), "Надіслати договір"},
        {point("Реліз у пʼятницю, звіт до наступного тижня", {6}), "Реліз у пʼятницю, звіт до наступного тижня"},
        {point("Надіслати договір завтра (до середи).", {2}), "Надіслати договір завтра."},
        {point("Надіслати договір у Понеділок", {6}), "Надіслати договір у Понеділок"},
        {point("Send the deck by next Friday", {6}), "Send the deck by next Friday"},
        {point("Send the deck by next friday", {2}), "Send the deck"},
        {point("Надіслати договір до кінця місяця"), "Надіслати договір"},
        {point("Реліз у п'ятницю"), "Реліз у п'ятницю"},  // the whole transcript for a point without lines
    };
    for (const Case& c : cases) EXPECT_EQ(dropUnsupportedDayMentions(c.point, segments).text, c.result) << c.point.text;
}

TEST(AcceptRewrite, TakesTheFirstUsableLineKeepingNumbersAndNames) {
    const std::vector<TranscriptSegment> segments = {line(1, 0, 5, "Я з Олегом підготую кошторис за 3 дні.")};
    const SummaryPoint step = point("Я підготую кошторис за 3 дні з Олегом");
    struct Case {
        std::string answer;
        std::optional<std::string> line;
    };
    // The heading and blank lines are passed over, and what follows the first usable line is
    // ignored. Numbers must agree both ways: "три" loses the 3 and "2 години" adds a 2, so both
    // answers are refused.
    const std::vector<Case> cases = {
        {"Відповідь:\n\n- Підготувати кошторис за 3 дні з Олегом\nще рядок", "Підготувати кошторис за 3 дні з Олегом"},
        {"Підготувати кошторис за три дні з Олегом", std::nullopt},
        {"Підготувати кошторис за 3 дні й 2 години", std::nullopt},
        {"Підготувати кошторис за 3 дні з Андрієм", std::nullopt},
        {"Відповідь:\n   \n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(acceptRewrite(step, c.answer, segments), c.line) << c.answer;
}

}  // namespace
}  // namespace tovira
