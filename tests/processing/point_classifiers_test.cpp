/*
 * Checks the yes-or-no rules that sort summary points and the reader that cuts the agreements
 * block out of a model's answer. Some rules look at wording alone, in Ukrainian and English; two
 * others follow a point's source line ids into the transcript, so the same words can be judged
 * differently depending on the lines they cite. The cases come in near pairs that show where each
 * rule stops holding.
 */
#include "processing/point_classifiers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "processing/transcript_fixtures.h"

namespace tovira {
namespace {

using testing::line;
using testing::point;

TEST(AgreementsBlock, IsWhatFollowsTheAgreementsHeader) {
    // The header may carry bullet, heading or bold marks and may lack its colon, and text after it
    // on the same line belongs to the block. Outer blank space is trimmed and \r\n becomes \n, but
    // inner bullets and times stay. A header with nothing after it gives no block, just like an
    // answer without a header.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"- Обговорили бюджет (01:00)\n**Домовленості:**\nперенести демо\n- оновити договір\n",
         "перенести демо\n- оновити договір"},
        {"Пункт\nДомовленості\nперенести демо", "перенести демо"},
        {"Домовленості: перенести демо (02:00)\r\nоновити договір", "перенести демо (02:00)\nоновити договір"},
        {"## Agreements: none", "none"},
        {"• agreements:\n\n", std::nullopt},
        {"Пункт один\nПункт два", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [answer, block] : cases) EXPECT_EQ(agreementsBlock(answer), block) << answer;
}

TEST(PhraseTests, RecogniseGoodbyesAgreementsAndFirstPerson) {
    const std::vector<std::pair<std::string, bool>> closing = {
        {"Подякували й попрощалися", true}, {"Домовилися завершити розмову", true},
        {"Have a good day, everyone", true}, {"Завершити звіт", false},
    };
    for (const auto& [text, result] : closing) EXPECT_EQ(isClosingRemark(text), result) << text;

    // One verb is not enough to decide: "Вирішили перенести" counts but "Ми вирішили" does not,
    // and "It was decided to wait" counts but a bare "Was agreed" does not.
    const std::vector<std::pair<std::string, bool>> agreement = {
        {"Було вирішено перенести запуск", true}, {"The parties agreed on a date", true},
        {"Вирішили перенести", true},             {"It was decided to wait", true},
        {"Сторони домовилися про ціну", true},    {"Ми вирішили", false},
        {"Was agreed", false},                     {"Було", false},
        {"Учасники погодили план", true},
    };
    for (const auto& [text, result] : agreement) EXPECT_EQ(isAgreementPhrase(text), result) << text;

    // The pronoun must be the whole first word, so "Я" counts and "Якщо" does not. A comma after
    // it or a curly apostrophe inside it does no harm.
    const std::vector<std::pair<std::string, bool>> firstPerson = {
        {"I'll send the deck", true}, {"We’ll check", true}, {"Ми, як команда, підготуємо", true},
        {"Я", true},                  {"Ivan sends it", false}, {"Якщо треба", false}, {"", false},
    };
    for (const auto& [text, result] : firstPerson) EXPECT_EQ(startsWithFirstPerson(text), result) << text;
}

TEST(RestsOnOpeningOnly, HoldsForPointsFromTheFirstSecondsOfALongCall) {
    // Only the last line moves with the length: call(900) ends with a line from 890 to 900 s, and
    // the first three lines stay put.
    auto call = [](double length) {
        return std::vector<TranscriptSegment>{line(1, 5, 10, "а"), line(2, 20, 25, "б"), line(3, 30, 40, "в"),
                                              line(4, length - 10, length, "г")};
    };
    EXPECT_TRUE(restsOnOpeningOnly(point("x", {1, 2}), call(900)));
    EXPECT_FALSE(restsOnOpeningOnly(point("x", {1, 2}), call(540)));
    // A call of exactly 600 s is already long enough, while one of 540 s is not.
    EXPECT_TRUE(restsOnOpeningOnly(point("x", {1, 2}), call(600)));
    EXPECT_FALSE(restsOnOpeningOnly(point("x", {1, 3}), call(900)));  // a line at 30 s
    // No cited line, an unknown id and an empty transcript all give false: without a line to time,
    // nothing shows that the point comes from the opening.
    EXPECT_FALSE(restsOnOpeningOnly(point("x"), call(900)));
    EXPECT_FALSE(restsOnOpeningOnly(point("x", {9}), call(900)));
    EXPECT_FALSE(restsOnOpeningOnly(point("x", {1}), {}));
}

TEST(SentDuringCall, HoldsForWhatWasSentAsTheyTalked) {
    struct Case {
        std::string step;
        std::string line;
        bool sent;
    };
    // A draft sent and a final promised within one sentence give false, but split into two
    // sentences they give true. "Зараз" does not help when the same sentence puts the sending off
    // until after lunch.
    const std::vector<Case> cases = {
        {"Надіслати презентацію", "Я вже надіслав презентацію.", true},
        {"Надіслати презентацію", "Я надіслав чернетку і ще надішлю фінал.", false},
        {"Надіслати презентацію", "Надіслав чернетку. Зараз скину фінал!", true},
        {"Скинути посилання", "Зараз скину, але після обіду.", false},
        {"Скинути посилання", "Скину завтра.", false},
        {"Share the link", "I shared it already", true},
        {"Share the link", "Now I send it", true},
        {"Оновити договір", "Я вже надіслав договір.", false},  // no sending step
    };
    for (const Case& c : cases) {
        const std::vector<TranscriptSegment> segments = {line(1, 0, 10, c.line)};
        EXPECT_EQ(sentDuringCall(point(c.step, {1}), segments), c.sent) << c.step << " / " << c.line;
    }
    // The line is the one that gave true in the first case; the point cites no lines, so the
    // transcript is not searched for it.
    EXPECT_FALSE(sentDuringCall(point("Надіслати презентацію"), {line(1, 0, 10, "Я вже надіслав презентацію.")}));
}

TEST(LooksRussian, SpotsRussianLettersAndWords) {
    // Letters that Ukrainian lacks, as in "Всё" or "Мы", are not the only sign: "Надо подумать"
    // and "Решили перенести" have none and must be caught by their words. Capitals count the same.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Всё готово", true},           {"Мы обсудим", true},        {"обговорили план", false},
        {"созвонимся завтра", true},    {"Нужно сделать отчёт", true}, {"Это важно", true},
        {"Що далі", false},             {"Решили перенести", true},  {"Надо подумать", true},
        {"Отправляем завтра", true},    {"", false},                 {"ОБСУЖДАЕМ", true},
    };
    for (const auto& [text, russian] : cases) EXPECT_EQ(looksRussian(text), russian) << text;
}

}  // namespace
}  // namespace tovira
