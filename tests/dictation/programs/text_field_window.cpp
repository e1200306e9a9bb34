// An editor window of the dictation tests' own, standing for the application
// a person dictates into: one line field holding the focus, in a process of
// its own. It tells the test what happens on its standard output, a line
// each:
//
//   @window <id>        asked to show; the X window the window manager knows
//   @clipboard-owned    the clipboard holds the text it was asked to copy
//   @text <text>        the field's text, whenever it changes
//
//   text_field_window --title TITLE [--size WIDTHxHEIGHT] [--copy TEXT [--concealed]]
//       The window, mapped at its own size or at --size; with --copy it
//       first puts TEXT on the clipboard as a user's copy, with --concealed
//       as a password manager does (the hint that keeps it out of clipboard
//       histories).
//   text_field_window --read-clipboard
//       Reads the clipboard as a paste target does, prints "@clipboard <text>"
//       and "@concealed <0|1>", and ends.

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QSize>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr const char* concealedType = "x-kde-passwordManagerHint";

void say(const std::string& line) {
    std::fputs(("@" + line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int readClipboard() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const bool concealed = data && data->data(QString::fromLatin1(concealedType)) == "secret";
    say("clipboard " + (data ? data->text().toStdString() : std::string()));
    say(std::string("concealed ") + (concealed ? "1" : "0"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QString title = QStringLiteral("Поле");
    std::optional<QString> copied;
    std::optional<QSize> size;
    bool concealed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--read-clipboard") return readClipboard();
        if (argument == "--concealed") {
            concealed = true;
        } else if (argument == "--title" && i + 1 < argc) {
            title = QString::fromUtf8(argv[++i]);
        } else if (argument == "--size" && i + 1 < argc) {
            const QStringList sides = QString::fromUtf8(argv[++i]).split(QLatin1Char('x'));
            if (sides.size() == 2) size = QSize(sides[0].toInt(), sides[1].toInt());
            if (!size || size->isEmpty()) {
                std::fprintf(stderr, "text_field_window: --size wants WIDTHxHEIGHT, not %s\n", argv[i]);
                return 2;
            }
        } else if (argument == "--copy" && i + 1 < argc) {
            copied = QString::fromUtf8(argv[++i]);
        } else {
            std::fprintf(stderr, "text_field_window: unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    if (copied) {
        auto data = std::make_unique<QMimeData>();
        data->setText(*copied);
        if (concealed) data->setData(QString::fromLatin1(concealedType), "secret");
        QGuiApplication::clipboard()->setMimeData(data.release());
        if (QGuiApplication::clipboard()->ownsClipboard()) say("clipboard-owned");
    }

    QLineEdit field;
    field.setWindowTitle(title);
    field.setMinimumWidth(480);
    if (size) field.resize(*size);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) { say("text " + text.toStdString()); });
    field.show();
    field.raise();
    field.activateWindow();
    field.setFocus();
    say("window " + std::to_string(field.winId()));
    return application.exec();
}
