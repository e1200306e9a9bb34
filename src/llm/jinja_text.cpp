/*
 * Keeps one origin flag for each byte of text, but only once some byte comes from data; until then
 * the flags stay empty, which is what hasData tests.
 */
#include "llm/jinja_text.h"

#include <algorithm>

namespace tovira {

JinjaText::JinjaText(std::string text, bool fromData) : text_(std::move(text)) {
    if (fromData && !text_.empty()) fromData_.assign(text_.size(), true);
}

void JinjaText::append(const JinjaText& other) {
    if (other.hasData()) {
        // Flags are made up for the text already here, so this must precede the change to text_:
        // "ab" plus data "c" gives false, false, true.
        if (fromData_.empty()) fromData_.assign(text_.size(), false);
        fromData_.insert(fromData_.end(), other.fromData_.begin(), other.fromData_.end());
    } else if (!fromData_.empty()) {
        fromData_.insert(fromData_.end(), other.size(), false);
    }
    text_ += other.text_;
}

void JinjaText::append(std::string_view templateText) {
    if (!fromData_.empty()) fromData_.insert(fromData_.end(), templateText.size(), false);
    text_ += templateText;
}

JinjaText JinjaText::substr(std::size_t position, std::size_t count) const {
    JinjaText result;
    position = std::min(position, text_.size());
    count = std::min(count, text_.size() - position);
    result.text_ = text_.substr(position, count);
    if (!fromData_.empty()) {
        const auto begin = fromData_.begin() + static_cast<std::ptrdiff_t>(position);
        // A part without data bytes gets no flags, so its hasData is false.
        if (std::any_of(begin, begin + static_cast<std::ptrdiff_t>(count), [](bool b) { return b; })) {
            result.fromData_.assign(begin, begin + static_cast<std::ptrdiff_t>(count));
        }
    }
    return result;
}

}  // namespace tovira
