// The meeting page's hot paths over a long meeting (600 lines, about an
// hour, and 2,500 lines, about three hours): its first frame once the
// player is ready, the first frame of the conversation tab, one scroll step
// of the conversation (whose cost should not grow with its length), a drag
// selecting across a line of it, and a seek by a click on the player bar's
// lanes, each with the frame drawn after it (goal: under 8 ms a frame). The
// scroll and the drag are also measured as the window has them: laid out
// with the interface font's metrics and painted by the Qt host.

#include "ui/qt/qt_keywords.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "build_settings.h"
#include "platform/fake/fake_audio_player.h"
#include "records/meeting.h"
#include "ui/kit/fixed_width_text_measurer.h"
#include "ui/kit/kit.h"
#include "ui/meeting/meeting_page.h"
#include "ui/qt/host_resources.h"

namespace tovira {
namespace {

const char* const sentences[] = {
    "Давайте обговоримо бюджет на наступний квартал і строки релізу.",
    "Я думаю, що нам варто спершу закрити питання з тестуванням, а потім уже планувати запуск.",
    "Так, згоден.",
    "Команда дизайну надішле макети до п'ятниці, і ми зможемо оцінити обсяг робіт точніше.",
};

Meeting longMeeting(int lines) {
    Meeting meeting = Meeting::create("Планування релізу", Date(1'800'000'000));
    meeting.stage = ProcessingStage::ready;
    double at = 0;
    for (int i = 0; i < lines; ++i) {
        const double length = 2.0 + (i % 5);
        meeting.segments.push_back(TranscriptSegment{.id = i + 1,
                                                     .start = at,
                                                     .end = at + length,
                                                     .text = sentences[i % 4],
                                                     .speaker = i % 3 == 0 ? "others" : "me"});
        at += length + 0.5;
    }
    meeting.duration = at;
    MeetingSummary summary;
    summary.overview = "Узгодили план робіт до релізу, відповідальних і строки.";
    summary.overviewPoints = std::vector<SummaryPoint>{};
    for (int i = 0; i < 4; ++i) {
        summary.overviewPoints->push_back({.id = Uuid::random(), .text = "Головна думка номер " + std::to_string(i + 1),
                                           .sourceSegmentIDs = {i * 10 + 1}});
        summary.decisions.push_back({.id = Uuid::random(), .text = "Рішення про реліз " + std::to_string(i + 1),
                                     .sourceSegmentIDs = {i * 20 + 2}});
        summary.actions.push_back({.id = Uuid::random(), .text = "Надіслати кошторис команді " + std::to_string(i + 1),
                                   .sourceSegmentIDs = {i * 30 + 3}});
    }
    summary.questions = {{.id = Uuid::random(), .text = "Чи встигнемо до березня?"}};
    summary.textRevision = meeting.textRevision;
    meeting.summary = summary;
    return meeting;
}

QGuiApplication& application() {
    static std::unique_ptr<QGuiApplication> app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "bench_meeting_page";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
    return *app;
}

// A page in a view tree of its own, with a player whose engine is ready at
// once; measured by a fixed-width measurer, or `painted` by the Qt host
// into a window's backing image.
struct Page {
    ManualClock clock{Date(1'800'000'000)};
    ManualMainQueue queue{clock};
    kit::FixedWidthTextMeasurer fixedWidth{0.55};
    std::unique_ptr<qt::HostResources> host;
    QImage backing;
    std::filesystem::path folder;
    Meeting meeting;
    FakeAudioPlayer* engine = nullptr;
    std::unique_ptr<kit::ViewTree> tree;

    explicit Page(int lines, bool painted = false)
        : folder(std::filesystem::temp_directory_path() / ("tovira-bench-page-" + std::to_string(::getpid()))),
          meeting(longMeeting(lines)) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "me.caf") << "x";
        if (painted) {
            application();
            host = std::make_unique<qt::HostResources>(queue, std::string(buildSettings::resourceDirectory) + "/icons",
                                                       Logger(nullptr, "bench"));
            backing = QImage(892, 780, QImage::Format_ARGB32_Premultiplied);
        }
    }
    ~Page() {
        tree.reset();
        std::filesystem::remove_all(folder);
    }

    void open() {
        tree = std::make_unique<kit::ViewTree>(
            [this] {
                return kit::View(MeetingDetail{.meeting = meeting, .folder = folder, .makeAudioPlayer = [this] {
                                                   auto owned = std::make_unique<FakeAudioPlayer>();
                                                   engine = owned.get();
                                                   return owned;
                                               }});
            },
            host ? static_cast<const kit::TextMeasurer&>(host->measurer) : fixedWidth, queue);
        tree->setSize({892, 780});
        tree->draw();
        engine->completeLoad(meeting.duration);
        queue.drain();
        frame();
    }
    void showConversation() {
        tree->find(kit::Query::text("Розмова · " + std::to_string(meeting.segments.size())))->press();
        queue.drain();
        frame();
    }
    // The frame: drawn, and painted when the page is.
    std::size_t frame() {
        const kit::DrawingList& list = tree->draw();
        if (host) {
            QPainter painter(&backing);
            host->painter.paint(painter, list);
        }
        return list.size();
    }
};

void firstFrame(benchmark::State& state) {
    Page page(static_cast<int>(state.range(0)));
    for (auto _ : state) page.open();
}
BENCHMARK(firstFrame)->Arg(600)->Arg(2500)->Unit(benchmark::kMillisecond);

void conversationFirstFrame(benchmark::State& state) {
    Page page(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        page.open();
        state.ResumeTiming();
        page.showConversation();
    }
}
BENCHMARK(conversationFirstFrame)->Arg(600)->Arg(2500)->Unit(benchmark::kMillisecond);

void scrollConversation(benchmark::State& state) {
    Page page(static_cast<int>(state.range(0)), state.range(1) != 0);
    page.open();
    page.showConversation();
    double direction = 60;
    int steps = 0;
    for (auto _ : state) {
        if (++steps % 40 == 0) direction = -direction;
        page.tree->scroll({446, 400}, 0, direction);
        benchmark::DoNotOptimize(page.frame());
    }
}
BENCHMARK(scrollConversation)->Args({600, 0})->Args({2500, 0})->Args({2500, 1})->Unit(benchmark::kMicrosecond);

// A drag that selects across a conversation line: the pointer moves between
// two places on it with the frame drawn after each move (and painted, with
// the second argument), the selection's highlight and its text in the
// selected colour included.
void selectConversationLine(benchmark::State& state) {
    Page page(static_cast<int>(state.range(0)), state.range(1) != 0);
    page.open();
    page.showConversation();
    const kit::Rect line = page.tree->find(kit::Query::text(sentences[1]))->frame();
    page.tree->pointerDown({line.minX() + 1, line.minY() + 5});
    int i = 0;
    for (auto _ : state) {
        const double fraction = (i++ % 2) ? 0.5 : 0.9;
        page.tree->pointerMove({line.minX() + line.width() * fraction, line.maxY() - 5});
        benchmark::DoNotOptimize(page.frame());
    }
    page.tree->pointerUp({line.maxX(), line.maxY() - 5});
    state.counters["selected"] = static_cast<double>(page.tree->selectedText().value_or("").size());
}
BENCHMARK(selectConversationLine)
    ->Args({600, 0})
    ->Args({2500, 0})
    ->Args({600, 1})
    ->Args({2500, 1})
    ->Unit(benchmark::kMicrosecond);

// The same frames without a selection, to set the drag's against: the
// pointer moves over the same places with no button held.
void hoverConversationLine(benchmark::State& state) {
    Page page(static_cast<int>(state.range(0)), state.range(1) != 0);
    page.open();
    page.showConversation();
    const kit::Rect line = page.tree->find(kit::Query::text(sentences[1]))->frame();
    int i = 0;
    for (auto _ : state) {
        const double fraction = (i++ % 2) ? 0.5 : 0.9;
        page.tree->pointerMove({line.minX() + line.width() * fraction, line.maxY() - 5});
        benchmark::DoNotOptimize(page.frame());
    }
}
BENCHMARK(hoverConversationLine)->Args({2500, 0})->Args({2500, 1})->Unit(benchmark::kMicrosecond);

// A click on the lanes at alternating places; the bar, the played bars and
// the conversation's current line follow.
void seekByLanes(benchmark::State& state) {
    Page page(static_cast<int>(state.range(0)));
    page.open();
    if (state.range(1)) page.showConversation();
    const kit::Rect lanes = page.tree->find(kit::Query::identifier("lanes"))->frame();
    int i = 0;
    for (auto _ : state) {
        const double fraction = (i++ % 2) ? 0.3 : 0.7;
        page.tree->click({lanes.minX() + lanes.width() * fraction, lanes.midY()});
        page.queue.drain();
        benchmark::DoNotOptimize(page.tree->draw().size());
    }
    state.counters["seeks"] = static_cast<double>(page.engine->seeks().size());
}
BENCHMARK(seekByLanes)->Args({600, 0})->Args({600, 1})->Args({2500, 0})->Args({2500, 1})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovira
