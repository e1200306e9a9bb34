#pragma once

#include <string>

namespace tovira {

// The general clipboard, for plain text. Used on the main thread.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Clears the clipboard and puts `text` on it as plain text; whether the
    // clipboard holds that text afterwards.
    virtual bool setString(const std::string& text) = 0;
};

}  // namespace tovira
