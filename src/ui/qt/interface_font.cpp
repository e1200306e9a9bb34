/*
 * Builds the interface font for a device's resolution and splits text so that digits can be laid
 * out in cells of equal width. The segments say which stretches are digits, and the digit advance,
 * measured with the chosen font's metrics, gives the cell width.
 */
#include "ui/qt/interface_font.h"

#include <algorithm>

namespace tovira::qt {

namespace {

QFont::Weight qtWeight(kit::Font::Weight weight) {
    switch (weight) {
    case kit::Font::light: return QFont::Light;
    case kit::Font::regular: return QFont::Normal;
    case kit::Font::medium: return QFont::Medium;
    case kit::Font::semibold: return QFont::DemiBold;
    case kit::Font::bold: return QFont::Bold;
    case kit::Font::heavy: return QFont::ExtraBold;
    }
    return QFont::Normal;
}

}  // namespace

QFont interfaceFont(const kit::Font& font, double dpi) {
    QFont qfont;
    qfont.setFamilies(QStringList{QStringLiteral("Inter"), QStringLiteral("DejaVu Sans")});
    // A size of 16 at 96 dpi becomes 12 points, which is 16 pixels there. The floor of 0.5 keeps
    // the size positive, as Qt requires.
    qfont.setPointSizeF(std::max(0.5, font.size()) * 72.0 / dpi);
    qfont.setWeight(qtWeight(font.weight()));
    // Unhinted glyphs keep their advances at every pixel ratio, so a text
    // measured once is drawn as wide on every screen.
    qfont.setHintingPreference(QFont::PreferNoHinting);
    return qfont;
}

std::vector<DigitSegment> digitSegments(const QString& text) {
    std::vector<DigitSegment> segments;
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // "a12b" gives "a", "12", "b"; empty text gives no segments.
        if (segments.empty() || segments.back().isDigits != digit) segments.push_back({{}, digit});
        segments.back().text.append(c);
    }
    return segments;
}

double digitAdvance(const QFontMetricsF& metrics) {
    double widest = 0;
    for (char d = '0'; d <= '9'; ++d) widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(d)));
    return widest;
}

}  // namespace tovira::qt
