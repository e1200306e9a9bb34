#pragma once

#include <optional>

namespace tovira::kit {

// How a changed value travels from its old to its new value: a timing curve
// over a duration, played once, a number of times or forever, and when
// repeating either restarting or reversing each time.
class Animation {
public:
    enum class Curve { linear, easeIn, easeOut, easeInOut };

    static constexpr Animation linear(double duration) { return Animation(Curve::linear, duration); }
    static constexpr Animation easeIn(double duration) { return Animation(Curve::easeIn, duration); }
    static constexpr Animation easeOut(double duration) { return Animation(Curve::easeOut, duration); }
    static constexpr Animation easeInOut(double duration) { return Animation(Curve::easeInOut, duration); }
    // The animation of scrolling and of changes that name no curve.
    static constexpr Animation standard() { return easeInOut(0.35); }

    constexpr Animation repeatForever(bool autoreverses = true) const {
        Animation copy = *this;
        copy.repeatCount_.reset();
        copy.repeats_ = true;
        copy.autoreverses_ = autoreverses;
        return copy;
    }
    constexpr Animation repeatCount(int count, bool autoreverses = true) const {
        Animation copy = *this;
        copy.repeatCount_ = count;
        copy.repeats_ = true;
        copy.autoreverses_ = autoreverses;
        return copy;
    }

    constexpr Curve curve() const { return curve_; }
    constexpr double duration() const { return duration_; }
    constexpr bool repeatsForever() const { return repeats_ && !repeatCount_; }

    struct Progress {
        double fraction;  // 0 at the old value, 1 at the new one
        bool finished;
    };
    // Where the value stands `elapsed` seconds after the change.
    Progress progress(double elapsed) const;
    // The timing curve at linear time `t` from 0 to 1.
    double ease(double t) const;

    friend constexpr bool operator==(const Animation&, const Animation&) = default;

private:
    constexpr Animation(Curve curve, double duration) : curve_(curve), duration_(duration) {}

    Curve curve_;
    double duration_;
    bool repeats_ = false;
    std::optional<int> repeatCount_;
    bool autoreverses_ = false;
};

}  // namespace tovira::kit
