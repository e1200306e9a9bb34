/*
 * Answers the kit's questions about text size from Qt's font metrics and text layout, all set
 * against one 1 by 1 image. Each public call goes through a cache keyed by a hash of its inputs:
 * line metrics and digit advances by font, widths by text and font, character extents by text,
 * font and offsets. The font records are kept for the measurer's lifetime, while the width and
 * extent caches are emptied whole when they fill up. The caches change inside const methods
 * without a lock, so calls must not overlap.
 */
#include "ui/qt/qt_text_measurer.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <QTextLayout>

#include <algorithm>
#include <limits>

#include "ui/kit/key.h"
#include "ui/qt/interface_font.h"

namespace tovira::qt {

namespace {
constexpr std::size_t widthCacheLimit = 1 << 16;
constexpr std::size_t extentCacheLimit = 1 << 12;
constexpr double infinity = std::numeric_limits<double>::infinity();
}

QtTextMeasurer::QtTextMeasurer() : reference_(1, 1, QImage::Format_ARGB32_Premultiplied) {}

const QtTextMeasurer::Measured& QtTextMeasurer::measured(const kit::Font& font) const {
    // The pointer stays good between calls because each record is allocated on its own and none is
    // ever removed from fonts_, so the map may rehash freely.
    if (last_ && lastFont_ == font) return *last_;
    auto& slot = fonts_[kit::Key::of(font.size(), font.weight()).hash()];
    if (!slot) {
        QFontMetricsF metrics(interfaceFont(font), &reference_);
        const double digits = digitAdvance(metrics);
        const kit::FontMetrics line{metrics.ascent(), metrics.descent(), metrics.leading()};
        slot = std::make_unique<Measured>(Measured{metrics, digits, line});
    }
    lastFont_ = font;
    last_ = slot.get();
    return *slot;
}

kit::FontMetrics QtTextMeasurer::metrics(const kit::Font& font) const { return measured(font).line; }

double QtTextMeasurer::width(std::string_view text, const kit::Font& font, bool monospacedDigits) const {
    const std::uint64_t key = kit::Key::of(text, font.size(), font.weight(), monospacedDigits).hash();
    if (auto found = widths_.find(key); found != widths_.end()) return found->second;
    // Emptied before the insert, so the map never holds more than 65536 widths; words still in use
    // are simply measured again.
    if (widths_.size() >= widthCacheLimit) widths_.clear();
    return widths_[key] = measure(text, font, monospacedDigits);
}

double QtTextMeasurer::measure(std::string_view text, const kit::Font& font, bool monospacedDigits) const {
    const Measured& m = measured(font);
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (!monospacedDigits) return m.metrics.horizontalAdvance(string);
    double width = 0;
    // Digits count by number, not by shape: with a digit advance of 8, a segment of three digits
    // takes 24 whichever digits they are. The other segments are measured as ordinary text.
    for (const DigitSegment& segment : digitSegments(string)) {
        width += segment.isDigits ? m.digitAdvance * static_cast<double>(segment.text.size())
                                  : m.metrics.horizontalAdvance(segment.text);
    }
    return width;
}

std::vector<kit::TextMeasurer::Extent> QtTextMeasurer::characterExtents(std::string_view text, const kit::Font& font,
                                                                       bool monospacedDigits,
                                                                       const std::vector<std::size_t>& offsets) const {
    // The painter sets monospaced digits in cells of its own.
    if (monospacedDigits || offsets.size() < 2) return TextMeasurer::characterExtents(text, font, monospacedDigits, offsets);
    // The monospaced flag can stay out of this key, since that case has already returned. The
    // offsets must be in it: the same text cut elsewhere gives other extents.
    std::uint64_t key = kit::Key::of(text, font.size(), font.weight()).hash();
    for (std::size_t offset : offsets) key = kit::Key::mix(key, offset);
    if (auto found = extents_.find(key); found != extents_.end()) return found->second;
    if (extents_.size() >= extentCacheLimit) extents_.clear();

    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QTextLayout layout(string, interfaceFont(font), &reference_);
    // Absolute alignment keeps x counted from the left edge for right-to-left text too, which
    // would otherwise be set against the far end of the very wide line.
    layout.setTextOption(QTextOption(Qt::AlignLeft | Qt::AlignAbsolute));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    // The offsets in units of UTF-16, walking the text once.
    std::vector<int> units;
    units.reserve(offsets.size());
    std::size_t byte = 0;
    int unit = 0;
    for (std::size_t offset : offsets) {
        // Byte and unit carry over from one offset to the next, so the offsets must ascend; a
        // smaller one would get the position already reached.
        while (byte < offset && byte < text.size()) {
            const auto lead = static_cast<unsigned char>(text[byte]);
            // The lead byte tells the length of the sequence, and only four-byte ones need a
            // surrogate pair. For "aї😀" the byte offsets 0, 1, 3 and 7 become the units 0, 1, 2
            // and 4.
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            byte += length;
            unit += length == 4 ? 2 : 1;
        }
        units.push_back(std::min(unit, int(string.size())));
    }
    const bool leftToRightOnly = std::none_of(string.begin(), string.end(), [](QChar c) {
        const QChar::Direction d = c.direction();
        return d == QChar::DirR || d == QChar::DirAL || d == QChar::DirRLE || d == QChar::DirRLO || d == QChar::DirRLI;
    });
    std::vector<Extent> extents;
    extents.reserve(units.size() - 1);
    for (std::size_t i = 0; i + 1 < units.size(); ++i) {
        // With no right-to-left character or mark in the text, caret positions rise with the
        // offsets, so two of them bound a stretch and no glyphs need to be gathered.
        if (leftToRightOnly) {
            extents.push_back({line.cursorToX(units[i]), line.cursorToX(units[i + 1]), false});
            continue;
        }
        // Where a direction changes, a caret position stands at either end
        // of the run it starts; the glyphs drawn for the stretch do not.
        Extent extent{infinity, -infinity, false};
        for (const QGlyphRun& run : layout.glyphRuns(units[i], units[i + 1] - units[i])) {
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(glyphs);
            for (qsizetype g = 0; g < glyphs.size() && g < positions.size() && g < advances.size(); ++g) {
                extent.left = std::min(extent.left, positions[g].x());
                extent.right = std::max(extent.right, positions[g].x() + advances[g].x());
            }
            extent.rightToLeft = extent.rightToLeft || run.isRightToLeft();
        }
        // A stretch without glyphs becomes an empty extent at its caret, so no infinity reaches
        // the caller and there is still one extent for each pair of offsets.
        if (extent.left > extent.right) extent = {line.cursorToX(units[i]), line.cursorToX(units[i]), false};
        extents.push_back(extent);
    }
    return extents_[key] = extents;
}

}  // namespace tovira::qt
