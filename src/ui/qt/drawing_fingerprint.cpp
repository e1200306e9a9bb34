/*
 * Reduces a stretch of drawing commands to one 64-bit number, from which the painter builds the
 * key of a picture it keeps. drawingFingerprint walks the commands and feeds their fields to a
 * Fingerprint, which folds them into a running hash and takes points relative to the origin. The
 * painter looks pictures up by key alone, so a field that changes pixels but does not go in here
 * would bring back an outdated picture.
 */
#include "ui/qt/drawing_fingerprint.h"

#include "ui/kit/key.h"

namespace tovira::qt {

namespace {

namespace draw = kit::draw;
using kit::Key;

class Fingerprint {
public:
    explicit Fingerprint(kit::Point origin) : origin_(origin) {}

    template <class... Parts>
    void add(const Parts&... parts) {
        hash_ = Key::mix(hash_, Key::of(parts...).hash());
    }
    // With the origin at (20, 40), the point (30, 50) goes in as (10, 10), and so does (110, 210)
    // with the origin at (100, 200). Sizes, radii and shadow offsets are lengths and go in
    // unshifted.
    void add(kit::Point p) { add(p.x - origin_.x, p.y - origin_.y); }
    void add(const kit::Rect& r) {
        add(r.origin);
        add(r.width(), r.height());
    }
    void add(kit::Rgba c) { add(c.red, c.green, c.blue, c.alpha); }
    void add(const kit::Path& path) {
        // The count goes in ahead of the elements, so that where the path ends is part of the
        // hash.
        add(path.elements().size());
        using Kind = kit::Path::Element::Kind;
        for (const auto& e : path.elements()) {
            add(e.kind);
            switch (e.kind) {
            case Kind::cubic:
                add(e.control1);
                add(e.control2);
                add(e.to);
                break;
            case Kind::move:
            case Kind::line: add(e.to); break;
            case Kind::close: break;
            case Kind::rect:
            case Kind::roundedRect:
            case Kind::ellipse:
                add(e.rect);
                add(e.radiusX, e.radiusY, e.style);
                break;
            }
        }
    }
    void add(const kit::ResolvedPaint& paint) {
        add(paint.kind, paint.material);
        add(paint.color);
        // For other kinds the gradient's points and stops are skipped, so values left in them
        // cannot tell equal paints apart.
        if (paint.kind != kit::ResolvedPaint::Kind::linearGradient) return;
        add(paint.start);
        add(paint.end);
        for (const auto& stop : paint.stops) {
            add(stop.location);
            add(stop.color);
        }
    }
    void add(const kit::Font& font) { add(font.size(), font.weight()); }

    std::uint64_t value() const { return hash_; }

private:
    kit::Point origin_;
    std::uint64_t hash_ = 0x6a09e667f3bcc908ULL;
};

}  // namespace

std::optional<std::uint64_t> drawingFingerprint(const std::vector<kit::DrawCommand>& commands, std::size_t begin,
                                                std::size_t end, kit::Point origin) {
    Fingerprint f(origin);
    // An end past the list stops at the last command; an empty stretch gives the starting hash,
    // not none.
    for (std::size_t i = begin; i < end && i < commands.size(); ++i) {
        const kit::DrawCommand& command = commands[i];
        // The index tells the types of command apart. It is all that goes in for those closing a
        // group or clip, which is how the nesting counts.
        f.add(command.index());
        if (const auto* g = std::get_if<draw::GroupBegin>(&command)) {
            // A transform maps window points; it would have to be moved with
            // the origin to mean the same.
            if (!g->transform.isIdentity()) return std::nullopt;
            f.add(g->opacity, g->shadow.has_value());
            if (g->shadow) {
                f.add(g->shadow->color);
                f.add(g->shadow->radius, g->shadow->x, g->shadow->y);
            }
        } else if (const auto* clip = std::get_if<draw::ClipBegin>(&command)) {
            f.add(clip->path);
        } else if (const auto* fill = std::get_if<draw::Fill>(&command)) {
            f.add(fill->path);
            f.add(fill->paint);
            f.add(fill->rule);
        } else if (const auto* stroke = std::get_if<draw::Stroke>(&command)) {
            f.add(stroke->path);
            f.add(stroke->paint);
            const kit::StrokeStyle& s = stroke->style;
            f.add(s.lineWidth, s.lineCap, s.lineJoin, s.miterLimit, s.dashPhase, s.dash.size());
            for (double d : s.dash) f.add(d);
        } else if (const auto* text = std::get_if<draw::Text>(&command)) {
            f.add(text->text);
            f.add(text->font);
            f.add(text->color);
            f.add(text->origin);
            f.add(text->width, text->tracking, text->monospacedDigits, text->strikethrough.has_value());
            if (text->strikethrough) f.add(*text->strikethrough);
        } else if (const auto* image = std::get_if<draw::Image>(&command)) {
            f.add(image->name);
            f.add(image->rect);
            f.add(image->color);
            f.add(image->secondary.has_value(), image->isFile);
            if (image->secondary) f.add(*image->secondary);
            f.add(image->font);
        }
    }
    return f.value();
}

}  // namespace tovira::qt
