#pragma once

#include "ui/qt/qt_keywords.h"

#include <QObject>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ui/kit/view_tree.h"

namespace tovira::qt {

// The native editors of a window's text fields: one line edit (or, for a
// field that grows over several lines, a plain-text edit) in each field's
// frame. The user's edits go back to the tree as they are typed, Return in a
// one-line field submits it, and the keyboard focus of the editors and of
// the tree follow each other. Tab and Shift-Tab in an editor move the
// tree's focus. Main thread only.
class NativeTextFields final : public QObject {
public:
    NativeTextFields(QWidget& host, kit::ViewTree& tree, std::function<void(bool forward)> moveFocus);
    ~NativeTextFields() override;

    // Brings the editors in line with the tree's fields.
    void sync();
    // Gives the keyboard to the editor of the tree's focused field, if it is one.
    bool focusEditorOfFocusedField();
    QWidget* editor(std::uint64_t field) const;
    std::vector<std::uint64_t> fields() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Editor;
    void place(Editor& editor, const kit::TextFieldInfo& info);

    QWidget& host_;
    kit::ViewTree& tree_;
    std::function<void(bool)> moveFocus_;
    std::map<std::uint64_t, std::unique_ptr<Editor>> editors_;
    std::map<const QObject*, std::uint64_t> fieldOf_;
    bool syncing_ = false;
};

}  // namespace tovira::qt
