// The main window's hot paths over 1,000 meetings of 600 segments each:
// one keystroke of the sidebar search with the list laid out again (goal
// under 16 ms), the first frame of the sidebar and the today page once the
// meetings are in memory (goal under 100 ms), and a scroll of the sidebar,
// whose cost should not grow with the number of meetings. The accessibility
// tree costs nothing until a screen reader asks: its walk of the whole
// window, when one does, is measured on its own.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/clock.h"
#include "base/main_queue.h"
#include "records/meeting.h"
#include "ui/kit/fixed_width_text_measurer.h"
#include "ui/kit/kit.h"
#include "ui/main/live_today.h"
#include "ui/main/meeting_list.h"
#include "ui/main/meeting_search_index.h"
#include "ui/main/today_page.h"

namespace tovira {
namespace {

const Calendar calendar{"uk_UA", "Europe/Kyiv"};
const Date now = calendar.date({.year = 2026, .month = 12, .day = 16, .hour = 18});

std::vector<Meeting> meetings(int count, int segments) {
    std::vector<Meeting> list;
    list.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Meeting m = Meeting::create("Зустріч " + std::to_string(i) + " · планування релізу", now.adding(-3600.0 * 5 * i));
        m.stage = ProcessingStage::ready;
        m.duration = 1800;
        for (int s = 0; s < segments; ++s) {
            m.segments.push_back(TranscriptSegment{
                .id = s, .start = s * 3.0, .end = s * 3.0 + 2.5,
                .text = "Давайте обговоримо бюджет на наступний квартал і строки релізу номер " + std::to_string(s)});
        }
        MeetingSummary summary;
        summary.overview = "Узгодили план робіт і відповідальних.";
        summary.decisions = {SummaryPoint{.text = "Реліз у березні"}};
        summary.actions = {SummaryPoint{.text = "Надіслати кошторис"}, SummaryPoint{.text = "Оцінити ризики"}};
        m.summary = summary;
        list.push_back(std::move(m));
    }
    return list;
}

struct Sidebar {
    ManualClock clock{now};
    ManualMainQueue queue{clock};
    kit::FixedWidthTextMeasurer measurer{0.55};
    std::vector<Meeting> all;
    std::string query;
    std::unique_ptr<kit::ViewTree> tree;
    // Folding inline: the window folds in the background before the user
    // types, which is what a keystroke then finds.
    MeetingSearchIndex index{[](std::function<void()> work) { work(); }};

    explicit Sidebar(int count, int segments = 600) : all(meetings(count, segments)) {}

    kit::View view() {
        const auto days =
            MeetingList::days(all, std::nullopt, {query, calendar.locale(), &index}, std::nullopt, calendar, now);
        return kit::ScrollView(MeetingList::meetingPart(days, MeetingList::emptyText(query), std::nullopt,
                                                        [](const Uuid&) {}, {}))
            .frame({.width = 288});
    }
    void open(double height = 740) {
        index.prepare(all, calendar.locale());
        tree = std::make_unique<kit::ViewTree>([this] { return view(); }, measurer, queue);
        tree->setSize({288, height});
        tree->draw();
    }
};

// A query that no title holds, so that every conversation is searched, the
// worst keystroke; then one that matches titles only.
void searchKeystroke(benchmark::State& state) {
    Sidebar sidebar(1000);
    sidebar.open();
    const std::vector<std::string> queries = state.range(0) ? std::vector<std::string>{"кошторис x", "кошторис y"}
                                                            : std::vector<std::string>{"Зустріч 1", "Зустріч 2"};
    std::size_t i = 0;
    for (auto _ : state) {
        sidebar.query = queries[i++ % 2];
        sidebar.tree->setNeedsBuild();
        benchmark::DoNotOptimize(sidebar.tree->draw().size());
    }
}
BENCHMARK(searchKeystroke)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The folding the window does once in the background after it opens, on
// one thread.
void firstFold(benchmark::State& state) {
    const std::vector<Meeting> all = meetings(1000, 600);
    for (auto _ : state) {
        MeetingSearchIndex index{[](std::function<void()> work) { work(); }};
        index.prepare(all, calendar.locale());
    }
}
BENCHMARK(firstFold)->Unit(benchmark::kMillisecond);

// What the main thread spends handing the folding to the background.
void foldHandOver(benchmark::State& state) {
    const std::vector<Meeting> all = meetings(1000, 600);
    for (auto _ : state) {
        MeetingSearchIndex index{[](std::function<void()>) {}};
        index.prepare(all, calendar.locale());
    }
}
BENCHMARK(foldHandOver)->Unit(benchmark::kMillisecond);

// The whole window, the sidebar beside the today page, at its default size.
std::unique_ptr<kit::ViewTree> mainWindow(Sidebar& sidebar) {
    TodayPage page;
    page.date = now;
    page.cards = LiveToday::cards(sidebar.all, {}, now, calendar);
    auto tree = std::make_unique<kit::ViewTree>(
        [&sidebar, page] {
            return kit::View(kit::NavigationSplitView({.min = 240, .ideal = 288, .max = 360}, sidebar.view(),
                                                      kit::ScrollView(kit::View(page))));
        },
        sidebar.measurer, sidebar.queue);
    tree->setSize({1180, 780});
    return tree;
}

// The sidebar and the today page built, laid out and drawn for the first time.
void firstFrame(benchmark::State& state) {
    Sidebar sidebar(1000);
    for (auto _ : state) benchmark::DoNotOptimize(mainWindow(sidebar)->draw().size());
}
BENCHMARK(firstFrame)->Unit(benchmark::kMillisecond);

// One scroll step of the sidebar, at 10 and at 10,000 meetings (short
// conversations: only the rows count here).
void scrollSidebar(benchmark::State& state) {
    Sidebar sidebar(static_cast<int>(state.range(0)), 2);
    // Low enough that ten meetings overflow it too.
    sidebar.open(200);
    double direction = -40;
    int steps = 0;
    for (auto _ : state) {
        if (++steps % 20 == 0) direction = -direction;
        sidebar.tree->scroll({144, 100}, 0, direction);
        benchmark::DoNotOptimize(sidebar.tree->draw().size());
    }
}
BENCHMARK(scrollSidebar)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A screen reader's walk of the window's every element, each described: the
// sidebar with its day headers and rows and the today page, over 1,000
// meetings. Nothing of it is worked out while no reader asks.
void readerWalk(benchmark::State& state) {
    Sidebar sidebar(1000, 2);
    const std::unique_ptr<kit::ViewTree> tree = mainWindow(sidebar);
    tree->draw();
    const kit::AccessibilityTree reader = tree->accessibility();
    std::size_t elements = 0;
    for (auto _ : state) {
        std::vector<std::uint64_t> pending = reader.children();
        while (!pending.empty()) {
            const std::uint64_t id = pending.back();
            pending.pop_back();
            benchmark::DoNotOptimize(reader.describe(id));
            ++elements;
            for (std::uint64_t child : reader.children(id)) pending.push_back(child);
        }
    }
    state.counters["elements"] = benchmark::Counter(double(elements), benchmark::Counter::kAvgIterations);
}
BENCHMARK(readerWalk)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovira
