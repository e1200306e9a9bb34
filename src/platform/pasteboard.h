#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovira {

// One thing on the clipboard, in several forms: (type, data) pairs in the
// order the writer gave them. Types are MIME types.
struct PasteboardItem {
    std::vector<std::pair<std::string, std::string>> entries;

    bool operator==(const PasteboardItem&) const = default;
    // The data of `type`, or nothing.
    const std::string* data(std::string_view type) const;
};

// The desktop clipboard. Used on the main thread.
class Pasteboard {
public:
    // Plain text in UTF-8.
    static constexpr std::string_view plainTextType = "text/plain;charset=utf-8";
    // The hint clipboard managers honour to keep an entry out of their
    // histories: what a password manager writes, and what we write for a
    // text that is on the clipboard only for a moment.
    static constexpr std::string_view concealedType = "x-kde-passwordManagerHint";
    static constexpr std::string_view concealedValue = "secret";

    virtual ~Pasteboard() = default;

    // Grows by at least one with every change of the clipboard, by anyone.
    virtual std::int64_t changeCount() const = 0;
    // What the clipboard holds now (an X11 clipboard holds one item at most).
    virtual std::vector<PasteboardItem> items() const = 0;
    virtual void clearContents() = 0;
    // Puts `items` on the clipboard in place of what it held; false when the
    // clipboard did not take them.
    virtual bool writeItems(const std::vector<PasteboardItem>& items) = 0;
    // How many times other applications have read what this program last
    // wrote; none when the desktop does not tell.
    virtual std::optional<std::int64_t> readCount() const { return std::nullopt; }

    // Copying a text: the clipboard is emptied, then holds that text alone.
    bool copyString(std::string_view text);
};

}  // namespace tovira
