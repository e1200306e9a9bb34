#pragma once

#include "ui/qt/qt_keywords.h"

#include <QCoreApplication>
#include <QTranslator>

#include <memory>
#include <string>

namespace tovira::qt {

// Qt's own texts (the save dialog's labels, buttons and file types, the text
// fields' context menus) in the interface's language, `locale` being an ICU
// locale id such as "uk_UA": Qt's catalogue for the language, and for
// Ukrainian the few texts that Debian's catalogue lacks. The application
// uses them as long as this lives. Qt's source texts are English, so a
// language Qt has no catalogue for shows those.
class QtTexts {
public:
    QtTexts(QCoreApplication& application, const std::string& locale);

    // Whether Qt's catalogue for the language was found.
    bool found() const { return catalogue_ != nullptr; }

private:
    std::unique_ptr<QTranslator> catalogue_;
    std::unique_ptr<QTranslator> additions_;
};

}  // namespace tovira::qt
