/*
 * Builds the palette of Qt's own widgets for one appearance. Fixed shades are picked by light or
 * dark, the selection colours and the high-contrast secondary text are resolved from the views'
 * own colours, and the bevel shades are derived from the button colour. The function keeps no
 * state, so a change of scheme or contrast needs a new call.
 */
#include "ui/qt/widget_palette.h"

namespace tovira::qt {

QPalette widgetPalette(kit::ColorScheme scheme, kit::ColorSchemeContrast contrast) {
    const bool dark = scheme == kit::ColorScheme::dark;
    const QColor window = dark ? QColor(0x17, 0x17, 0x1A) : QColor(0xF7, 0xF6, 0xF2);
    const QColor base = dark ? QColor(0x27, 0x27, 0x2C) : QColor(0xFF, 0xFF, 0xFF);
    const QColor alternate = dark ? QColor(0x20, 0x20, 0x24) : QColor(0xEE, 0xEB, 0xE3);
    const QColor text = dark ? QColor(0xF5, 0xF4, 0xEF) : QColor(0x17, 0x17, 0x1A);
    const QColor button = dark ? QColor(0x3B, 0x3B, 0x3E) : QColor(0xEC, 0xEA, 0xE4);
    // The same as the views' own selected text, so that an editor's
    // selection and a text's look alike.
    const auto qcolor = [scheme, contrast](kit::Color color) {
        const kit::Rgba rgba = color.resolved(scheme, contrast);
        return QColor::fromRgbF(float(rgba.red), float(rgba.green), float(rgba.blue), float(rgba.alpha));
    };
    // Increased contrast is tested first, so it wins over the fixed shades: a dark scheme with
    // increased contrast gets the resolved label colour, a dark scheme at standard contrast gets
    // 0xA8A8AE.
    const QColor secondary = contrast == kit::ColorSchemeContrast::increased ? qcolor(kit::Color::secondaryLabel())
                             : dark                                           ? QColor(0xA8, 0xA8, 0xAE)
                                                                              : QColor(0x5E, 0x5E, 0x63);
    const QColor highlight = qcolor(kit::Color::selectedTextBackground());

    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, alternate);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, secondary);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, qcolor(kit::Color::selectedText()));
    palette.setColor(QPalette::Link, highlight);
    // QColor's factors are percentages: lighter(115) multiplies the brightness by 1.15,
    // darker(115) divides it by 1.15.
    palette.setColor(QPalette::Light, dark ? button.lighter(130) : Qt::white);
    palette.setColor(QPalette::Midlight, dark ? button.lighter(115) : button.lighter(105));
    palette.setColor(QPalette::Mid, dark ? button.darker(120) : button.darker(115));
    palette.setColor(QPalette::Dark, dark ? button.darker(150) : button.darker(150));
    palette.setColor(QPalette::Shadow, Qt::black);
    // setColor without a group writes the active, inactive and disabled groups alike, so the
    // disabled text comes last; placed earlier, the general calls would overwrite it.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, secondary);
    }
    return palette;
}

}  // namespace tovira::qt
