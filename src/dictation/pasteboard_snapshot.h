#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/pasteboard.h"

namespace tovira {

// What the user had on the clipboard, to be put back after a paste.
struct PasteboardSnapshot {
    // One list of (type, data) pairs per item, in clipboard order.
    std::vector<std::vector<std::pair<std::string, std::string>>> items{};

    bool operator==(const PasteboardSnapshot&) const = default;
};

// The clipboard's items, or an empty snapshot when any item is concealed
// (a password manager's entry): a secret is never read or kept.
PasteboardSnapshot takePasteboardSnapshot(const Pasteboard& pasteboard);
// Empties the clipboard, then writes the snapshot's items in one call; an
// empty snapshot leaves the clipboard empty.
void restorePasteboard(const PasteboardSnapshot& snapshot, Pasteboard& pasteboard);

}  // namespace tovira
