#pragma once

#include "ui/kit/view.h"

namespace tovira {

// A card holding a short note: 14-point text in ink, inset 20 across and 16
// down, the full width, on the card colour.
struct NoteCard {
    kit::View content;

    kit::View body() const;
};

}  // namespace tovira
