#include "ui/qt/native_alert.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tovira::qt {

namespace {

constexpr int minimumFieldWidth = 320;
constexpr int maximumFieldWidth = 560;
constexpr int titleBarButtonsWidth = 120;

QDialogButtonBox::ButtonRole buttonRole(kit::AlertButton::Role role) {
    switch (role) {
    case kit::AlertButton::Role::normal: return QDialogButtonBox::AcceptRole;
    case kit::AlertButton::Role::cancel: return QDialogButtonBox::RejectRole;
    case kit::AlertButton::Role::destructive: return QDialogButtonBox::DestructiveRole;
    }
    return QDialogButtonBox::AcceptRole;
}

// A message box's roles are the button box's, value for value.
QMessageBox::ButtonRole messageRole(kit::AlertButton::Role role) {
    return static_cast<QMessageBox::ButtonRole>(buttonRole(role));
}

}  // namespace

NativeAlert::NativeAlert(QWidget* parent, kit::AlertRequest request, std::function<void()> finished)
    : request_(std::move(request)), finished_(std::move(finished)) {
    const kit::Alert& alert = request_.alert;
    const QString title = QString::fromStdString(alert.title);
    const QString message = alert.message ? QString::fromStdString(*alert.message) : QString();
    std::optional<std::size_t> cancel;
    std::optional<std::size_t> preferred;
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        if (alert.buttons[i].role == kit::AlertButton::Role::cancel) {
            if (!cancel) cancel = i;
        } else if (!preferred && alert.buttons[i].role == kit::AlertButton::Role::normal) {
            preferred = i;
        }
    }
    // A destructive choice is never the default: where it is the only one
    // besides cancelling, Return cancels.
    if (!preferred) preferred = cancel;

    if (!alert.textField) {
        auto box = std::make_unique<QMessageBox>(parent);
        box->setIcon(QMessageBox::NoIcon);
        if (alert.titleVisible) {
            box->setText(title);
            box->setInformativeText(message);
        } else {
            box->setText(message);
        }
        for (const kit::AlertButton& button : alert.buttons) {
            buttons_.push_back(box->addButton(QString::fromStdString(button.title), messageRole(button.role)));
        }
        // A message box needs a button to close at all.
        if (buttons_.empty()) buttons_.push_back(box->addButton(QMessageBox::Ok));
        if (preferred) {
            auto* button = static_cast<QPushButton*>(buttons_[*preferred]);
            box->setDefaultButton(button);
            // The focused button takes Return, whatever the default.
            button->setFocus();
        }
        if (cancel) box->setEscapeButton(buttons_[*cancel]);
        // The dialog's title whole in the title bar, beside the window
        // manager's buttons, up to a width a question reads at. A message
        // box sets its own size from its layout, whatever minimum it is
        // given: the room is held open in the layout.
        QFont bold = box->font();
        bold.setBold(true);
        const int titled = std::min(QFontMetrics(bold).horizontalAdvance(title) + titleBarButtonsWidth,
                                    maximumFieldWidth + titleBarButtonsWidth);
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
            grid->addItem(new QSpacerItem(titled, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                          grid->columnCount());
        }
        QMessageBox* raw = box.get();
        QObject::connect(raw, &QMessageBox::buttonClicked, raw, [this](QAbstractButton* clicked) {
            for (std::size_t i = 0; i < buttons_.size() && i < request_.alert.buttons.size(); ++i) {
                if (buttons_[i] == clicked) return answer(i);
            }
            answer(std::nullopt);
        });
        dialog_ = std::move(box);
    } else {
        dialog_ = std::make_unique<QDialog>(parent);
        auto* layout = new QVBoxLayout(dialog_.get());
        QFont bold = dialog_->font();
        bold.setBold(true);
        if (alert.titleVisible && !title.isEmpty()) {
            auto* heading = new QLabel(title, dialog_.get());
            heading->setFont(bold);
            layout->addWidget(heading);
        }
        if (!message.isEmpty()) {
            auto* body = new QLabel(message, dialog_.get());
            body->setWordWrap(true);
            layout->addWidget(body);
        }
        field_ = new QLineEdit(dialog_.get());
        field_->setPlaceholderText(QString::fromStdString(alert.textField->placeholder));
        field_->setText(QString::fromStdString(alert.textField->text.get()));
        field_->selectAll();
        // Wide enough to show the text it holds whole (a meeting's title, as
        // a rule), and the dialog's title in the title bar beside the window
        // manager's buttons.
        const int text = field_->fontMetrics().horizontalAdvance(field_->text()) + 24;
        field_->setMinimumWidth(std::clamp(text, minimumFieldWidth, maximumFieldWidth));
        dialog_->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(title) + titleBarButtonsWidth);
        layout->addWidget(field_);
        auto* box = new QDialogButtonBox(dialog_.get());
        for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
            QPushButton* button = box->addButton(QString::fromStdString(alert.buttons[i].title), buttonRole(alert.buttons[i].role));
            button->setDefault(preferred == i);
            button->setAutoDefault(false);
            QObject::connect(button, &QPushButton::clicked, dialog_.get(), [this, i] { answer(i); });
            buttons_.push_back(button);
        }
        layout->addWidget(box);
    }
    dialog_->setWindowTitle(title);
    dialog_->setWindowModality(Qt::WindowModal);
    // Escape and the close button end the dialog without a click.
    QObject::connect(dialog_.get(), &QDialog::rejected, dialog_.get(), [this, cancel] { answer(cancel); });
    dialog_->open();
}

NativeAlert::~NativeAlert() {
    answered_ = true;
    if (dialog_) dialog_->hide();
}

void NativeAlert::dismiss() {
    answered_ = true;
    dialog_->hide();
}

void NativeAlert::answer(std::optional<std::size_t> button) {
    if (answered_) return;
    answered_ = true;
    dialog_->hide();
    const std::string text = field_ ? field_->text().toStdString() : std::string();
    if (request_.respond) request_.respond(button, text);
    if (finished_) finished_();
}

}  // namespace tovira::qt
