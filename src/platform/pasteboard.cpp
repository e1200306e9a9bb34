/*
 * Looks up clipboard data by type and copies plain text through the virtual clipboard operations.
 */
#include "platform/pasteboard.h"

namespace tovira {

const std::string* PasteboardItem::data(std::string_view type) const {
    for (const auto& [entryType, entryData] : entries) {
        // The first match wins; the pointer leads into entries, so changing them can invalidate
        // it.
        if (entryType == type) return &entryData;
    }
    return nullptr;
}

bool Pasteboard::copyString(std::string_view text) {
    clearContents();
    return writeItems({PasteboardItem{{{std::string(plainTextType), std::string(text)}}}});
}

}  // namespace tovira
