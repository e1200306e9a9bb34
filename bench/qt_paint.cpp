// A frame of a window painted by the Qt host: the view tree laid out with the
// interface font's metrics and its drawing list painted with QPainter into
// the window's backing image, at one and two pixels a point. Goal: a window
// of 2,000 elements under 4 ms a frame, layout and painting together.

#include "ui/qt/qt_keywords.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "build_settings.h"
#include "ui/kit/kit.h"
#include "ui/qt/host_resources.h"

namespace tovira::qt {
namespace {

using namespace kit;

const Color paper = Color::dynamic(Color::hex(0xF7F6F2), Color::hex(0x17171A));
const Color card = Color::dynamic(Color::hex(0xFFFFFF), Color::hex(0x27272C));
const Color ink = Color::dynamic(Color::hex(0x17171A), Color::hex(0xF5F4EF));
const Color soft = Color::dynamic(Color::hex(0xFFF0C9), Color::hex(0x4B4024));
const Color hairline = Color::dynamic(Color::hex(0x17171A, 0.12), Color::hex(0xFFFFFF, 0.14));

// A line of a meeting's conversation, as the meeting page draws it: its
// time, the speaker and a wrapped text on a card with a border and a
// shadow; every third line carries a bookmark chip. About 13 elements.
View line(int i) {
    const bool marked = i % 3 == 0;
    View speaker = HStack({.spacing = 6},
                          {Circle().fill(i % 2 ? Color::hex(0xFFC83D) : ink).frame(6, 6),
                           Text(i % 2 ? "Співрозмовники" : "Я").font(Font::system(12, Font::semibold))});
    View chip = marked ? HStack({.spacing = 4}, {Image("bookmark.fill").font(Font::system(11)),
                                                 Text("Рішення").font(Font::system(11, Font::medium))})
                             .padding(EdgeInsets{2, 8, 2, 8})
                             .background(Capsule().fill(soft))
                       : View();
    return HStack({.alignment = VerticalAlignment::firstTextBaseline, .spacing = 12},
                  {Text(std::to_string(i / 60) + ":" + (i % 60 < 10 ? "0" : "") + std::to_string(i % 60))
                       .font(Font::system(12))
                       .monospacedDigit()
                       .foreground(ink.opacity(0.6)),
                   VStack({.alignment = HorizontalAlignment::leading, .spacing = 4},
                          {speaker, Text("Домовилися перенести реліз на наступний четвер, щоб встигнути з перевіркою " +
                                         std::to_string(i) + " змін.")
                                        .font(Font::system(13))
                                        .lineLimit(2),
                           chip})})
        .padding(12)
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(RoundedRectangle(12).fill(card))
        .overlay(RoundedRectangle(12).strokeBorder(hairline, 1))
        .shadow(Color::black().opacity(0.05), 2, 0, 1);
}

View page(int lines) {
    std::vector<View> children;
    for (int i = 0; i < lines; ++i) children.push_back(line(i));
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6}, std::move(children))
        .padding(24)
        .frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
        .background(paper);
}

QGuiApplication& application() {
    static std::unique_ptr<QGuiApplication> app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "bench_qt_paint";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
    return *app;
}

// Enough lines for about 2,000 elements.
constexpr int lines = 117;

struct Window {
    ManualClock clock;
    ManualMainQueue queue{clock};
    HostResources host{queue, std::string(buildSettings::resourceDirectory) + "/icons", Logger(nullptr, "bench")};
    ViewTree tree;
    QImage backing;

    Window(double ratio, ColorScheme scheme)
        : tree([] { return page(lines); }, host.measurer, queue, environment(scheme)),
          backing(int(1180 * ratio), int(780 * ratio), QImage::Format_ARGB32_Premultiplied) {
        backing.setDevicePixelRatio(ratio);
        tree.setSize({1180, 780});
        paint();
    }
    static EnvironmentValues environment(ColorScheme scheme) {
        EnvironmentValues values;
        values.colorScheme = scheme;
        return values;
    }
    void paint() {
        QPainter painter(&backing);
        host.painter.paint(painter, tree.draw());
    }
};

// Every frame lays the whole tree out again (the width changes by a point)
// and paints it.
void layoutAndPaint(benchmark::State& state) {
    application();
    Window window(static_cast<double>(state.range(0)), ColorScheme::light);
    double width = 1180;
    for (auto _ : state) {
        width = width == 1180 ? 1181 : 1180;
        window.tree.setSize({width, 780});
        window.paint();
    }
    state.counters["elements"] = static_cast<double>(window.tree.stats().builtElements);
    state.counters["commands"] = static_cast<double>(window.tree.draw().size());
}
BENCHMARK(layoutAndPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A window being resized: every frame at a width not seen before, so that
// nothing laid out or drawn for an earlier frame is the same.
void resizeAndPaint(benchmark::State& state) {
    application();
    Window window(static_cast<double>(state.range(0)), ColorScheme::light);
    int frame = 0;
    for (auto _ : state) {
        window.tree.setSize({900 + (frame++ % 600) * 0.5, 780});
        window.paint();
    }
}
BENCHMARK(resizeAndPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A frame of an animation elsewhere: the tree as laid out is painted again.
void paintOnly(benchmark::State& state) {
    application();
    Window window(static_cast<double>(state.range(0)), ColorScheme::light);
    for (auto _ : state) window.paint();
}
BENCHMARK(paintOnly)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A change of state: built anew, laid out and painted; in the dark look,
// whose colours are resolved as they are drawn.
void buildLayoutAndPaint(benchmark::State& state) {
    application();
    Window window(1, ColorScheme::dark);
    for (auto _ : state) {
        window.tree.setNeedsBuild();
        window.paint();
    }
}
BENCHMARK(buildLayoutAndPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovira::qt
