#include "ui/kit/animation.h"

#include <algorithm>
#include <cmath>

namespace tovira::kit {

namespace {

// A cubic timing curve from (0, 0) to (1, 1) through the control points
// (x1, y1) and (x2, y2), evaluated at horizontal position x.
double cubicTiming(double x1, double y1, double x2, double y2, double x) {
    auto sample = [](double a1, double a2, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * a1 + 3 * u * t * t * a2 + t * t * t;
    };
    auto slope = [](double a1, double a2, double t) {
        const double u = 1 - t;
        return 3 * u * u * a1 + 6 * u * t * (a2 - a1) + 3 * t * t * (1 - a2);
    };
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double error = sample(x1, x2, t) - x;
        if (std::abs(error) < 1e-7) break;
        const double d = slope(x1, x2, t);
        if (std::abs(d) < 1e-6) break;
        t = std::clamp(t - error / d, 0.0, 1.0);
    }
    // Bisection finishes where Newton's steps stall near flat ends.
    double lo = 0, hi = 1;
    for (int i = 0; i < 30 && std::abs(sample(x1, x2, t) - x) > 1e-7; ++i) {
        if (sample(x1, x2, t) < x) lo = t; else hi = t;
        t = (lo + hi) / 2;
    }
    return sample(y1, y2, t);
}

}  // namespace

double Animation::ease(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    switch (curve_) {
    case Curve::linear: return t;
    case Curve::easeIn: return cubicTiming(0.42, 0, 1, 1, t);
    case Curve::easeOut: return cubicTiming(0, 0, 0.58, 1, t);
    case Curve::easeInOut: return cubicTiming(0.42, 0, 0.58, 1, t);
    }
    return t;
}

Animation::Progress Animation::progress(double elapsed) const {
    if (duration_ <= 0) return {1, true};
    const double cycles = std::max(0.0, elapsed) / duration_;
    const double total = repeats_ ? (repeatCount_ ? std::max(1, *repeatCount_) : -1) : 1;
    // Clock readings that differ in the last bits still end the animation on time.
    if (total > 0 && cycles >= total - 1e-9) {
        // A reversing run with an even count ends back at the old value.
        const bool endsReversed = autoreverses_ && static_cast<long long>(total) % 2 == 0;
        return {endsReversed ? 0.0 : 1.0, true};
    }
    const double whole = std::floor(cycles);
    double t = cycles - whole;
    if (autoreverses_ && static_cast<long long>(whole) % 2 == 1) t = 1 - t;
    return {ease(t), false};
}

}  // namespace tovira::kit
