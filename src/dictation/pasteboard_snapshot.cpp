/*
 * Copies the clipboard's entries into plain strings and later builds new items from them, so a
 * snapshot does not depend on what the clipboard holds in between.
 */
#include "dictation/pasteboard_snapshot.h"

#include <algorithm>

namespace tovira {

PasteboardSnapshot takePasteboardSnapshot(const Pasteboard& pasteboard) {
    const std::vector<PasteboardItem> items = pasteboard.items();
    PasteboardSnapshot snapshot;
    for (const PasteboardItem& item : items) {
        // Items copied before this one are dropped as well.
        if (item.data(Pasteboard::concealedType)) return {};
        snapshot.items.push_back(item.entries);
    }
    return snapshot;
}

void restorePasteboard(const PasteboardSnapshot& snapshot, Pasteboard& pasteboard) {
    pasteboard.clearContents();
    if (snapshot.items.empty()) return;
    std::vector<PasteboardItem> items;
    items.reserve(snapshot.items.size());
    for (const auto& entries : snapshot.items) items.push_back({entries});
    pasteboard.writeItems(items);
}

}  // namespace tovira
