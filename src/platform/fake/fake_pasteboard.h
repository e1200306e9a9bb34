#pragma once

#include <vector>

#include "platform/pasteboard.h"

namespace tovira {

// A clipboard in memory. `refuses` makes writes fail; `replaceByOthers`
// stands for another application copying something.
class FakePasteboard final : public Pasteboard {
public:
    std::int64_t changeCount() const override { return count_; }
    std::vector<PasteboardItem> items() const override { return items_; }
    void clearContents() override {
        items_.clear();
        ++count_;
    }
    bool writeItems(const std::vector<PasteboardItem>& items) override {
        writes.push_back(items);
        if (refuses) return false;
        items_ = items;
        ++count_;
        return true;
    }

    void replaceByOthers(std::vector<PasteboardItem> items) {
        items_ = std::move(items);
        ++count_;
    }

    bool refuses = false;
    std::vector<std::vector<PasteboardItem>> writes;

private:
    std::int64_t count_ = 0;
    std::vector<PasteboardItem> items_;
};

}  // namespace tovira
