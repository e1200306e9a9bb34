#pragma once

#include "platform/pasteboard.h"

namespace tovira::qt {

// The desktop's clipboard through Qt: what is copied stays there as long as
// the application runs (or until something else is copied).
class QtPasteboard final : public Pasteboard {
public:
    void clearContents() override;
    void setString(const std::string& text) override;
    std::optional<std::string> string() const override;
};

}  // namespace tovira::qt
