#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/color.h"
#include "ui/kit/font.h"
#include "ui/kit/view.h"
#include "ui/main/count_chip.h"
#include "ui/main/today_page.h"

namespace tovira {

// One meeting of the today grid, drawn after its content: the ready
// meeting's line and counts, the running recording, the processing steps,
// or what needs attention.
struct TodayCard {
    // One of the three processing steps as labelled.
    struct StepLabel {
        std::string text;
        kit::Color color;
        kit::Font::Weight weight = kit::Font::regular;

        friend bool operator==(const StepLabel&, const StepLabel&) = default;
    };

    TodayPage::Card card;

    kit::View body() const;

    // The chips of the counts from 1, in the order decisions, steps, questions.
    static std::vector<CountChip> countChips(const TodayPage::Card::Ready& ready);
    // "42 %": the whole per cent, cut toward zero.
    static std::string percentText(double progress);
    static std::array<StepLabel, 3> stepLabels(int step);
};

}  // namespace tovira
