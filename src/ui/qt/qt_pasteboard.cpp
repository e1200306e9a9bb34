#include "ui/qt/qt_pasteboard.h"

#include "ui/qt/qt_keywords.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tovira::qt {

void QtPasteboard::clearContents() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->clear(QClipboard::Clipboard);
}

void QtPasteboard::setString(const std::string& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(QString::fromStdString(text), QClipboard::Clipboard);
    }
}

std::optional<std::string> QtPasteboard::string() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return std::nullopt;
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText()) return std::nullopt;
    return clipboard->text(QClipboard::Clipboard).toStdString();
}

}  // namespace tovira::qt
