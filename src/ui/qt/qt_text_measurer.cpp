#include "ui/qt/qt_text_measurer.h"

#include <QString>
#include <QTextLayout>

#include "ui/kit/key.h"
#include "ui/qt/interface_font.h"

namespace tovira::qt {

namespace {
constexpr std::size_t widthCacheLimit = 1 << 16;
}

QtTextMeasurer::QtTextMeasurer() : reference_(1, 1, QImage::Format_ARGB32_Premultiplied) {}

const QtTextMeasurer::Measured& QtTextMeasurer::measured(const kit::Font& font) const {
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
    if (widths_.size() >= widthCacheLimit) widths_.clear();
    return widths_[key] = measure(text, font, monospacedDigits);
}

double QtTextMeasurer::measure(std::string_view text, const kit::Font& font, bool monospacedDigits) const {
    const Measured& m = measured(font);
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (!monospacedDigits) return m.metrics.horizontalAdvance(string);
    double width = 0;
    for (const DigitSegment& segment : digitSegments(string)) {
        width += segment.isDigits ? m.digitAdvance * static_cast<double>(segment.text.size())
                                  : m.metrics.horizontalAdvance(segment.text);
    }
    return width;
}

std::vector<double> QtTextMeasurer::caretPositions(std::string_view text, const kit::Font& font,
                                                   bool monospacedDigits, const std::vector<std::size_t>& offsets) const {
    // The painter sets monospaced digits in cells of its own.
    if (monospacedDigits) return TextMeasurer::caretPositions(text, font, monospacedDigits, offsets);
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QTextLayout layout(string, interfaceFont(font), &reference_);
    layout.setTextOption(QTextOption(Qt::AlignLeft | Qt::AlignAbsolute));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    std::vector<double> positions;
    positions.reserve(offsets.size());
    // From bytes of UTF-8 to units of UTF-16, walking the text once.
    std::size_t byte = 0;
    int unit = 0;
    for (std::size_t offset : offsets) {
        if (offset < byte) {
            byte = 0;
            unit = 0;
        }
        while (byte < offset && byte < text.size()) {
            const auto lead = static_cast<unsigned char>(text[byte]);
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            byte += length;
            unit += length == 4 ? 2 : 1;
        }
        positions.push_back(line.cursorToX(std::min(unit, int(string.size()))));
    }
    return positions;
}

}  // namespace tovira::qt
