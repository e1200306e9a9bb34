#include "ui/qt/qt_pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

namespace tovira::qt {
namespace {

// Qt reads and writes plain text under its own name for it.
QString mimeName(const std::string& type) {
    if (type == Pasteboard::plainTextType) return QStringLiteral("text/plain");
    return QString::fromStdString(type);
}

}  // namespace

QtPasteboard::QtPasteboard() {
    changed_ = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [this] { ++count_; });
}

QtPasteboard::~QtPasteboard() { QObject::disconnect(changed_); }

std::vector<PasteboardItem> QtPasteboard::items() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || data->formats().isEmpty()) return {};
    PasteboardItem item;
    for (const QString& format : data->formats()) {
        const std::string type = format == QStringLiteral("text/plain") ? std::string(plainTextType) : format.toStdString();
        if (item.data(type)) continue;
        const QByteArray bytes = data->data(format);
        item.entries.emplace_back(type, std::string(bytes.constData(), std::size_t(bytes.size())));
    }
    return {std::move(item)};
}

void QtPasteboard::clearContents() {
    QGuiApplication::clipboard()->clear();
    // Clearing what is already empty tells no one; it still counts as a change.
    ++count_;
}

bool QtPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    if (items.empty()) {
        clearContents();
        return true;
    }
    // An X11 clipboard holds one item: the first stands for them all.
    auto data = std::make_unique<QMimeData>();
    for (const auto& [type, bytes] : items.front().entries) {
        data->setData(mimeName(type), QByteArray(bytes.data(), qsizetype(bytes.size())));
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data.release());
    ++count_;
    // The clipboard took them when it hands back what was written.
    const QMimeData* now = clipboard->mimeData();
    if (!now) return false;
    for (const auto& [type, bytes] : items.front().entries) {
        if (now->data(mimeName(type)) != QByteArray(bytes.data(), qsizetype(bytes.size()))) return false;
    }
    return true;
}

}  // namespace tovira::qt
