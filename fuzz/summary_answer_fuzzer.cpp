// A model's final answer, as the summary engine reads it: the answer parser
// with its point cleaning, then the rewriting rules, the classifiers and the
// whole assembly of the summary, over a short fixed conversation.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "models/local_ai_error.h"
#include "platform/fake/fake_language_recognizer.h"
#include "processing/answer_text.h"
#include "processing/point_classifiers.h"
#include "processing/point_rewriting_rules.h"
#include "processing/point_text_cleaning.h"
#include "processing/point_tidying.h"
#include "processing/stage_answers.h"
#include "processing/summary_assembly.h"
#include "processing/summary_text_parser.h"

namespace {

using namespace tovira;

TranscriptSegment line(std::int64_t id, double start, double end, std::string text) {
    return TranscriptSegment{.id = id, .start = start, .end = end, .text = std::move(text)};
}

const std::vector<TranscriptSegment>& conversation() {
    static const std::vector<TranscriptSegment> segments = {
        line(1, 0, 10, "Привіт усім, почнімо. Олено, ти мене чуєш?"),
        line(2, 60, 70, "Треба надіслати договір клієнту до п'ятниці."),
        line(3, 120, 130, "Бюджет проекту 5000 гривень, версія 1.3."),
        line(4, 180, 190, "Запуск сайту переносимо на травень, о 10:30."),
        line(5, 240, 250, "We will send the report tomorrow, Petro."),
        line(6, 3700, 3710, "Дякую, до побачення."),
    };
    return segments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    const std::vector<TranscriptSegment>& segments = conversation();
    const std::string source = sourceLower(segments);

    const SummaryTextParser::Result parsed =
        SummaryTextParser::parseSummaryAnswer(answer, segments, "uk", std::numeric_limits<std::size_t>::max());
    (void)SummaryTextParser::parseSummaryAnswer(answer, segments, "en", 3);
    (void)cleanPointList(answer, segments);
    (void)agreementsBlock(answer);

    for (const std::string& text : splitLines(answer)) {
        if (std::optional<SummaryPoint> point = makePoint(text, segments, source)) {
            SummaryPoint step = dropUnsupportedLeadingNames(dropPlaceholderAssignee(*point), segments);
            step = stripNeedLeadIn(tidyPointText(std::move(step), segments));
            (void)isVagueAction(step, segments);
            (void)acceptRewrite(step, answer, segments);
            (void)sentDuringCall(step, segments);
        }
        (void)looksLikeAction(text);
        (void)isClosingRemark(text);
        (void)looksRussian(text);
        (void)SummaryTextParser::splitDecision(text);
    }

    SummaryRun run;
    run.segments = segments;
    run.parts = {segments};
    run.modelID = "gemma-4-e2b-4bit";
    FakeLanguageRecognizer recognizer;
    recognizer.answerOtherwise("uk");
    // Every follow-up call answers with the input's first lines, so the
    // passes that read a model's reply read hostile ones too (all of it
    // would multiply the work of one input several times over).
    const SummaryModelCall call = [answer](std::string_view, std::string_view, int) {
        return std::string(answer.substr(0, 512));
    };
    try {
        (void)assembleSummary(parsed, run, call, recognizer);
    } catch (const LocalAIError&) {
        // No point left at all: the engine's own verdict.
    }
    return 0;
}
