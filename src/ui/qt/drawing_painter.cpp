#include "ui/qt/drawing_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRawFont>

#include <algorithm>
#include <cmath>

#include "ui/kit/key.h"
#include "ui/qt/alpha_blur.h"
#include "ui/qt/drawing_fingerprint.h"
#include "ui/qt/interface_font.h"
#include "ui/qt/painter_path.h"

namespace tovira::qt {

namespace {

using kit::DrawCommand;

// The largest picture of kept content, in device pixels: a wide card at two
// pixels a point.
constexpr double keptContentPixels = 4096.0 * 512;
namespace draw = kit::draw;

QColor qcolor(kit::Rgba c) {
    return QColor::fromRgbF(float(std::clamp(c.red, 0.0, 1.0)), float(std::clamp(c.green, 0.0, 1.0)),
                            float(std::clamp(c.blue, 0.0, 1.0)), float(std::clamp(c.alpha, 0.0, 1.0)));
}

QTransform qtransform(const kit::Transform& t) { return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty); }

QRectF qrect(const kit::Rect& r) { return QRectF(r.minX(), r.minY(), r.width(), r.height()); }

QBrush brush(const kit::ResolvedPaint& paint) {
    if (paint.kind != kit::ResolvedPaint::Kind::linearGradient) return QBrush(qcolor(paint.color));
    QLinearGradient gradient(paint.start.x, paint.start.y, paint.end.x, paint.end.y);
    for (const auto& stop : paint.stops) gradient.setColorAt(std::clamp(stop.location, 0.0, 1.0), qcolor(stop.color));
    return QBrush(gradient);
}

QPen pen(const kit::ResolvedPaint& paint, const kit::StrokeStyle& style) {
    QPen pen(brush(paint), style.lineWidth);
    switch (style.lineCap) {
    case kit::LineCap::butt: pen.setCapStyle(Qt::FlatCap); break;
    case kit::LineCap::round: pen.setCapStyle(Qt::RoundCap); break;
    case kit::LineCap::square: pen.setCapStyle(Qt::SquareCap); break;
    }
    switch (style.lineJoin) {
    case kit::LineJoin::miter: pen.setJoinStyle(Qt::SvgMiterJoin); break;
    case kit::LineJoin::round: pen.setJoinStyle(Qt::RoundJoin); break;
    case kit::LineJoin::bevel: pen.setJoinStyle(Qt::BevelJoin); break;
    }
    pen.setMiterLimit(style.miterLimit);
    if (!style.dash.empty() && style.lineWidth > 0) {
        // Qt counts dashes in line widths, in pairs of dash and gap.
        QList<qreal> pattern;
        for (double d : style.dash) pattern.append(std::max(d, 0.0) / style.lineWidth);
        if (pattern.size() % 2 != 0) pattern.append(pattern);
        pen.setDashPattern(pattern);
        pen.setDashOffset(style.dashPhase / style.lineWidth);
    }
    return pen;
}

bool opens(const DrawCommand& c) {
    return std::holds_alternative<draw::GroupBegin>(c) || std::holds_alternative<draw::ClipBegin>(c);
}

bool isPrimitive(const DrawCommand& c) {
    return std::holds_alternative<draw::Fill>(c) || std::holds_alternative<draw::Stroke>(c) ||
           std::holds_alternative<draw::Text>(c) || std::holds_alternative<draw::Image>(c);
}

// How far a stroke's paint reaches beyond its path: half its width, more
// where a mitred join makes a point.
double strokeReach(const kit::draw::Stroke& stroke) {
    const double half = stroke.style.lineWidth / 2;
    using Kind = kit::Path::Element::Kind;
    bool smooth = true, square = true;
    for (const auto& e : stroke.path.elements()) {
        smooth = smooth && (e.kind == Kind::ellipse || (e.kind == Kind::roundedRect && e.radiusX > 0 && e.radiusY > 0));
        square = square && (e.kind == Kind::rect || e.kind == Kind::roundedRect || e.kind == Kind::ellipse);
    }
    if (smooth || stroke.style.lineJoin != kit::LineJoin::miter) return half;
    if (square) return half * 1.42;
    return half * std::max(1.0, stroke.style.miterLimit);
}

// What a shadow of this blur adds around the content it shadows.
double shadowReach(const kit::ResolvedShadow& s) { return 1.5 * std::max(0.0, s.radius) + 1; }

double deviceScale(const QTransform& t) { return std::sqrt(std::abs(t.determinant())); }

// How many columns a stretchable picture repeats.
constexpr int repeatedColumns = 512;

// How a picture of a rectangle, or a rounded one, can be narrower than the
// shape: by `stretch` whole pixels (none when negative), its columns from
// `repeatFrom` on standing for those left out.
struct Narrowing {
    int stretch = -1;
    int repeatFrom = 0;
};

// For `shape` `width` pixels wide, placed `left` pixels into its picture,
// stroked `lineWidth` wide (0 for a fill), each pixel of the picture then
// taking in `reach` columns on either side (a blur's).
Narrowing narrowing(const kit::Path::Element& shape, double left, double width, double radiusX, double radiusY,
                    double lineWidth, int reach) {
    using Kind = kit::Path::Element::Kind;
    if (shape.kind != Kind::rect && shape.kind != Kind::roundedRect) return {};
    // Columns this far inside either end cross only the straight top and
    // bottom edges (a continuous corner reaches about 1.53 radii along
    // them), so they are alike.
    const double corner = (shape.kind == Kind::roundedRect ? 1.6 * std::max(radiusX, radiusY) : 0) + lineWidth + 2;
    const int from = int(std::ceil(left + corner)) + reach;
    const int alikeEnd = int(std::floor(left + width - corner)) - reach;
    return {alikeEnd - from - repeatedColumns, from};
}

}  // namespace

template <class Value>
Value* DrawingPainter::Cache<Value>::find(std::uint64_t key) {
    auto found = index.find(key);
    if (found == index.end()) return nullptr;
    entries.splice(entries.begin(), entries, found->second);
    return &found->second->second;
}

template <class Value>
Value& DrawingPainter::Cache<Value>::insert(std::uint64_t key, Value value) {
    if (auto found = index.find(key); found != index.end()) {
        bytes -= sizeOf(found->second->second);
        entries.erase(found->second);
        index.erase(found);
    }
    bytes += sizeOf(value);
    entries.emplace_front(key, std::move(value));
    index[key] = entries.begin();
    // The newest entry stays even when it alone is over the budget.
    while (entries.size() > 1 && (entries.size() > limit || (byteLimit > 0 && bytes > byteLimit))) {
        bytes -= sizeOf(entries.back().second);
        index.erase(entries.back().first);
        entries.pop_back();
    }
    return entries.front().second;
}

// One replay of a list: which begin command each end closes, and the bounds
// of what groups hold.
class DrawingPainter::Replay {
public:
    Replay(DrawingPainter& owner, QPainter& painter, const std::vector<DrawCommand>& commands)
        : owner_(owner), painter_(&painter), commands_(commands), ends_(commands.size(), commands.size()),
          bounds_(commands.size()), dpi_(painter.device() ? painter.device()->logicalDpiY() : referenceDpi) {
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const DrawCommand& c = commands[i];
            if (opens(c)) {
                open.push_back(i);
            } else if ((std::holds_alternative<draw::GroupEnd>(c) || std::holds_alternative<draw::ClipEnd>(c)) &&
                       !open.empty()) {
                ends_[open.back()] = i;
                open.pop_back();
            }
        }
    }

    void run(const QRectF& visibleDevice) {
        visible_ = visibleDevice;
        range(0, commands_.size());
    }

private:
    void range(std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end;) {
            const DrawCommand& c = commands_[i];
            if (std::holds_alternative<draw::GroupBegin>(c)) {
                group(i);
                i = ends_[i] + 1;
            } else if (std::holds_alternative<draw::ClipBegin>(c)) {
                clip(i);
                i = ends_[i] + 1;
            } else {
                if (isPrimitive(c)) primitive(c);
                ++i;
            }
        }
    }

    void group(std::size_t at) {
        const auto& g = std::get<draw::GroupBegin>(commands_[at]);
        const std::size_t begin = at + 1, end = ends_[at];
        if (g.opacity <= 0) return;
        QPainter& p = *painter_;
        p.save();
        if (!g.transform.isIdentity()) p.setTransform(qtransform(g.transform), true);
        if (!g.shadow && g.opacity >= 1) {
            range(begin, end);
        } else if (!g.shadow && end - begin == 1 && isPrimitive(commands_[begin])) {
            // One shape cannot overlap itself: translucency applies to it directly.
            p.setOpacity(p.opacity() * g.opacity);
            range(begin, end);
        } else if (g.shadow && g.opacity >= 1 && shadowOfShape(begin, end, *g.shadow)) {
            if (!drawKeptContent(begin, end)) range(begin, end);
        } else {
            composite(begin, end, g.opacity, g.shadow);
        }
        p.restore();
    }

    void clip(std::size_t at) {
        const auto& c = std::get<draw::ClipBegin>(commands_[at]);
        const std::size_t begin = at + 1, end = ends_[at];
        if (c.path.isEmpty()) return;
        QPainter& p = *painter_;
        const QTransform device = p.deviceTransform();
        const auto& elements = c.path.elements();
        if (elements.size() == 1 && elements[0].kind == kit::Path::Element::Kind::rect &&
            device.type() <= QTransform::TxScale) {
            p.save();
            p.setClipRect(qrect(elements[0].rect), Qt::IntersectClip);
            range(begin, end);
            p.restore();
            return;
        }
        // A curved clip: the content is drawn in a layer and masked, so the
        // clip's edge is antialiased.
        const QPainterPath path = toPainterPath(c.path);
        const QRectF content = bounds(begin, end).intersected(path.boundingRect());
        const QRect rect = device.mapRect(content).toAlignedRect().intersected(visible_.toAlignedRect());
        if (rect.isEmpty()) return;
        QImage image = layer(begin, end, rect, device);
        QImage mask(rect.size(), QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            QPainter m(&mask);
            m.setRenderHint(QPainter::Antialiasing);
            m.setTransform(device * QTransform::fromTranslate(-rect.x(), -rect.y()));
            m.fillPath(path, Qt::black);
        }
        {
            QPainter m(&image);
            m.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            m.drawImage(0, 0, mask);
        }
        drawOnDevice(image, rect.topLeft());
    }

    // Draws [begin, end) into a layer, then shadows it and makes it translucent.
    void composite(std::size_t begin, std::size_t end, double opacity, const std::optional<kit::ResolvedShadow>& shadow) {
        QPainter& p = *painter_;
        const QTransform device = p.deviceTransform();
        const QRectF content = bounds(begin, end);
        if (content.isEmpty()) return;
        QRectF reach = visible_;
        QPointF offset;
        double sigma = 0;
        if (shadow) {
            const double scale = deviceScale(device);
            sigma = shadow->radius / 2 * scale;
            offset = device.map(QPointF(shadow->x, shadow->y)) - device.map(QPointF(0, 0));
            const double extra = blurMargin(sigma) + std::abs(offset.x()) + std::abs(offset.y());
            reach.adjust(-extra, -extra, extra, extra);
        }
        const QRect rect = device.mapRect(content).toAlignedRect().intersected(reach.toAlignedRect());
        if (rect.isEmpty()) return;
        const QImage image = layer(begin, end, rect, device);
        p.save();
        p.setOpacity(p.opacity() * opacity);
        if (shadow && shadow->color.alpha > 0) {
            const QImage blurred = blurredShadow(image, sigma, shadow->color);
            const int margin = blurMargin(sigma);
            drawOnDevice(blurred, QPointF(rect.topLeft()) + offset - QPointF(margin, margin));
        }
        drawOnDevice(image, rect.topLeft());
        p.restore();
    }

    // The shadow of a group that is one filled shape, or an opaque filled
    // shape with everything else inside it: the shape's blurred outline,
    // kept between frames, stands for the whole group's.
    bool shadowOfShape(std::size_t begin, std::size_t end, const kit::ResolvedShadow& shadow) {
        if (begin >= end) return false;
        const auto* fill = std::get_if<draw::Fill>(&commands_[begin]);
        if (!fill || fill->paint.kind != kit::ResolvedPaint::Kind::color || fill->path.elements().size() != 1) return false;
        const kit::Path::Element& shape = fill->path.elements()[0];
        using Kind = kit::Path::Element::Kind;
        if (shape.kind != Kind::rect && shape.kind != Kind::roundedRect && shape.kind != Kind::ellipse) return false;
        const double alpha = fill->paint.color.alpha;
        const QRectF rect = qrect(shape.rect);
        if (end - begin > 1) {
            if (alpha < 1) return false;
            const QRectF rest = bounds(begin + 1, end);
            if (!rest.isNull() && !rect.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rest)) return false;
        }
        const QTransform device = painter_->deviceTransform();
        if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0) return false;
        const QRectF onDevice = device.mapRect(rect);
        const double sigma = shadow.radius / 2 * std::sqrt(device.m11() * device.m22());
        const QPointF offset(shadow.x * device.m11(), shadow.y * device.m22());
        kit::Rgba color = shadow.color;
        color.alpha *= alpha;
        if (color.alpha <= 0) return true;
        const int margin = blurMargin(sigma);
        const QRectF drawn(onDevice.topLeft() + offset - QPointF(margin, margin),
                           onDevice.size() + QSizeF(2 * margin + 1, 2 * margin + 1));
        if (!drawn.intersects(visible_)) return true;
        QSize stretch;
        const Stretchable& shadowPicture = owner_.shapeShadow(shape, onDevice.size(), shape.radiusX * device.m11(),
                                                              shape.radiusY * device.m22(), sigma, color, stretch);
        const QPointF corner = onDevice.topLeft() + offset - QPointF(margin, margin);
        const QPoint placed(int(std::round(corner.x())), int(std::round(corner.y())));
        // An opaque shape hides the shadow beneath its inside: only the ring
        // around it is drawn (most of a wide card's pixels).
        QRect hidden;
        if (alpha >= 1) {
            const double radius = shape.kind == Kind::rect ? 0
                                  : shape.kind == Kind::ellipse
                                      ? std::min(onDevice.width(), onDevice.height()) * 0.3
                                      : std::max(shape.radiusX * device.m11(), shape.radiusY * device.m22()) * 1.6;
            const QRectF inside = onDevice.adjusted(radius + 1, radius + 1, -radius - 1, -radius - 1);
            if (inside.width() > 0 && inside.height() > 0) {
                hidden = QRect(QPoint(int(std::ceil(inside.left())), int(std::ceil(inside.top()))),
                               QPoint(int(std::floor(inside.right())) - 1, int(std::floor(inside.bottom())) - 1))
                             .translated(-placed);
            }
        }
        drawOnDevice(shadowPicture, stretch, placed, hidden);
        return true;
    }

    // Content laid on an opaque shape (a card: its fill, border and texts)
    // drawn from a picture kept between frames: its pixels depend on nothing
    // beneath the shape, and text, which Qt blends pixel by pixel, costs
    // far more to draw than a picture. A picture is made the second time
    // the same content is drawn at the same place within a device pixel,
    // so that content that changes every frame is not drawn twice over.
    // False where the content is drawn directly.
    bool drawKeptContent(std::size_t begin, std::size_t end) {
        QPainter& p = *painter_;
        if (end - begin < 2 || p.opacity() < 1 || p.compositionMode() != QPainter::CompositionMode_SourceOver) {
            return false;
        }
        const QTransform device = p.deviceTransform();
        if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0) return false;
        const QRectF onDevice = device.mapRect(bounds(begin, end));
        if (!onDevice.intersects(visible_)) return true;
        const QRect rect = onDevice.toAlignedRect().adjusted(-1, -1, 1, 1);
        if (double(rect.width()) * double(rect.height()) > keptContentPixels) return false;
        const kit::Point origin = std::get<draw::Fill>(commands_[begin]).path.elements()[0].rect.origin;
        const std::optional<std::uint64_t> content = drawingFingerprint(commands_, begin, end, origin);
        if (!content) return false;
        // Where the origin falls within the picture's first pixel decides
        // how every edge and glyph is rasterized.
        const QPointF at = device.map(QPointF(origin.x, origin.y)) - QPointF(rect.topLeft());
        const std::uint64_t key = kit::Key::mix(
            *content, kit::Key::of(device.m11(), device.m22(), at.x(), at.y(), rect.width(), rect.height(), dpi_).hash());
        if (const QImage* kept = owner_.contents_.find(key)) {
            drawOnDevice(*kept, rect.topLeft());
            return true;
        }
        if (!owner_.contentsSeen_.find(key)) {
            owner_.contentsSeen_.insert(key, true);
            return false;
        }
        const QImage& kept = owner_.contents_.insert(key, layer(begin, end, rect, device));
        drawOnDevice(kept, rect.topLeft());
        return true;
    }

    // Draws [begin, end) as the painter would, into an image covering `rect`
    // of the device.
    QImage layer(std::size_t begin, std::size_t end, const QRect& rect, const QTransform& device) {
        QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        painter.setTransform(device * QTransform::fromTranslate(-rect.x(), -rect.y()));
        QPainter* outer = std::exchange(painter_, &painter);
        const QRectF outerVisible = std::exchange(visible_, QRectF(0, 0, rect.width(), rect.height()));
        range(begin, end);
        painter_ = outer;
        visible_ = outerVisible;
        return image;
    }

    // Draws an image of device pixels with its corner at `corner` of the
    // device, leaving out the part `hidden` (in the image's pixels).
    void drawOnDevice(const QImage& image, QPointF corner, QRect hidden = {}) {
        drawOnDevice(Stretchable{image}, QSize(), corner, hidden);
    }

    // Draws `picture` `stretch` pixels wider and taller than it is, `hidden`
    // given in the pixels of the larger picture.
    void drawOnDevice(const Stretchable& picture, QSize stretch, QPointF corner, QRect hidden = {}) {
        QPainter& p = *painter_;
        const QImage& image = picture.image;
        const int wider = picture.repeatWidth > 0 ? std::max(stretch.width(), 0) : 0;
        const int taller = picture.repeatHeight > 0 ? std::max(stretch.height(), 0) : 0;
        p.save();
        p.resetTransform();
        // Even a reset painter still maps to the device: by its pixel ratio,
        // and for a widget inside a window by the widget's place in it.
        const QTransform fromDevice = p.deviceTransform().inverted();
        // The pixels [source] of the image, drawn at `at` of the larger picture.
        auto blit = [&](const QRect& source, QPoint at) {
            if (source.isEmpty()) return;
            p.drawImage(fromDevice.mapRect(QRectF(corner + QPointF(at), QSizeF(source.size()))), image, QRectF(source));
        };
        // Along one axis, [from, to) of the larger picture as stretches of
        // the image: `each(start in the image, count, start in the picture)`.
        auto split = [](int from, int to, int repeatFrom, int repeatLength, int extra, const auto& each) {
            if (extra == 0) {
                if (from < to) each(from, to - from, from);
                return;
            }
            const int repeatEnd = repeatFrom + repeatLength + extra;
            auto plain = [&](int start, int end, int shift) {
                start = std::max(start, from);
                end = std::min(end, to);
                if (start < end) each(start - shift, end - start, start);
            };
            plain(from, repeatFrom, 0);
            for (int x = std::max(from, repeatFrom), end = std::min(to, repeatEnd); x < end;) {
                const int offset = (x - repeatFrom) % repeatLength;
                const int count = std::min(repeatLength - offset, end - x);
                each(repeatFrom + offset, count, x);
                x += count;
            }
            plain(repeatEnd, to, extra);
        };
        // Only what the device shows is drawn: the rows of a tall picture
        // past the window's edges are many.
        const QRect shown = visible_.translated(-corner).toAlignedRect().adjusted(-1, -1, 1, 1);
        auto part = [&](QRect drawn) {
            drawn = drawn.intersected(shown);
            if (drawn.isEmpty()) return;
            split(drawn.top(), drawn.top() + drawn.height(), picture.repeatFromY, picture.repeatHeight, taller,
                  [&](int sourceY, int rows, int y) {
                      split(drawn.left(), drawn.left() + drawn.width(), picture.repeatFrom, picture.repeatWidth, wider,
                            [&](int sourceX, int columns, int x) { blit(QRect(sourceX, sourceY, columns, rows), QPoint(x, y)); });
                  });
        };
        const QRect whole(0, 0, image.width() + wider, image.height() + taller);
        hidden = hidden.intersected(whole);
        if (hidden.isEmpty()) {
            part(whole);
        } else {
            part(QRect(0, 0, whole.width(), hidden.top()));
            part(QRect(0, hidden.bottom() + 1, whole.width(), whole.height() - hidden.bottom() - 1));
            part(QRect(0, hidden.top(), hidden.left(), hidden.height()));
            part(QRect(hidden.right() + 1, hidden.top(), whole.width() - hidden.right() - 1, hidden.height()));
        }
        p.restore();
    }

    // A rounded rectangle or an ellipse in one colour, filled (no width) or
    // outlined, drawn from a picture of it kept between frames: Qt lays
    // translucent curves down slowly, pictures fast. False for any other
    // shape or paint, or a rotated drawing.
    bool drawKeptShape(const kit::Path& path, const kit::ResolvedPaint& paint, std::optional<double> lineWidth, bool plain) {
        using Kind = kit::Path::Element::Kind;
        const auto& elements = path.elements();
        if (!plain || elements.size() != 1 || paint.kind != kit::ResolvedPaint::Kind::color) return false;
        const kit::Path::Element& shape = elements[0];
        if (shape.kind != Kind::rect && shape.kind != Kind::roundedRect && shape.kind != Kind::ellipse) return false;
        QPainter& p = *painter_;
        const QTransform device = p.deviceTransform();
        if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0) return false;
        const QRectF onDevice = device.mapRect(qrect(shape.rect));
        const double width = lineWidth ? *lineWidth * std::sqrt(device.m11() * device.m22()) : 0;
        // Pictures of wide rings are kept; a large filled shape is drawn anew.
        if (!lineWidth && onDevice.width() * onDevice.height() > 512 * 512) return false;
        const KeptShape& kept = owner_.keptShape(shape, onDevice, shape.radiusX * device.m11(), shape.radiusY * device.m22(),
                                                 width, paint.color);
        QRect hidden;
        if (lineWidth) {
            // A ring's inside is empty: only the band along it is drawn.
            const double inset = std::max(shape.radiusX * device.m11(), shape.radiusY * device.m22()) * 1.6 + width + 2;
            const QRectF inside = onDevice.adjusted(inset, inset, -inset, -inset);
            if (shape.kind != Kind::ellipse && inside.width() > 0 && inside.height() > 0) {
                hidden = inside.toAlignedRect().adjusted(1, 1, -1, -1).translated(-kept.corner);
            }
        }
        drawOnDevice(kept.picture, QSize(kept.stretch, 0), kept.corner, hidden);
        return true;
    }

    bool isVisible(const QRectF& bounds) const {
        return painter_->deviceTransform().mapRect(bounds).intersects(visible_);
    }

    void primitive(const DrawCommand& command) {
        QPainter& p = *painter_;
        if (const auto* fill = std::get_if<draw::Fill>(&command)) {
            const auto& elements = fill->path.elements();
            if (elements.empty() || !isVisible(qrect(fill->path.bounds()))) return;
            using Kind = kit::Path::Element::Kind;
            const QBrush b = brush(fill->paint);
            if (elements.size() == 1 && elements[0].kind == Kind::rect) {
                p.fillRect(qrect(elements[0].rect), b);
                return;
            }
            const bool translucent = fill->paint.color.alpha * p.opacity() < 1;
            if (translucent && drawKeptShape(fill->path, fill->paint, std::nullopt, true)) return;
            QPainterPath path = toPainterPath(fill->path);
            path.setFillRule(fill->rule == kit::FillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
            p.fillPath(path, b);
        } else if (const auto* stroke = std::get_if<draw::Stroke>(&command)) {
            if (stroke->path.isEmpty() || stroke->style.lineWidth <= 0) return;
            if (!isVisible(primitiveBounds(command))) return;
            if (!drawKeptShape(stroke->path, stroke->paint, stroke->style.lineWidth, stroke->style.dash.empty())) {
                p.strokePath(toPainterPath(stroke->path), pen(stroke->paint, stroke->style));
            }
        } else if (const auto* text = std::get_if<draw::Text>(&command)) {
            const double size = text->font.size();
            if (text->text.empty() ||
                !isVisible(QRectF(text->origin.x - size, text->origin.y - 1.5 * size, text->width + 2 * size, 2.5 * size))) {
                return;
            }
            const PreparedText& prepared = owner_.prepared(*text, dpi_);
            const QColor color = qcolor(text->color);
            p.setPen(color);
            p.setFont(prepared.font);
            for (const PreparedText::Piece& piece : prepared.pieces) {
                if (piece.digits.isEmpty()) {
                    p.drawStaticText(QPointF(text->origin.x + piece.x, text->origin.y - prepared.ascent), piece.text);
                } else {
                    p.drawGlyphRun(QPointF(text->origin.x + piece.x, text->origin.y), piece.digits);
                }
            }
            if (text->strikethrough) {
                p.fillRect(QRectF(text->origin.x, text->origin.y - prepared.strikeOut - prepared.lineWidth / 2, text->width,
                                  prepared.lineWidth),
                           qcolor(*text->strikethrough));
            }
        } else if (const auto* image = std::get_if<draw::Image>(&command)) {
            const QRectF rect = qrect(image->rect);
            if (rect.isEmpty() || !isVisible(rect)) return;
            if (!image->isFile) {
                owner_.symbols_.draw(p, rect, image->name, image->color, image->secondary, image->font.weight());
                return;
            }
            const QIcon& icon = owner_.fileIcon(image->name);
            const double scale = deviceScale(p.deviceTransform());
            const QPixmap pixmap = icon.pixmap(rect.size().toSize().expandedTo(QSize(1, 1)), scale);
            if (!pixmap.isNull()) p.drawPixmap(rect, pixmap, QRectF(pixmap.rect()));
        }
    }

    QRectF primitiveBounds(const DrawCommand& c) const {
        if (const auto* fill = std::get_if<draw::Fill>(&c)) return fill->path.isEmpty() ? QRectF() : qrect(fill->path.bounds());
        if (const auto* stroke = std::get_if<draw::Stroke>(&c)) {
            if (stroke->path.isEmpty()) return {};
            const double reach = strokeReach(*stroke);
            return qrect(stroke->path.bounds()).adjusted(-reach, -reach, reach, reach);
        }
        if (const auto* text = std::get_if<draw::Text>(&c)) {
            const double size = text->font.size();
            return QRectF(text->origin.x - 0.25 * size, text->origin.y - 1.25 * size, text->width + 0.5 * size, 1.75 * size);
        }
        if (const auto* image = std::get_if<draw::Image>(&c)) return qrect(image->rect);
        return {};
    }

    // What [begin, end) draws on, in the coordinates its commands are in.
    QRectF bounds(std::size_t begin, std::size_t end) {
        // The content of a group or clip is remembered by its begin command.
        const bool remembered = begin > 0 && opens(commands_[begin - 1]) && ends_[begin - 1] == end;
        if (remembered && bounds_[begin - 1]) return *bounds_[begin - 1];
        QRectF united;
        auto add = [&united](const QRectF& r) {
            if (r.isNull()) return;
            united = united.isNull() ? r : united.united(r);
        };
        for (std::size_t i = begin; i < end;) {
            const DrawCommand& c = commands_[i];
            if (const auto* g = std::get_if<draw::GroupBegin>(&c)) {
                QRectF inner = bounds(i + 1, ends_[i]);
                if (!inner.isNull()) {
                    if (g->shadow) {
                        const double reach = shadowReach(*g->shadow);
                        inner = inner.united(inner.translated(g->shadow->x, g->shadow->y).adjusted(-reach, -reach, reach, reach));
                    }
                    if (!g->transform.isIdentity()) inner = qtransform(g->transform).mapRect(inner);
                }
                add(inner);
                i = ends_[i] + 1;
            } else if (const auto* clip = std::get_if<draw::ClipBegin>(&c)) {
                if (!clip->path.isEmpty()) add(bounds(i + 1, ends_[i]).intersected(qrect(clip->path.bounds())));
                i = ends_[i] + 1;
            } else {
                add(primitiveBounds(c));
                ++i;
            }
        }
        if (remembered) bounds_[begin - 1] = united;
        return united;
    }

    DrawingPainter& owner_;
    QPainter* painter_;
    const std::vector<DrawCommand>& commands_;
    std::vector<std::size_t> ends_;
    std::vector<std::optional<QRectF>> bounds_;
    QRectF visible_;
    // The target's resolution: text drawn into a layer is set for the
    // device the layer lands on.
    double dpi_;
};

DrawingPainter::DrawingPainter(SymbolLibrary& symbols) : symbols_(symbols) {}

DrawingPainter::~DrawingPainter() = default;

void DrawingPainter::paint(QPainter& painter, const kit::DrawingList& list, std::optional<QRectF> visible) {
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    const QTransform device = painter.deviceTransform();
    QRectF onDevice;
    if (visible) {
        onDevice = device.mapRect(*visible);
    } else if (QPaintDevice* target = painter.device()) {
        // An image's (or pixmap's) size is already in device pixels; a
        // widget's is in points.
        const bool inPixels = target->devType() == QInternal::Image || target->devType() == QInternal::Pixmap;
        // A widget inside a window is drawn at its place in the window's
        // pixels, which the painter's device transform includes.
        onDevice = inPixels ? QRectF(0, 0, target->width(), target->height())
                            : device.mapRect(QRectF(0, 0, target->width(), target->height()));
    }
    Replay(*this, painter, list.commands).run(onDevice);
    painter.restore();
}

const DrawingPainter::PreparedText& DrawingPainter::prepared(const kit::draw::Text& text, double dpi) {
    const kit::Key key = kit::Key::of(text.text, text.font.size(), text.font.weight(), text.tracking,
                                      text.monospacedDigits, dpi);
    if (PreparedText* found = texts_.find(key.hash())) return *found;
    PreparedText prepared;
    prepared.font = interfaceFont(text.font, dpi);
    const QFontMetricsF plain(prepared.font);
    if (text.tracking != 0) prepared.font.setLetterSpacing(QFont::AbsoluteSpacing, text.tracking);
    const QFontMetricsF tracked(prepared.font);
    prepared.ascent = plain.ascent();
    prepared.strikeOut = plain.strikeOutPos();
    prepared.lineWidth = std::max(1.0, plain.lineWidth());
    auto piece = [&](const QString& s, double x) {
        PreparedText::Piece piece;
        piece.text = QStaticText(s);
        piece.text.setTextFormat(Qt::PlainText);
        piece.text.prepare(QTransform(), prepared.font);
        piece.x = x;
        prepared.pieces.push_back(std::move(piece));
    };
    const QString string = QString::fromStdString(text.text);
    if (!text.monospacedDigits) {
        piece(string, 0);
    } else {
        const double cell = digitAdvance(plain);
        const QRawFont raw = QRawFont::fromFont(interfaceFont(text.font, dpi));
        double x = 0;
        for (const DigitSegment& segment : digitSegments(string)) {
            const QList<quint32> glyphs = segment.isDigits && raw.isValid() ? raw.glyphIndexesForString(segment.text)
                                                                            : QList<quint32>();
            const bool drawable = !glyphs.isEmpty() && !glyphs.contains(0);
            if (!segment.isDigits || !drawable) {
                piece(segment.text, x);
                x += segment.isDigits ? (cell + text.tracking) * double(segment.text.size())
                                      : tracked.horizontalAdvance(segment.text);
                continue;
            }
            QList<QPointF> positions;
            for (const QChar digit : segment.text) {
                positions.append(QPointF(double(positions.size()) * (cell + text.tracking) +
                                             (cell - plain.horizontalAdvance(digit)) / 2,
                                         0));
            }
            PreparedText::Piece digits;
            digits.digits.setRawFont(raw);
            digits.digits.setGlyphIndexes(glyphs);
            digits.digits.setPositions(positions);
            digits.x = x;
            prepared.pieces.push_back(std::move(digits));
            x += (cell + text.tracking) * double(segment.text.size());
        }
    }
    return texts_.insert(key.hash(), std::move(prepared));
}

