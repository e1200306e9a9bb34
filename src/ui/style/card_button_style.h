#pragma once

#include <optional>

#include "ui/kit/button.h"

namespace tovira {

// A button drawn as a card: a semibold label on a card-coloured rounded
// rectangle edged with a hairline. With a width the card takes that width and
// no padding, so buttons side by side line up whatever their labels.
class CardButtonStyle final : public kit::ButtonStyle {
public:
    CardButtonStyle(std::optional<double> width, bool large) : width_(width), large_(large) {}

    kit::View makeBody(const kit::ButtonConfiguration& configuration) const override;

private:
    std::optional<double> width_;
    bool large_;
};

}  // namespace tovira
