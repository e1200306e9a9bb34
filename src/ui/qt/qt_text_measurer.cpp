#include "ui/qt/qt_text_measurer.h"

#include <QString>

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

}  // namespace tovira::qt
