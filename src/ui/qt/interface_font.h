#pragma once

#include "ui/qt/qt_keywords.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QStringList>

#include <vector>

#include "ui/kit/font.h"

namespace tovira::qt {

// The logical resolution text is measured at: a kit point is one logical
// pixel, whatever the screen's own resolution.
inline constexpr double referenceDpi = 96;

// The interface font, Inter (DejaVu Sans where Inter is missing or lacks a
// glyph), at a kit font's size in points and its weight, for a device of
// `dpi` logical dots per inch: the same font is as large in points on every
// device.
QFont interfaceFont(const kit::Font& font, double dpi = referenceDpi);

// A stretch of a text that is either all digits or has none.
struct DigitSegment {
    QString text;
    bool isDigits = false;
};

// The text cut where it turns from digits to other characters and back, for
// setting digits on a fixed advance.
std::vector<DigitSegment> digitSegments(const QString& text);

// The advance every digit takes when digits are monospaced: the widest digit's.
double digitAdvance(const QFontMetricsF& metrics);

}  // namespace tovira::qt
