#pragma once

#include "ui/kit/button.h"

namespace tovira {

// The record button: a bold label on the accent capsule with a warm shadow.
// Disabled, the capsule fades to half and loses its shadow.
class RecordButtonStyle final : public kit::ButtonStyle {
public:
    explicit RecordButtonStyle(bool large) : large_(large) {}

    kit::View makeBody(const kit::ButtonConfiguration& configuration) const override;

private:
    bool large_;
};

}  // namespace tovira
