#pragma once

#include <filesystem>

#include "base/log.h"
#include "base/main_queue.h"
#include "ui/qt/drawing_painter.h"
#include "ui/qt/qt_text_measurer.h"
#include "ui/qt/symbol_library.h"

namespace tovira::qt {

// What every window of the application lays out and draws with, made once
// for the run: the main queue, the text measurer over the interface font,
// the symbols and the painter with its caches. Made once the QApplication
// exists (fonts made before it are not the application's). Main thread only.
struct HostResources {
    HostResources(MainQueue& queue, std::filesystem::path symbolFolder, Logger logger)
        : queue(queue), symbols(std::move(symbolFolder), std::move(logger)), painter(symbols) {}
    HostResources(const HostResources&) = delete;
    HostResources& operator=(const HostResources&) = delete;

    MainQueue& queue;
    QtTextMeasurer measurer;
    SymbolLibrary symbols;
    DrawingPainter painter;
};

}  // namespace tovira::qt
