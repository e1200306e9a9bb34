#pragma once

#include <QMetaObject>

#include <memory>

#include "platform/pasteboard.h"

namespace tovira::qt {

// The pasteboard over Qt's clipboard (the X11 CLIPBOARD selection). Needs
// the application object; the change count follows Qt's notices of every
// change, ours and other applications'.
class QtPasteboard final : public Pasteboard {
public:
    QtPasteboard();
    ~QtPasteboard() override;
    QtPasteboard(const QtPasteboard&) = delete;
    QtPasteboard& operator=(const QtPasteboard&) = delete;

    std::int64_t changeCount() const override { return count_; }
    std::vector<PasteboardItem> items() const override;
    void clearContents() override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;
    // Counts the requests for what we wrote that did not come from us, while
    // the clipboard is still ours.
    std::optional<std::int64_t> readCount() const override;

    struct Reads {
        std::int64_t count = 0;
        // Set while we read the clipboard ourselves.
        bool ours = false;
    };

private:
    std::int64_t count_ = 0;
    std::shared_ptr<Reads> reads_;
    QMetaObject::Connection changed_;
};

}  // namespace tovira::qt
