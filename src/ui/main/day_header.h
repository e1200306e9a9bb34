#pragma once

#include <string>

#include "ui/kit/view.h"

namespace tovira {

// The title above a day's meetings in the sidebar ("Сьогодні", "Вчора", a date).
struct DayHeader {
    std::string title = {};

    kit::View body() const;
};

}  // namespace tovira
