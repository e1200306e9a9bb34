#pragma once

#include "ui/qt/qt_keywords.h"

#include <QImage>
#include <QRectF>

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/log.h"
#include "ui/kit/color.h"
#include "ui/kit/font.h"

class QPainter;
class QSvgRenderer;

namespace tovira::qt {

// The symbols of our icon set: one SVG per name in a folder, drawn in
// `currentColor` and tinted when drawn. A symbol with the layer groups
// "secondary" and "primary" takes a second colour for its secondary layer;
// in one colour, its primary layer is cut out of the secondary one. The
// stroke width follows the font's weight. Renders are kept for reuse. Main
// thread only.
class SymbolLibrary {
public:
    SymbolLibrary(std::filesystem::path folder, Logger logger);
    ~SymbolLibrary();
    SymbolLibrary(const SymbolLibrary&) = delete;
    SymbolLibrary& operator=(const SymbolLibrary&) = delete;

    // The names of every symbol in the folder, sorted.
    std::vector<std::string> names() const;
    bool contains(std::string_view name) const;

    // The symbol fitted into an image of `pixels`, centred, transparent
    // around it. A name without a readable file gives an empty image (and
    // one log line).
    QImage render(std::string_view name, QSize pixels, kit::Rgba primary, std::optional<kit::Rgba> secondary,
                  kit::Font::Weight weight = kit::Font::regular);
    // Draws the symbol into `rect` (in the painter's coordinates) at the
    // painter's resolution.
    void draw(QPainter& painter, const QRectF& rect, std::string_view name, kit::Rgba primary,
              std::optional<kit::Rgba> secondary, kit::Font::Weight weight = kit::Font::regular);

    // The stroke width a symbol's lines take at a weight, in its 24-unit box.
    static double strokeWidth(kit::Font::Weight weight);

private:
    struct Source;
    Source* source(std::string_view name, kit::Font::Weight weight);

    std::filesystem::path folder_;
    Logger logger_;
    std::unordered_map<std::string, std::unique_ptr<Source>> sources_;
    std::set<std::string, std::less<>> missing_;

    // Recently drawn renders, newest first.
    struct Cached {
        std::uint64_t key;
        QImage image;
    };
    std::list<Cached> renders_;
    std::unordered_map<std::uint64_t, std::list<Cached>::iterator> byKey_;
};

}  // namespace tovira::qt
