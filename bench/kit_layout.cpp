// A frame of the view kit: laying out a tree and turning it into a drawing
// list. Goals: a tree of 2,000 elements under 2 ms a frame, and a lazy list
// scrolled whose cost does not grow with its number of rows.

#include <benchmark/benchmark.h>

#include <string>

#include "base/clock.h"
#include "base/main_queue.h"
#include "ui/kit/fixed_width_text_measurer.h"
#include "ui/kit/kit.h"

namespace tovira::kit {
namespace {

const Color card = Color::dynamic(Color::hex(0xFFFFFF), Color::hex(0x27272C));
const Color ink = Color::dynamic(Color::hex(0x17171A), Color::hex(0xF5F4EF));

// A row of the kind the sidebar and the today page draw: 20 elements.
View row(int i) {
    return HStack({.spacing = 8},
                  {Circle().fill(Color::hex(0xFF6B73)).frame(7, 7),
                   VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                          {Text("Зустріч " + std::to_string(i) + " · планування релізу").font(Font::system(13, Font::semibold)).lineLimit(1),
                           Text("Сьогодні, 10:" + std::to_string(10 + i % 50)).font(Font::system(12)).foreground(ink.opacity(0.6))}),
                   Spacer(), Text(std::to_string(i % 60) + ":0" + std::to_string(i % 10)).monospacedDigit(),
                   Image("bookmark.fill")})
        .padding(EdgeInsets{7, 12, 7, 12})
        .background(RoundedRectangle(10).fill(card))
        .shadow(Color::gray(0.09).opacity(0.06), 1, 0, 1);
}

View page(int rows) {
    std::vector<View> children;
    for (int i = 0; i < rows; ++i) children.push_back(row(i));
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 4}, std::move(children)).padding(20);
}

struct Window {
    ManualClock clock;
    ManualMainQueue queue{clock};
    FixedWidthTextMeasurer measurer{0.55};
    ViewTree tree;

    explicit Window(std::function<View()> root) : tree(std::move(root), measurer, queue) {
        tree.setSize({1180, 780});
        tree.draw();
    }
};

// Every frame lays the whole tree out again (the width changes by a point)
// and draws it.
void layoutAndDrawTree(benchmark::State& state) {
    Window window([] { return page(154); });
    double width = 1180;
    for (auto _ : state) {
        width = width == 1180 ? 1181 : 1180;
        window.tree.setSize({width, 780});
        benchmark::DoNotOptimize(window.tree.draw().size());
    }
    state.counters["elements"] = static_cast<double>(window.tree.stats().builtElements);
    state.counters["commands"] = static_cast<double>(window.tree.draw().size());
}
BENCHMARK(layoutAndDrawTree)->Unit(benchmark::kMicrosecond);

// A frame of an animation elsewhere: the tree as laid out is drawn again.
void drawTree(benchmark::State& state) {
    Window window([] { return page(154); });
    for (auto _ : state) benchmark::DoNotOptimize(window.tree.draw().size());
}
BENCHMARK(drawTree)->Unit(benchmark::kMicrosecond);

// A change of state: the tree is built anew, laid out and drawn.
void buildLayoutAndDrawTree(benchmark::State& state) {
    Window window([] { return page(154); });
    for (auto _ : state) {
        window.tree.setNeedsBuild();
        benchmark::DoNotOptimize(window.tree.draw().size());
    }
}
BENCHMARK(buildLayoutAndDrawTree)->Unit(benchmark::kMicrosecond);

// A lazy list of `rows` rows scrolled by 13 points a frame.
void scrollLazyList(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    Window window([rows] {
        return ScrollView(LazyVStack({.alignment = HorizontalAlignment::leading, .spacing = 2}, rows,
                                     [](std::size_t i) { return Key(static_cast<std::int64_t>(i)); },
                                     [](std::size_t i) { return row(static_cast<int>(i)); }));
    });
    double moved = 0;
    for (auto _ : state) {
        if (!window.tree.scroll({500, 400}, 0, 13)) window.tree.scroll({500, 400}, 0, -moved);
        moved += 13;
        benchmark::DoNotOptimize(window.tree.draw().size());
    }
    state.counters["placed"] = static_cast<double>(window.tree.stats().placedElements);
}
BENCHMARK(scrollLazyList)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovira::kit
