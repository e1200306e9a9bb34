#pragma once

#include "ui/qt/qt_keywords.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/kit/view_tree.h"

class QAbstractButton;
class QLineEdit;

namespace tovira::qt {

// A kit alert shown as a native dialog, modal to its window: a message box,
// or a dialog with a text field when the alert has one. Its buttons keep
// the alert's order; the first that is neither cancel nor destructive is the
// default (Return), else the cancel button, and Escape (or closing the
// dialog) chooses the cancel button, else none.
// The answer goes to the request once, then `finished` is called; the
// dialog goes with this value.
class NativeAlert {
public:
    NativeAlert(QWidget* parent, kit::AlertRequest request, std::function<void()> finished);
    ~NativeAlert();
    NativeAlert(const NativeAlert&) = delete;
    NativeAlert& operator=(const NativeAlert&) = delete;

    std::uint64_t id() const { return request_.id; }
    QDialog& dialog() { return *dialog_; }
    // The buttons in the alert's order, for choosing one as the user would.
    const std::vector<QAbstractButton*>& buttons() const { return buttons_; }
    QLineEdit* textField() const { return field_; }

    // The view closed the alert itself: the dialog goes without an answer.
    void dismiss();

private:
    void answer(std::optional<std::size_t> button);

    kit::AlertRequest request_;
    std::function<void()> finished_;
    std::unique_ptr<QDialog> dialog_;
    std::vector<QAbstractButton*> buttons_;
    QLineEdit* field_ = nullptr;
    bool answered_ = false;
};

}  // namespace tovira::qt
