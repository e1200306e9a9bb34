#pragma once

namespace tovira::kit {

// The system font (Inter, with DejaVu Sans as fallback) at a size and weight.
class Font {
public:
    enum Weight { light, regular, medium, semibold, bold, heavy };

    static constexpr Font system(double size, Weight weight = regular) { return Font(size, weight); }

    // The named text styles, at the desktop's sizes.
    static constexpr Font largeTitle() { return system(26); }
    static constexpr Font title() { return system(22); }
    static constexpr Font title2() { return system(17); }
    static constexpr Font title3() { return system(15); }
    static constexpr Font headline() { return system(13, bold); }
    static constexpr Font body() { return system(13); }
    static constexpr Font callout() { return system(12); }
    static constexpr Font subheadline() { return system(11); }
    static constexpr Font caption() { return system(10); }

    constexpr double size() const { return size_; }
    constexpr Weight weight() const { return weight_; }
    constexpr Font weight(Weight newWeight) const { return Font(size_, newWeight); }

    friend constexpr bool operator==(Font, Font) = default;

private:
    constexpr Font(double size, Weight weight) : size_(size), weight_(weight) {}

    double size_;
    Weight weight_;
};

}  // namespace tovira::kit
