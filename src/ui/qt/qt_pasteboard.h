#pragma once

#include <QMetaObject>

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

private:
    std::int64_t count_ = 0;
    QMetaObject::Connection changed_;
};

}  // namespace tovira::qt
