#pragma once

#include "ui/qt/qt_keywords.h"

#include <QFontMetricsF>
#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ui/kit/text_measurer.h"

namespace tovira::qt {

// Measures the kit's texts with the interface font's real metrics, at the
// reference resolution, so that a layout does not depend on the screen a
// window is on. Make it once the QApplication exists. Main thread only.
class QtTextMeasurer final : public kit::TextMeasurer {
public:
    QtTextMeasurer();

    kit::FontMetrics metrics(const kit::Font& font) const override;
    double width(std::string_view text, const kit::Font& font, bool monospacedDigits) const override;
    // Shaped as the painter sets a piece of text, so that a stretch written
    // right to left stands where it is drawn.
    std::vector<Extent> characterExtents(std::string_view text, const kit::Font& font, bool monospacedDigits,
                                         const std::vector<std::size_t>& offsets) const override;

private:
    struct Measured {
        QFontMetricsF metrics;
        double digitAdvance;
        // Read from the metrics once: each of QFontMetricsF's answers looks
        // the font engine up again, and layout asks for them thousands of
        // times a pass.
        kit::FontMetrics line;
    };
    const Measured& measured(const kit::Font& font) const;
    double measure(std::string_view text, const kit::Font& font, bool monospacedDigits) const;

    QImage reference_;
    mutable std::unordered_map<std::uint64_t, std::unique_ptr<Measured>> fonts_;
    // The font asked for last: layout asks for one font many times in a row.
    mutable std::optional<kit::Font> lastFont_;
    mutable const Measured* last_ = nullptr;
    // Widths already measured: layout asks for the same words again at
    // every width it tries, and shaping them anew costs far more.
    mutable std::unordered_map<std::uint64_t, double> widths_;
    // Extents already worked out: a selected text asks for them again at
    // every frame it is drawn in.
    mutable std::unordered_map<std::uint64_t, std::vector<Extent>> extents_;
};

}  // namespace tovira::qt
