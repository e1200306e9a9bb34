#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/kit/view.h"

namespace tovira {

// The sidebar entry of the dictations journal, with today's count.
struct DictationsRow {
    std::int64_t today = 0;
    bool selected = false;
    std::function<void()> select = {};

    // "3 сьогодні"; none without a dictation today.
    static std::optional<std::string> detail(std::int64_t today);

    kit::View body() const;
};

}  // namespace tovira
