#pragma once

#include "ui/kit/button.h"

namespace tovira {

// The primary action: a semibold label in the inverse ink on an ink capsule
// of the given height.
class PrimaryButtonStyle final : public kit::ButtonStyle {
public:
    explicit PrimaryButtonStyle(double height) : height_(height) {}

    kit::View makeBody(const kit::ButtonConfiguration& configuration) const override;

private:
    double height_;
};

}  // namespace tovira
