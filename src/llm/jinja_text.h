#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovira {

// Text of a rendered template that remembers which of its bytes came from
// the data it was given (the messages) rather than from the template itself,
// so that a special token spelled in the data can be told from one the
// template writes. Text made from data in ways that do not keep the bytes
// apart (case mapping, escaping) counts as data throughout.
class JinjaText {
public:
    JinjaText() = default;
    // Text of the template's own, or data when `fromData`.
    explicit JinjaText(std::string text, bool fromData = false);

    const std::string& text() const { return text_; }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

    bool hasData() const { return !fromData_.empty(); }
    // One flag a byte, true for bytes from data; empty when none is.
    const std::vector<bool>& dataBytes() const { return fromData_; }

    void append(const JinjaText& other);
    void append(std::string_view templateText);
    JinjaText substr(std::size_t position, std::size_t count = std::string::npos) const;
    // `text`, derived from this text: all data when any of this was.
    JinjaText derived(std::string text) const { return JinjaText(std::move(text), hasData()); }

    friend bool operator==(const JinjaText& a, const JinjaText& b) { return a.text_ == b.text_; }

private:
    std::string text_;
    std::vector<bool> fromData_;
};

}  // namespace tovira
