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

// Data that counts who asks for it: on X11 the target of a paste asks the
// clipboard's owner for the data, so a request tells it has read the paste.
class CountedMimeData final : public QMimeData {
public:
    explicit CountedMimeData(std::shared_ptr<QtPasteboard::Reads> reads) : reads_(std::move(reads)) {}

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        if (!reads_->ours) ++reads_->count;
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::shared_ptr<QtPasteboard::Reads> reads_;
};

// Marks our own reads for as long as it lives.
class OwnRead {
public:
    explicit OwnRead(const std::shared_ptr<QtPasteboard::Reads>& reads) : reads_(reads) {
        if (reads_) reads_->ours = true;
    }
    ~OwnRead() {
        if (reads_) reads_->ours = false;
    }
    OwnRead(const OwnRead&) = delete;
    OwnRead& operator=(const OwnRead&) = delete;

private:
    std::shared_ptr<QtPasteboard::Reads> reads_;
};

}  // namespace

QtPasteboard::QtPasteboard() {
    changed_ = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [this] { ++count_; });
}

QtPasteboard::~QtPasteboard() { QObject::disconnect(changed_); }

std::vector<PasteboardItem> QtPasteboard::items() const {
    const OwnRead own(reads_);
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
    reads_ = std::make_shared<Reads>();
    auto data = std::make_unique<CountedMimeData>(reads_);
    for (const auto& [type, bytes] : items.front().entries) {
        data->setData(mimeName(type), QByteArray(bytes.data(), qsizetype(bytes.size())));
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data.release());
    ++count_;
    // The clipboard took them when it hands back what was written.
    const OwnRead own(reads_);
    const QMimeData* now = clipboard->mimeData();
    if (!now) return false;
    for (const auto& [type, bytes] : items.front().entries) {
        if (now->data(mimeName(type)) != QByteArray(bytes.data(), qsizetype(bytes.size()))) return false;
    }
    return true;
}

std::optional<std::int64_t> QtPasteboard::readCount() const {
    if (!reads_ || !QGuiApplication::clipboard()->ownsClipboard()) return std::nullopt;
    return reads_->count;
}

}  // namespace tovira::qt
