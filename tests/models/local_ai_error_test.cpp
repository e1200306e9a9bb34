/*
 * Pins down the texts and payloads of the local AI errors, down to the exact Ukrainian wording. An
 * error either words its own message or, for a summary failure, takes it from a SummaryDiagnostic,
 * which puts together a stage, a failure code and an optional grammar point. The tests go from
 * whole messages to the parts they are built of: payload accessors, diagnostic code texts, the raw
 * names read back into enumerators, and the byte counts written into the messages about space and
 * memory.
 */
#include "models/local_ai_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/localized.h"
#include "models/byte_count_text.h"

namespace tovira {
namespace {

// Puts an empty Localized in force as an override while a test runs, so the expected texts below
// do not depend on a translation table. gtest builds a new fixture object for each test, so the
// override is set up afresh every time.
class LocalAIErrorTest : public ::testing::Test {
protected:
    // Must stay declared before `keys`, which is initialised from it: members are built in
    // declaration order and destroyed in reverse.
    const Localized none;
    const Localized::Override keys{none};
};

TEST_F(LocalAIErrorTest, EveryCaseHasItsMessage) {
    struct Case {
        LocalAIError error;
        std::string message;
    };
    // Disk space is counted in decimal units and memory in binary ones under the same labels:
    // 3949000000 bytes of disk are 3.949 × 10^9 and read 3,95 ГБ, while 5368709120 bytes of memory
    // are 5 × 2^30 and read 5 ГБ. 1099999999 rounds to 1.10, and the trailing zero is dropped.
    const std::vector<Case> cases = {
        {LocalAIError::invalidArtifact("model_type"), "Файли не пройшли перевірку (model_type). Завантажте їх ще раз."},
        {LocalAIError::noSpace(732000000), "Не вистачає місця. Потрібно 732 МБ."},
        {LocalAIError::noSpace(1099999999), "Не вистачає місця. Потрібно 1,1 ГБ."},
        {LocalAIError::noSpace(3949000000), "Не вистачає місця. Потрібно 3,95 ГБ."},
        {LocalAIError::summaryFailure({SummaryFailureCode::empty, SummaryDiagnosticStage::summary, std::nullopt}),
         "Підсумок: Модель не повернула потрібних даних. Підсумок не оновлено, запис і текст збережено. Код: "
         "SUM-SUMMARY-EMPTY."},
        {LocalAIError::notEnoughMemory(5368709120, 1610612736),
         "Не вистачає пам'яті для підсумку: потрібно 5 ГБ, доступно 1,5 ГБ. Закрийте інші застосунки й спробуйте ще "
         "раз. Запис і текст збережено."},
        {LocalAIError::notPrepared(), "Спершу підготуйте Tovira в налаштуваннях."},
        {LocalAIError::unsupportedPackage(), "Цей пакет не підтримується."},
        {LocalAIError::modelInUse(), "Модель зараз працює. Спершу зупиніть обробку."},
        {LocalAIError::noAudio(), "Аудіо недоступне."},
        {LocalAIError::noSpeech(), "У записі не знайдено мовлення. Аудіо збережено."},
        {LocalAIError::invalidSummary(), "Не вдалося скласти підсумок. Запис і текст збережено."},
        {LocalAIError::invalidTranslation(), "Не вдалося перекласти. Оригінал збережено, спробуйте ще раз."},
        {LocalAIError::changedTranscript(), "Текст змінився під час обробки. Спробуйте ще раз."},
        {LocalAIError::inputTooLong(), "Фрагмент завеликий для обробки."},
        {LocalAIError::outputTooLong(), "Модель не встигла завершити відповідь. Спробуйте ще раз."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.error.description(), c.message);
        // what() must carry the same text, so code that catches a plain std::exception shows the
        // same message.
        EXPECT_EQ(std::string(c.error.what()), c.message);
    }
}

TEST_F(LocalAIErrorTest, CasesCarryTheirPayloads) {
    const auto artifact = LocalAIError::invalidArtifact("manifest");
    EXPECT_EQ(artifact.kind(), LocalAIError::Case::invalidArtifact);
    EXPECT_EQ(artifact.detail(), "manifest");
    // An accessor for a payload the case does not carry gives nullopt and does not throw.
    EXPECT_EQ(artifact.bytesNeeded(), std::nullopt);
    EXPECT_EQ(LocalAIError::noSpace(42).bytesNeeded(), 42);
    // The first number is the memory needed and the second the memory available, in the order of
    // the message above. The parentheses keep the comma inside the braces from splitting the
    // macro's arguments.
    EXPECT_EQ(LocalAIError::notEnoughMemory(3, 2).memory(), (LocalAIError::Memory{3, 2}));
    const SummaryDiagnostic diagnostic{SummaryFailureCode::sourceDates, SummaryDiagnosticStage::factExtraction,
                                       SummaryGrammarPoint::state};
    EXPECT_EQ(LocalAIError::summaryFailure(diagnostic).diagnostic(), diagnostic);
    EXPECT_EQ(LocalAIError::noSpeech().kind(), LocalAIError::Case::noSpeech);
    EXPECT_EQ(LocalAIError::noSpeech().detail(), std::nullopt);
}

TEST_F(LocalAIErrorTest, SummaryDiagnosticMessagesAndCodeTexts) {
    // The part shared by the messages, between the sentence for the failure and the code text; its
    // leading space separates it from that sentence.
    const std::string tail = " Підсумок не оновлено, запис і текст збережено. Код: ";
    struct Case {
        SummaryDiagnostic diagnostic;
        std::string codeText;
        std::string message;
    };
    using Code = SummaryFailureCode;
    using Stage = SummaryDiagnosticStage;
    using Point = SummaryGrammarPoint;
    // A code text is SUM, the stage, the failure code and, if there is one, the grammar point,
    // joined by hyphens: a grammar failure at `stop` during fact extraction gives
    // SUM-EXTRACT-GRAMMAR-STOP. The message opens with the stage's label and ends with the code
    // text and a full stop. With the grammar code, the point also chooses the sentence, so the
    // four grammar rows differ in wording.
    const std::vector<Case> cases = {
        {{Code::empty, Stage::summary, std::nullopt},
         "SUM-SUMMARY-EMPTY",
         "Підсумок: Модель не повернула потрібних даних." + tail + "SUM-SUMMARY-EMPTY."},
        {{Code::grammar, Stage::factExtraction, Point::stop},
         "SUM-EXTRACT-GRAMMAR-STOP",
         "Виділення фактів: Модель не завершила відповідь у потрібному форматі." + tail + "SUM-EXTRACT-GRAMMAR-STOP."},
        {{Code::grammar, Stage::summary, Point::initialization},
         "SUM-SUMMARY-GRAMMAR-INIT",
         "Підсумок: Не вдалося налаштувати формат відповіді локальної моделі." + tail + "SUM-SUMMARY-GRAMMAR-INIT."},
        {{Code::grammar, Stage::summaryComposition, Point::state},
         "SUM-COMPOSE-GRAMMAR-STATE",
         "Формування підсумку: Локальна модель порушила формат відповіді." + tail + "SUM-COMPOSE-GRAMMAR-STATE."},
        {{Code::grammar, Stage::summary, std::nullopt},
         "SUM-SUMMARY-GRAMMAR",
         "Підсумок: Не вдалося отримати відповідь у потрібному форматі." + tail + "SUM-SUMMARY-GRAMMAR."},
        // A grammar point beside another code keeps that code's sentence but ends the code text.
        {{Code::format, Stage::summaryComposition, Point::state},
         "SUM-COMPOSE-FORMAT-STATE",
         "Формування підсумку: Модель повернула відповідь у неправильному форматі." + tail +
             "SUM-COMPOSE-FORMAT-STATE."},
        {{Code::sourceFacts, Stage::summary, std::nullopt},
         "SUM-SUMMARY-FACTS",
         "Підсумок: Не вдалося підтвердити пункти підсумку за вихідним текстом." + tail + "SUM-SUMMARY-FACTS."},
        {{Code::sourceReferences, Stage::factExtraction, std::nullopt},
         "SUM-EXTRACT-REFERENCES",
         "Виділення фактів: Модель вказала некоректні посилання на фрагменти тексту." + tail +
             "SUM-EXTRACT-REFERENCES."},
        {{Code::sourceNumbers, Stage::summary, std::nullopt},
         "SUM-SUMMARY-NUMBERS",
         "Підсумок: Числа або час у відповіді не збігаються з її джерелами." + tail + "SUM-SUMMARY-NUMBERS."},
        {{Code::sourceDates, Stage::summary, std::nullopt},
         "SUM-SUMMARY-DATES",
         "Підсумок: Дату у відповіді не вдалося підтвердити вихідним текстом." + tail + "SUM-SUMMARY-DATES."},
        {{Code::generationLimit, Stage::summaryComposition, std::nullopt},
         "SUM-COMPOSE-LIMIT",
         "Формування підсумку: Модель не завершила відповідь за відведений крок." + tail + "SUM-COMPOSE-LIMIT."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codeText);
        EXPECT_EQ(c.diagnostic.codeText(), c.codeText);
        EXPECT_EQ(c.diagnostic.message(), c.message);
        // The error must pass the diagnostic's message on unchanged, with nothing added around it.
        EXPECT_EQ(LocalAIError::summaryFailure(c.diagnostic).description(), c.message);
    }
}

TEST_F(LocalAIErrorTest, DiagnosticsAreEqualInEveryField) {
    const SummaryDiagnostic plain{SummaryFailureCode::grammar, SummaryDiagnosticStage::summary, std::nullopt};
    // Copies of one diagnostic, changed in the grammar point alone, so an inequality below can
    // come only from that field: absent against present, then two different points.
    SummaryDiagnostic withPoint = plain;
    withPoint.grammarPoint = SummaryGrammarPoint::stop;
    SummaryDiagnostic otherPoint = plain;
    otherPoint.grammarPoint = SummaryGrammarPoint::state;
    EXPECT_EQ(plain, plain);
    EXPECT_EQ(withPoint, withPoint);
    EXPECT_NE(plain, withPoint);
    EXPECT_NE(withPoint, otherPoint);
}

// Parsing takes the raw names and is case-sensitive: FACTS is read, while its lower-case form and
// the enumerator's own name are refused.
TEST_F(LocalAIErrorTest, NamesAreReadBackExactly) {
    EXPECT_EQ(parseSummaryFailureCode("FACTS"), SummaryFailureCode::sourceFacts);
    EXPECT_EQ(parseSummaryFailureCode("facts"), std::nullopt);
    EXPECT_EQ(parseSummaryFailureCode("sourceFacts"), std::nullopt);
    // Each listed value must survive being written and read back. The loops run over the all...
    // lists, so a new enumerator is covered once it is in its list.
    for (SummaryFailureCode code : allSummaryFailureCodes) EXPECT_EQ(parseSummaryFailureCode(rawValue(code)), code);
    for (SummaryDiagnosticStage stage : allSummaryDiagnosticStages) {
        EXPECT_EQ(parseSummaryDiagnosticStage(rawValue(stage)), stage);
    }
    for (SummaryGrammarPoint point : allSummaryGrammarPoints) {
        EXPECT_EQ(parseSummaryGrammarPoint(rawValue(point)), point);
    }
    EXPECT_EQ(parseSummaryDiagnosticStage("summary"), std::nullopt);
    // The full word is refused; the code texts above shorten this point to INIT.
    EXPECT_EQ(parseSummaryGrammarPoint("INITIALIZATION"), std::nullopt);
}

TEST_F(LocalAIErrorTest, ByteCountsInDecimalAndBinaryUnits) {
    struct Case {
        std::int64_t bytes;
        ByteCountStyle style;
        std::string text;
    };
    // The file style divides by 1000 and the memory style by 1024, so 1100000000 bytes read 1,1 ГБ
    // in one and, as 1.0244 × 2^30, 1,02 ГБ in the other. Megabytes keep one decimal and gigabytes
    // two: 1250000 bytes are exactly 1.25 МБ, and the tie goes to the even digit, giving 1,2.
    // Trailing zeros are dropped, as in 16 ГБ.
    const std::vector<Case> cases = {
        {0, ByteCountStyle::file, "0 байт"},
        {999, ByteCountStyle::file, "999 байт"},
        {1000, ByteCountStyle::file, "1 КБ"},
        {1024, ByteCountStyle::memory, "1 КБ"},
        {999999, ByteCountStyle::file, "1 МБ"},  // rounding carries into the next unit
        {1250000, ByteCountStyle::file, "1,2 МБ"},
        {100000000, ByteCountStyle::file, "100 МБ"},
        {1100000000, ByteCountStyle::file, "1,1 ГБ"},
        {1100000000, ByteCountStyle::memory, "1,02 ГБ"},
        {17179869184, ByteCountStyle::memory, "16 ГБ"},
        {2500000000000, ByteCountStyle::file, "2,5 ТБ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(byteCountText(c.bytes, c.style), c.text);
    }
}

}  // namespace
}  // namespace tovira
