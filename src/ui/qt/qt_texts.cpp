#include "ui/qt/qt_texts.h"

#include <QLibraryInfo>
#include <QLocale>

#include <cstring>

namespace tovira::qt {
namespace {

// Qt 6.4's Ukrainian catalogue predates the file list's own wording of a
// folder's, a drive's or a link's type, which the save dialog shows for
// every folder.
class UkrainianAdditions final : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (std::strcmp(context, "QAbstractFileIconProvider") != 0) return {};
        static const struct {
            const char* source;
            const char* text;
        } texts[] = {{"Folder", "Тека"}, {"Drive", "Диск"}, {"Shortcut", "Ярлик"}, {"Unknown", "Невідомо"}};
        for (const auto& entry : texts) {
            if (std::strcmp(source, entry.source) == 0) return QString::fromUtf8(entry.text);
        }
        return {};
    }
    bool isEmpty() const override { return false; }
};

}  // namespace

QtTexts::QtTexts(QCoreApplication& application, const std::string& locale) {
    const QLocale language(QString::fromStdString(locale));
    auto catalogue = std::make_unique<QTranslator>();
    if (catalogue->load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        application.installTranslator(catalogue.get());
        catalogue_ = std::move(catalogue);
    }
    if (language.language() == QLocale::Ukrainian) {
        additions_ = std::make_unique<UkrainianAdditions>();
        application.installTranslator(additions_.get());
    }
}

}  // namespace tovira::qt
