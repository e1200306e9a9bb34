#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/pasteboard.h"

namespace tovira {

// The clipboard in memory, with every call written down.
class FakePasteboard final : public Pasteboard {
public:
    void clearContents() override {
        calls.push_back("clear");
        text.reset();
    }
    void setString(const std::string& value) override {
        calls.push_back("set");
        text = value;
    }
    std::optional<std::string> string() const override { return text; }

    std::optional<std::string> text;
    std::vector<std::string> calls;
};

}  // namespace tovira