const DrawingPainter::Stretchable& DrawingPainter::shapeShadow(const kit::Path::Element& shape, QSizeF size,
                                                               double radiusX, double radiusY, double sigma,
                                                               kit::Rgba color, QSize& stretch) {
    const int margin = blurMargin(sigma);
    Narrowing narrow, lower;
    if (const std::optional<int> reach = blurReach(sigma)) {
        narrow = narrowing(shape, 0, size.width(), radiusX, radiusY, 0, *reach);
        lower = narrowing(shape, 0, size.height(), radiusX, radiusY, 0, *reach);
    }
    stretch = QSize(std::max(narrow.stretch, 0), std::max(lower.stretch, 0));
    const double width = size.width() - stretch.width();
    // A long list's card changes its height at every step of a scroll, as
    // rows come into view and are measured: a low picture is kept for each
    // quarter of a pixel its bottom edge falls on, not made anew each time.
    const double height = lower.stretch >= 0 ? std::round((size.height() - stretch.height()) * 4) / 4
                                             : size.height() - stretch.height();
    const kit::Key key = kit::Key::of(shape.kind, shape.style, width, height, radiusX, radiusY, sigma, color.red,
                                      color.green, color.blue, color.alpha);
    if (Stretchable* found = shadows_.find(key.hash())) return *found;
    QImage outline(QSize(int(std::ceil(width)), int(std::ceil(height))).expandedTo(QSize(1, 1)),
                   QImage::Format_ARGB32_Premultiplied);
    outline.fill(Qt::transparent);
    {
        QPainter painter(&outline);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::Path::Element placed = shape;
        placed.rect = {{0, 0}, {width, height}};
        placed.radiusX = radiusX;
        placed.radiusY = radiusY;
        kit::Path path;
        switch (shape.kind) {
        case kit::Path::Element::Kind::ellipse: path.addEllipse(placed.rect); break;
        case kit::Path::Element::Kind::roundedRect: path.addRoundedRect(placed.rect, radiusX, radiusY, shape.style); break;
        default: path.addRect(placed.rect); break;
        }
        painter.fillPath(toPainterPath(path), Qt::black);
    }
    Stretchable shadow{blurredShadow(outline, sigma, color)};
    if (narrow.stretch >= 0) {
        shadow.repeatFrom = narrow.repeatFrom + margin;
        shadow.repeatWidth = repeatedColumns;
    }
    if (lower.stretch >= 0) {
        shadow.repeatFromY = lower.repeatFrom + margin;
        shadow.repeatHeight = repeatedColumns;
    }
    return shadows_.insert(key.hash(), std::move(shadow));
}

