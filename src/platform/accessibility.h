#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovira {

// Reading what other applications show, for the few things the application
// needs of them: the titles of a browser's windows. Every read is safe from
// any thread and may block for up to its timeout, so none runs on the main
// thread.
// The focused text field of the application in front, as far as it tells:
// its frame, the bounds of its selection and the character before the
// selection. Rectangles are in the desktop's coordinates, origin at the top
// left of the primary screen.
struct FocusedElement {
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    std::optional<Rect> frame{};
    std::optional<Rect> caret{};
    // The text that ends just before the selection start (its end is what
    // counts); none at the start of the field or when it cannot be read.
    std::optional<std::string> textBeforeCaret{};

    friend bool operator==(const FocusedElement&, const FocusedElement&) = default;
};

class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether other applications' windows may be read now; asks the user
    // nothing.
    virtual bool isTrusted() const = 0;
    // The titles of the windows of the application with process id `pid`,
    // in window order. Empty when it has none, when they cannot be read, or
    // when reading them takes longer than `timeout` seconds.
    virtual std::vector<std::string> windowTitles(std::int32_t pid, double timeout) const = 0;
    // The focused element of the desktop; none when nothing is focused or
    // it cannot be read. Each message to the application is bounded by
    // `timeout` seconds, a field left out when its answer does not come.
    virtual std::optional<FocusedElement> focusedElement(double timeout) const {
        (void)timeout;
        return std::nullopt;
    }
};

}  // namespace tovira
