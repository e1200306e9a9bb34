#pragma once

#include <optional>
#include <string>

#include "platform/pasteboard.h"

namespace tovira {

// A clipboard in memory that can be told to refuse the text.
class FakePasteboard final : public Pasteboard {
public:
    bool setString(const std::string& text) override {
        ++writes;
        contents.reset();
        if (refuses) return false;
        contents = text;
        return true;
    }

    std::optional<std::string> contents;
    bool refuses = false;
    int writes = 0;
};

}  // namespace tovira
