#pragma once

#include <optional>
#include <string>

namespace tovira {

// The desktop's general clipboard. Main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Empties it of everything it holds, in every type.
    virtual void clearContents() = 0;
    // Adds one plain-text item.
    virtual void setString(const std::string& text) = 0;
    // The plain text it holds, if any.
    virtual std::optional<std::string> string() const = 0;
};

// Copies `text` for the user: the clipboard is emptied, then holds that one
// plain string and nothing else.
inline void copyText(Pasteboard& pasteboard, const std::string& text) {
    pasteboard.clearContents();
    pasteboard.setString(text);
}

}  // namespace tovira
