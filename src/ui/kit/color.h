#pragma once

#include <cstdint>
#include <optional>

namespace tovira::kit {

enum class ColorScheme { light, dark };
// The desktop's contrast setting: with increased contrast, the standard
// colours of text and lines stand out more from what lies behind them.
enum class ColorSchemeContrast { standard, increased };

// A colour in sRGB with straight (not premultiplied) alpha, each 0 to 1.
struct Rgba {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

// A colour of the interface: one value, or a light and a dark value chosen by
// the colour scheme of the view that draws it, so one colour follows every
// change of appearance.
class Color {
public:
    constexpr Color() = default;
    constexpr explicit Color(Rgba value) : light_(value) {}

    static constexpr Color rgb(double red, double green, double blue, double opacity = 1) {
        return Color(Rgba{red, green, blue, opacity});
    }
    // A 24-bit value, red in the high byte.
    static constexpr Color hex(std::uint32_t rgb, double opacity = 1) {
        return Color(Rgba{((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, opacity});
    }
    // A grey of the given white level.
    static constexpr Color gray(double white, double opacity = 1) { return rgb(white, white, white, opacity); }
    static constexpr Color dynamic(Color light, Color dark) {
        Color color(light.light_);
        color.dark_ = dark.light_;
        return color;
    }
    // The same colour drawn at these opacities, in the light and the dark
    // look, where the desktop asks for increased contrast.
    constexpr Color increasedContrastOpacity(double light, double dark) const {
        Color color = *this;
        color.increased_ = Opacities{static_cast<float>(light), static_cast<float>(dark)};
        return color;
    }

    static constexpr Color clear() { return rgb(0, 0, 0, 0); }
    static constexpr Color black() { return rgb(0, 0, 0); }
    static constexpr Color white() { return rgb(1, 1, 1); }
    // The desktop's standard colours where a view names them rather than a
    // palette colour.
    static constexpr Color systemGreen() { return dynamic(hex(0x28A745), hex(0x32D74B)); }
    static constexpr Color systemRed() { return dynamic(hex(0xD70015), hex(0xFF453A)); }
    static constexpr Color systemBlue() { return dynamic(hex(0x0A64D6), hex(0x0A84FF)); }
    // Selected text, on the highlight behind it.
    static constexpr Color selectedText() { return white(); }
    static constexpr Color selectedTextBackground() { return systemBlue(); }
    // Text and lines when a view sets no colour of its own. With increased
    // contrast, secondary text reaches 7:1 against the window background and
    // separators 3:1, in both looks.
    static constexpr Color primaryLabel() {
        return dynamic(gray(0, 0.85), gray(1, 0.85)).increasedContrastOpacity(1, 1);
    }
    static constexpr Color secondaryLabel() {
        return dynamic(gray(0, 0.5), gray(1, 0.55)).increasedContrastOpacity(0.7, 0.75);
    }
    static constexpr Color separator() {
        return dynamic(gray(0, 0.1), gray(1, 0.1)).increasedContrastOpacity(0.42, 0.35);
    }
    static constexpr Color controlFill() { return dynamic(gray(0, 0.06), gray(1, 0.1)); }

    // The same colour with its alpha multiplied by `opacity`.
    constexpr Color opacity(double opacity) const {
        Color color = *this;
        color.light_.alpha *= opacity;
        if (color.dark_) color.dark_->alpha *= opacity;
        if (color.increased_) {
            color.increased_->light = static_cast<float>(color.increased_->light * opacity);
            color.increased_->dark = static_cast<float>(color.increased_->dark * opacity);
        }
        return color;
    }
    constexpr Rgba resolved(ColorScheme scheme, ColorSchemeContrast contrast = ColorSchemeContrast::standard) const {
        const bool dark = scheme == ColorScheme::dark;
        Rgba value = dark && dark_ ? *dark_ : light_;
        if (contrast == ColorSchemeContrast::increased && increased_) value.alpha = dark ? increased_->dark : increased_->light;
        return value;
    }
    constexpr bool isDynamic() const { return dark_.has_value(); }

    friend constexpr bool operator==(const Color&, const Color&) = default;

private:
    // Single precision keeps the colour, copied into every paint, small.
    struct Opacities {
        float light;
        float dark;
        friend constexpr bool operator==(const Opacities&, const Opacities&) = default;
    };

    Rgba light_;
    std::optional<Rgba> dark_;
    std::optional<Opacities> increased_;
};

}  // namespace tovira::kit
