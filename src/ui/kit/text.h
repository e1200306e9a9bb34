#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/date.h"
#include "ui/kit/text_layout.h"
#include "ui/kit/view.h"

namespace tovira::kit {

// Text in the environment's font and text style. Texts joined with `+` set
// as one text whose runs keep their own weight, colour and strike-through;
// a run may be an inline symbol.
class Text : public View {
public:
    explicit Text(std::string text);
    static Text symbol(std::string name);
    // The time elapsed since `since`, counting up by itself once a second:
    // minutes and two-digit seconds, with hours from one hour on.
    static Text timer(Date since);

    Text bold() const { return weight(Font::bold); }
    Text weight(Font::Weight weight) const;
    Text colored(Color color) const;
    Text strikethrough(bool active = true, std::optional<Color> color = std::nullopt) const;
    Text operator+(const Text& other) const;

    const std::vector<TextRun>& runs() const { return runs_; }

private:
    Text(std::vector<TextRun> runs, std::optional<Date> timer);
    Text withRuns(const std::function<void(TextRun&)>& change) const;

    std::vector<TextRun> runs_;
    std::optional<Date> timer_;
};

// The timer's text for `seconds` elapsed: "m:ss" below an hour, else "h:mm:ss".
std::string timerText(double seconds);

}  // namespace tovira::kit