const DrawingPainter::KeptShape& DrawingPainter::keptShape(const kit::Path::Element& shape, QRectF onDevice,
                                                         double radiusX, double radiusY, double lineWidth,
                                                         kit::Rgba color) {
    // Placed on whole pixels with its fraction, in quarters, drawn into the picture.
    const double pad = lineWidth / 2 + 1;
    const QPointF origin(std::floor(onDevice.left() - pad), std::floor(onDevice.top() - pad));
    const QPointF fraction(std::round((onDevice.left() - origin.x()) * 4) / 4, std::round((onDevice.top() - origin.y()) * 4) / 4);
    const Narrowing narrow = narrowing(shape, fraction.x(), onDevice.width(), radiusX, radiusY, lineWidth, 0);
    const int stretch = std::max(narrow.stretch, 0);
    const double width = onDevice.width() - stretch;
    const kit::Key key = kit::Key::of(shape.kind, shape.style, width, onDevice.height(), radiusX, radiusY, lineWidth,
                                      fraction.x(), fraction.y(), color.red, color.green, color.blue, color.alpha);
    if (KeptShape* found = shapes_.find(key.hash())) {
        found->corner = origin.toPoint();
        found->stretch = stretch;
        return *found;
    }
    KeptShape kept;
    QImage& image = kept.picture.image;
    image = QImage(QSize(int(std::ceil(fraction.x() + width + pad)) + 1,
                         int(std::ceil(fraction.y() + onDevice.height() + pad)) + 1),
                   QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    kept.corner = origin.toPoint();
    kept.stretch = stretch;
    if (narrow.stretch >= 0) {
        kept.picture.repeatFrom = narrow.repeatFrom;
        kept.picture.repeatWidth = repeatedColumns;
    }
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::Path path;
        const kit::Rect placed{{fraction.x(), fraction.y()}, {width, onDevice.height()}};
        switch (shape.kind) {
        case kit::Path::Element::Kind::ellipse: path.addEllipse(placed); break;
        case kit::Path::Element::Kind::roundedRect: path.addRoundedRect(placed, radiusX, radiusY, shape.style); break;
        default: path.addRect(placed); break;
        }
        // Drawn opaque (quickly), then given the colour's own alpha.
        const QColor opaque = qcolor({color.red, color.green, color.blue, 1});
        if (lineWidth > 0) {
            QPen pen(opaque, lineWidth);
            pen.setJoinStyle(Qt::SvgMiterJoin);
            painter.strokePath(toPainterPath(path), pen);
        } else {
            painter.fillPath(toPainterPath(path), opaque);
        }
        if (color.alpha < 1) {
            painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            painter.fillRect(image.rect(), QColor(0, 0, 0, int(std::lround(std::clamp(color.alpha, 0.0, 1.0) * 255))));
        }
    }
    return shapes_.insert(key.hash(), std::move(kept));
}

const QIcon& DrawingPainter::fileIcon(const std::string& path) {
    const kit::Key key(path);
    if (QIcon* found = icons_.find(key.hash())) return *found;
    // A desktop entry names its icon by a file or by a name in the icon theme.
    const QString name = QString::fromStdString(path);
    return icons_.insert(key.hash(), name.startsWith(QLatin1Char('/')) ? QIcon(name) : QIcon::fromTheme(name));
}

}  // namespace tovira::qt
