#pragma once

#include "ui/kit/toggle.h"

namespace tovira {

// The switch rows of the last page: the label, a flexible space and a
// green capsule switch; the whole 44-point row flips the value.
class PaperSwitchStyle final : public kit::ToggleStyle {
public:
    kit::View makeBody(const kit::ToggleConfiguration& configuration) const override;
};

}  // namespace tovira
