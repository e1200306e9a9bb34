// Model answers shaped to stall the text rules (long blank and tab runs
// where the rules backtrack), read through the parser and the whole summary
// assembly, beside an ordinary answer; and the regular-expression time limit
// alone, the backstop behind the bounded runs.

#include <benchmark/benchmark.h>

#include <limits>
#include <string>
#include <vector>

#include "base/regex.h"
#include "models/local_ai_error.h"
#include "platform/fake/fake_language_recognizer.h"
#include "processing/point_rewriting_rules.h"
#include "processing/summary_assembly.h"
#include "processing/summary_text_parser.h"

namespace tovira {
namespace {

TranscriptSegment line(std::int64_t id, double start, double end, std::string text) {
    return TranscriptSegment{.id = id, .start = start, .end = end, .text = std::move(text)};
}

const std::vector<TranscriptSegment> segments = {
    line(1, 0, 10, "Привіт усім, почнімо."),
    line(2, 60, 70, "Треба надіслати договір клієнту."),
    line(3, 120, 130, "Бюджет проекту 5000 гривень."),
    line(4, 180, 190, "Запуск сайту переносимо на травень."),
    line(5, 240, 250, "Дизайн погодили з клієнтом."),
    line(6, 300, 310, "Тестування почнемо з понеділка."),
    line(7, 700, 710, "Дякую, до побачення."),
};

const std::string header = "Тип зустрічі: нарада\nГоловне:\n- Бюджет проекту 5000 гривень (02:00)\n"
                           "- Запуск сайту переносимо на травень (03:00)\n- Дизайн погодили з клієнтом (04:00)\n";

void readWhole(benchmark::State& state, const std::string& answer) {
    SummaryRun run;
    run.segments = segments;
    run.parts = {segments};
    run.modelID = "gemma-4-e2b-4bit";
    FakeLanguageRecognizer recognizer;
    recognizer.answerOtherwise("uk");
    const SummaryModelCall call = [](std::string_view, std::string_view, int) -> std::string {
        throw LocalAIError::invalidSummary();
    };
    for (auto _ : state) {
        const SummaryTextParser::Result parsed = SummaryTextParser::parseSummaryAnswer(
            answer, segments, "uk", std::numeric_limits<std::size_t>::max());
        benchmark::DoNotOptimize(assembleSummary(parsed, run, call, recognizer));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}

void ordinaryAnswer(benchmark::State& state) {
    readWhole(state, header + "Наступні кроки:\n- Надіслати договір клієнту до п'ятниці (01:00)\n");
}
BENCHMARK(ordinaryAnswer)->Unit(benchmark::kMillisecond);

// Tabs inside a next step, before the weekday the day rule drops.
void stepWithTabs(benchmark::State& state) {
    readWhole(state, header + "Наступні кроки:\n- Надіслати договір клієнту" +
                         std::string(static_cast<std::size_t>(state.range(0)), '\t') + "до п'ятниці (01:00)\n");
}
BENCHMARK(stepWithTabs)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// Blanks inside one answer line, before the times, the placeholder owner
// and the empty brackets the point cleaning removes.
void lineWithBlanks(benchmark::State& state) {
    const std::string blanks(static_cast<std::size_t>(state.range(0)), ' ');
    readWhole(state, header + "Наступні кроки:\n- Надіслати договір клієнту" + blanks + "(не названо) (01:00)" +
                         blanks + "()\n");
}
BENCHMARK(lineWithBlanks)->Arg(7000)->Arg(28000)->Unit(benchmark::kMillisecond);

// The day rule alone on "a", 2,000 blanks and "b".
void dayRuleBetweenTwoLetters(benchmark::State& state) {
    SummaryPoint point;
    point.text = "a" + std::string(2000, ' ') + "b";
    for (auto _ : state) benchmark::DoNotOptimize(dropUnsupportedDayMentions(point, segments));
}
BENCHMARK(dayRuleBetweenTwoLetters)->Unit(benchmark::kMillisecond);

// What the time limit alone costs when nothing bounds the run: the quadratic
// bracketed-time pattern over `range(0)` blanks gives up at its budget.
void timeLimitAlone(benchmark::State& state) {
    const Regex pattern(R"(\s*[\(\[]\s*\d{1,2}:\d{2}(\s*[,;–—-]\s*\d{1,2}:\d{2})*\s*[\)\]])");
    const std::string text = "a" + std::string(static_cast<std::size_t>(state.range(0)), ' ') + "b";
    for (auto _ : state) benchmark::DoNotOptimize(pattern.search(text));
}
BENCHMARK(timeLimitAlone)->Arg(7000)->Arg(28000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovira
