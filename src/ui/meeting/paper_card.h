#pragma once

#include "ui/kit/label.h"
#include "ui/kit/view.h"

namespace tovira {

// The page's raised card: the content in the card's font and ink, inset
// 20 by 18, as wide as offered, on the card colour with a faint shadow.
struct PaperCard {
    kit::View content;

    kit::View body() const;
};

// A label with its symbol after its title, small.
class TrailingIconLabelStyle final : public kit::LabelStyle {
public:
    kit::View makeBody(const kit::LabelConfiguration& configuration) const override;
};

}  // namespace tovira
