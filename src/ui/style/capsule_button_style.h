#pragma once

#include "ui/kit/button.h"

namespace tovira {

// A secondary action: a medium label on a card-coloured capsule of the given
// height, edged with the control colour.
class CapsuleButtonStyle final : public kit::ButtonStyle {
public:
    explicit CapsuleButtonStyle(double height) : height_(height) {}

    kit::View makeBody(const kit::ButtonConfiguration& configuration) const override;

private:
    double height_;
};

}  // namespace tovira
