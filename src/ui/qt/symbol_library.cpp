/*
 * Turns SVG files into tinted images and paints them at the device's own resolution. A draw works
 * out the size in device pixels and asks for a render, which takes the parsed file from one cache
 * and the finished image from another. Parsed files are kept per name and weight, because the
 * stroke width is written into the SVG text before it is parsed. Names that failed are remembered,
 * and finished images are dropped from the least recently used end.
 */
#include "ui/qt/symbol_library.h"

#include <QByteArray>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

#include "ui/kit/key.h"

namespace tovira::qt {

namespace {

constexpr std::size_t renderCacheLimit = 512;
const char* const primaryLayer = "primary";
const char* const secondaryLayer = "secondary";

QColor qcolor(kit::Rgba c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

// The file with the root's stroke width changed; the drawing rules put the
// width on the root alone, so every stroke follows it.
QByteArray withStrokeWidth(QByteArray svg, double width) {
    const qsizetype root = svg.indexOf("<svg");
    if (root < 0) return svg;
    const qsizetype end = svg.indexOf('>', root);
    const QByteArray attribute = "stroke-width=\"";
    const qsizetype at = svg.indexOf(attribute, root);
    // A match past the root tag's end belongs to some inner element, so the file is left as it is.
    if (at < 0 || (end >= 0 && at > end)) return svg;
    const qsizetype valueStart = at + attribute.size();
    const qsizetype valueEnd = svg.indexOf('"', valueStart);
    if (valueEnd < 0) return svg;
    // Four significant digits hold every width in use: at semibold, stroke-width="2" becomes
    // stroke-width="2.35".
    return svg.replace(valueStart, valueEnd - valueStart, QByteArray::number(width, 'g', 4));
}

// Tints what is drawn in `image` with `color`, keeping its coverage.
void tint(QImage& image, kit::Rgba color) {
    QPainter painter(&image);
    // SourceIn takes the new colour but scales it by the alpha already there: a half-covered edge
    // pixel stays half covered, and empty pixels stay empty.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), qcolor(color));
}

}  // namespace

struct SymbolLibrary::Source {
    QSvgRenderer renderer;
    bool layered = false;
};

SymbolLibrary::SymbolLibrary(std::filesystem::path folder, Logger logger)
    : folder_(std::move(folder)), logger_(std::move(logger)) {}

// Defined here because destroying the map of Source pointers needs the complete type, which the
// header only declares.
SymbolLibrary::~SymbolLibrary() = default;

double SymbolLibrary::strokeWidth(kit::Font::Weight weight) {
    switch (weight) {
    case kit::Font::light: return 1.6;
    case kit::Font::regular: return 2;
    case kit::Font::medium: return 2.2;
    case kit::Font::semibold: return 2.35;
    case kit::Font::bold: return 2.5;
    case kit::Font::heavy: return 2.6;
    }
    return 2;
}

std::vector<std::string> SymbolLibrary::names() const {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        if (entry.path().extension() == ".svg") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool SymbolLibrary::contains(std::string_view name) const {
    std::error_code error;
    // Tells only that the file exists; whether it parses shows when it is first rendered.
    return std::filesystem::is_regular_file(folder_ / (std::string(name) + ".svg"), error);
}

SymbolLibrary::Source* SymbolLibrary::source(std::string_view name, kit::Font::Weight weight) {
    const std::string key = std::string(name) + '/' + std::to_string(static_cast<int>(weight));
    if (auto found = sources_.find(key); found != sources_.end()) return found->second.get();
    // Failures are kept by name alone, so a name that failed at one weight is not tried at
    // another, nor logged again, for as long as the library lives.
    if (missing_.contains(name)) return nullptr;
    // Names come from views, not from outside; still, a name that could
    // leave the folder is not a symbol.
    if (name.empty() || name.find('/') != std::string_view::npos || name.front() == '.') {
        missing_.emplace(name);
        logger_.error("The symbol name \"%.*s\" is not a file name", static_cast<int>(name.size()), name.data());
        return nullptr;
    }
    QFile file(QString::fromStdString((folder_ / (std::string(name) + ".svg")).string()));
    auto source = std::make_unique<Source>();
    if (!file.open(QIODevice::ReadOnly) || !source->renderer.load(withStrokeWidth(file.readAll(), strokeWidth(weight)))) {
        missing_.emplace(name);
        logger_.error("The symbol \"%.*s\" has no readable file in %s", static_cast<int>(name.size()), name.data(),
                      folder_.c_str());
        return nullptr;
    }
    // Both groups are needed; a file with only one of them is drawn whole in the primary colour.
    source->layered = source->renderer.elementExists(primaryLayer) && source->renderer.elementExists(secondaryLayer);
    return (sources_[key] = std::move(source)).get();
}

QImage SymbolLibrary::render(std::string_view name, QSize pixels, kit::Rgba primary, std::optional<kit::Rgba> secondary,
                             kit::Font::Weight weight) {
    if (pixels.isEmpty()) return {};
    Source* symbol = source(name, weight);
    if (!symbol) return {};
    // The -1 stands for no second colour and keeps that case apart from a transparent black one,
    // whose components are all 0.
    const kit::Key key = kit::Key::of(name, pixels.width(), pixels.height(), primary.red, primary.green, primary.blue,
                                      primary.alpha, secondary ? secondary->red : -1.0, secondary ? secondary->green : -1.0,
                                      secondary ? secondary->blue : -1.0, secondary ? secondary->alpha : -1.0, weight);
    if (auto found = byKey_.find(key.hash()); found != byKey_.end()) {
        // Splicing moves the entry to the front without invalidating its iterator, so byKey_ needs
        // no update.
        renders_.splice(renders_.begin(), renders_, found->second);
        return found->second->image;
    }

    QSvgRenderer& renderer = symbol->renderer;
    const QRectF box = renderer.viewBoxF().isEmpty() ? QRectF(0, 0, 24, 24) : renderer.viewBoxF();
    // The smaller ratio fits the whole box: 24 by 24 into 48 by 24 pixels gives a scale of 1 and a
    // target starting at x 12, y 0.
    const double scale = std::min(pixels.width() / box.width(), pixels.height() / box.height());
    const QRectF target((pixels.width() - box.width() * scale) / 2, (pixels.height() - box.height() * scale) / 2,
                        box.width() * scale, box.height() * scale);
    // Rendering a single element stretches it over the rectangle given, so each layer needs its
    // own bounds mapped into the target to keep its place and size.
    auto layer = [&](const char* id) {
        const QRectF b = renderer.boundsOnElement(id);
        return QRectF(target.x() + (b.x() - box.x()) * scale, target.y() + (b.y() - box.y()) * scale, b.width() * scale,
                      b.height() * scale);
    };
    auto blank = [&] {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    };

    QImage image = blank();
    if (!symbol->layered) {
        {
            // The inner scope ends this painter before tint opens its own, as an image takes one
            // painter at a time.
            QPainter painter(&image);
            renderer.render(&painter, target);
        }
        tint(image, primary);
    } else if (!secondary) {
        QPainter painter(&image);
        renderer.render(&painter, secondaryLayer, layer(secondaryLayer));
        // From here on only the primary layer's coverage counts: where it is drawn, it takes away
        // what the secondary layer left.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        renderer.render(&painter, primaryLayer, layer(primaryLayer));
        painter.end();
        tint(image, primary);
    } else {
        {
            QPainter painter(&image);
            renderer.render(&painter, secondaryLayer, layer(secondaryLayer));
        }
        tint(image, *secondary);
        // The primary layer gets an image of its own, since tinting it in place would recolour the
        // secondary layer too.
        QImage top = blank();
        {
            QPainter painter(&top);
            renderer.render(&painter, primaryLayer, layer(primaryLayer));
        }
        tint(top, primary);
        QPainter painter(&image);
        painter.drawImage(0, 0, top);
    }

    renders_.push_front({key.hash(), image});
    byKey_[key.hash()] = renders_.begin();
    if (renders_.size() > renderCacheLimit) {
        // The index entry goes first, because its key is read from the list node that is about to
        // be removed.
        byKey_.erase(renders_.back().key);
        renders_.pop_back();
    }
    return image;
}

void SymbolLibrary::draw(QPainter& painter, const QRectF& rect, std::string_view name, kit::Rgba primary,
                         std::optional<kit::Rgba> secondary, kit::Font::Weight weight) {
    if (rect.isEmpty()) return;
    // The painter's scale on the device: its pixel ratio and any scaling of
    // the views being drawn.
    const QTransform device = painter.deviceTransform();
    // The determinant is the factor by which areas grow, so its root is the scale of a length: a
    // plain doubling has determinant 4 and gives 2. Rotation leaves it alone, and mirroring only
    // turns its sign.
    const double scale = std::sqrt(std::abs(device.determinant()));
    // The 0.01 absorbs rounding noise: a width that comes out as 20.000001 stays 20 pixels instead
    // of becoming 21. Very small rectangles still get one pixel.
    const QSize pixels(std::max(1, int(std::ceil(rect.width() * scale - 0.01))),
                       std::max(1, int(std::ceil(rect.height() * scale - 0.01))));
    QImage image = render(name, pixels, primary, secondary, weight);
    if (image.isNull()) return;
    // Under rotation or shear there is no upright pixel rectangle to align with, so the painter
    // maps and resamples the image itself.
    if (device.type() > QTransform::TxScale) {
        painter.drawImage(rect, image);
        return;
    }
    // Placed on whole device pixels, so the render is not resampled.
    const QRectF onDevice = device.mapRect(rect);
    const QPointF centre = onDevice.center();
    // Rounds the corner rather than the centre: 24 pixels centred at 20.5 would start at 8.5 and
    // are moved to 9.
    const QPointF corner(std::round(centre.x() - pixels.width() / 2.0), std::round(centre.y() - pixels.height() / 2.0));
    painter.save();
    painter.resetTransform();
    // Even a reset painter still maps to the device: by its pixel ratio, and
    // for a widget inside a window by the widget's place in the window.
    painter.drawImage(painter.deviceTransform().inverted().mapRect(QRectF(corner, QSizeF(pixels))), image);
    painter.restore();
}

}  // namespace tovira::qt
