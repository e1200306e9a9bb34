#pragma once

#include "ui/qt/qt_keywords.h"

#include <QCoreApplication>
#include <QTranslator>

#include <memory>
#include <string>

namespace tovira::qt {

// Qt's own texts (the save dialog's labels and buttons, the text fields'
// context menus) in the interface's language: the translation of Qt's base
// module for `locale`, an ICU locale id such as "uk_UA", installed into
// `application`. The application uses it as long as the result lives; none
// when Qt has no translation for the language (its source texts are
// English).
std::unique_ptr<QTranslator> translateQtTexts(QCoreApplication& application, const std::string& locale);

}  // namespace tovira::qt
