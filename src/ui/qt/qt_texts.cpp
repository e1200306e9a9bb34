#include "ui/qt/qt_texts.h"

#include <QLibraryInfo>
#include <QLocale>

namespace tovira::qt {

std::unique_ptr<QTranslator> translateQtTexts(QCoreApplication& application, const std::string& locale) {
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QString::fromStdString(locale)), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        return nullptr;
    }
    application.installTranslator(translator.get());
    return translator;
}

}  // namespace tovira::qt
