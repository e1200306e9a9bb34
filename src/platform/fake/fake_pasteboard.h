#pragma once

#include <optional>
#include <string>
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
        calls.push_back("clear");
        items_.clear();
        ++count_;
    }
    bool writeItems(const std::vector<PasteboardItem>& items) override {
        calls.push_back("write");
        writes.push_back(items);
        if (refuses) return false;
        items_ = items;
        ++count_;
        reads_ = 0;
        return true;
    }
    std::optional<std::int64_t> readCount() const override {
        return tellsReads ? std::optional<std::int64_t>(reads_) : std::nullopt;
    }

    // The plain text the clipboard holds, if any.
    std::optional<std::string> text() const {
        if (items_.empty()) return std::nullopt;
        const std::string* data = items_.front().data(plainTextType);
        return data ? std::optional<std::string>(*data) : std::nullopt;
    }

    void replaceByOthers(std::vector<PasteboardItem> items) {
        items_ = std::move(items);
        ++count_;
    }

    // Another application (the paste's target) reads what we wrote.
    void readByOthers() { ++reads_; }

    bool refuses = false;
    // Whether reads are told, as on an X11 clipboard we own.
    bool tellsReads = false;
    std::vector<std::vector<PasteboardItem>> writes;
    std::vector<std::string> calls;

private:
    std::int64_t count_ = 0;
    std::int64_t reads_ = 0;
    std::vector<PasteboardItem> items_;
};

}  // namespace tovira
