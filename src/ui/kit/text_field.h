#pragma once

#include <functional>
#include <string>

#include "ui/kit/node.h"
#include "ui/kit/state.h"
#include "ui/kit/view.h"
#include "ui/kit/view_tree.h"

namespace tovira::kit {

struct TextFieldOptions {
    // The field grows with its text (its placeholder while empty) from
    // `minLines` to `maxLines` lines.
    int minLines = 1;
    int maxLines = 1;
    // Return in a one-line field.
    std::function<void()> onSubmit = {};
};

// An editable text bound to a string. The kit lays it out; the host puts a
// native text widget in its frame (ViewTree::textFields) and writes the
// user's edits back (ViewTree::setText).
View TextField(std::string placeholder, Binding<std::string> text, TextFieldOptions options = {});
// A text field with the look of a search field and `prompt` as placeholder.
View SearchField(std::string prompt, Binding<std::string> text);

class TextFieldNode final : public Node {
public:
    TextFieldNode(std::string placeholder, Binding<std::string> text, TextFieldOptions options, bool search)
        : placeholder_(std::move(placeholder)), text_(std::move(text)), options_(std::move(options)),
          search_(search) {}

    Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const override;
    std::optional<double> explicitGuide(Element& element, VerticalAlignment guide, Size size,
                                        LayoutContext& context) const override;
    bool hitsContent(const Element&, Point) const override { return true; }
    std::string plainText(const Element&) const override { return text_.get(); }
    std::string_view kindName() const override { return search_ ? "searchField" : "textField"; }

    TextFieldInfo info(const Element& element) const;
    void setText(const Element& element, const std::string& text) const;
    void submit(const Element& element) const;

private:
    EdgeInsets insets(const Element& element) const;

    std::string placeholder_;
    Binding<std::string> text_;
    TextFieldOptions options_;
    bool search_;
};

}  // namespace tovira::kit
