#include "dictation/text_inserter.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <utility>

#include "base/text.h"

namespace tovira {
namespace {

std::u16string utf16(std::u32string_view points) {
    std::u16string units;
    for (char32_t c : points) {
        if (c >= 0x10000) {
            c -= 0x10000;
            units.push_back(char16_t(0xD800 + (c >> 10)));
            units.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(char16_t(c));
        }
    }
    return units;
}

// Whether the desktop entry at `location` lists TerminalEmulator among its
// categories; an unreadable entry tells nothing.
bool desktopEntryIsTerminal(const std::filesystem::path& location) {
    std::ifstream file(location);
    std::string line;
    bool inEntry = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || !line.starts_with("Categories=")) continue;
        std::string_view categories = std::string_view(line).substr(11);
        while (!categories.empty()) {
            const std::size_t end = categories.find(';');
            if (categories.substr(0, end) == "TerminalEmulator") return true;
            if (end == std::string_view::npos) break;
            categories.remove_prefix(end + 1);
        }
    }
    return false;
}

}  // namespace

TextInserter::TextInserter(Pasteboard& pasteboard, KeyEvents& keys, MainQueue& queue, const Workspace& workspace)
    : pasteboard_(pasteboard), keys_(keys), queue_(queue), workspace_(workspace) {}

bool TextInserter::isChromiumShell(const std::filesystem::path& executable,
                                   const std::optional<std::string>& identifier) {
    // Every build of the engine ships these beside its executable.
    constexpr std::string_view engineFiles[] = {"resources.pak", "chrome_100_percent.pak", "v8_context_snapshot.bin"};
    // The browsers by their executables' names, for a copy whose folder
    // cannot be seen from here (a Flatpak's sandbox).
    constexpr std::string_view browsers[] = {"chrome", "chromium", "chromium-browser", "msedge", "brave", "vivaldi-bin",
                                             "opera"};
    constexpr std::string_view typedIdentifiers[] = {"company.thebrowser.Browser", "company.thebrowser.dia"};
    for (const std::string_view file : engineFiles) {
        std::error_code error;
        if (std::filesystem::is_regular_file(executable.parent_path() / file, error)) return true;
    }
    const std::string name = executable.filename().string();
    if (std::find(std::begin(browsers), std::end(browsers), name) != std::end(browsers)) return true;
    return identifier && std::find(std::begin(typedIdentifiers), std::end(typedIdentifiers), *identifier) !=
                             std::end(typedIdentifiers);
}

bool TextInserter::prefersTyping(const std::optional<RunningApplication>& application) {
    if (application && application->executable) {
        const std::filesystem::path& executable = *application->executable;
        auto known = chromium_.find(executable);
        if (known == chromium_.end()) {
            known = chromium_.emplace(executable, isChromiumShell(executable, application->identifier)).first;
        }
        if (known->second) return true;
    }
    // Our own dictation, still on the clipboard, is concealed too; a paste
    // over it gives back what the user had before it.
    if (restore_ && pasteboard_.changeCount() == restore_->changeCount) return false;
    for (const PasteboardItem& item : pasteboard_.items()) {
        if (item.data(Pasteboard::concealedType)) return true;
    }
    return false;
}

bool TextInserter::isTerminal(const std::optional<RunningApplication>& application) {
    if (!application || !application->identifier) return false;
    const std::string& identifier = *application->identifier;
    if (const auto known = terminals_.find(identifier); known != terminals_.end()) return known->second;
    const auto location = workspace_.applicationLocation(identifier);
    const bool terminal = location && desktopEntryIsTerminal(*location);
    terminals_.emplace(identifier, terminal);
    return terminal;
}

void TextInserter::pasteText(std::string_view text, const std::optional<RunningApplication>& application) {
    // While the clipboard still holds the previous dictation, the user's own
    // clipboard is the one taken before it: a quick run of dictations gives
    // back what the user had before the first.
    PasteboardSnapshot original = restore_ && pasteboard_.changeCount() == restore_->changeCount
                                      ? std::move(restore_->original)
                                      : takePasteboardSnapshot(pasteboard_);
    restore_.reset();

    PasteboardItem item{{{std::string(Pasteboard::plainTextType), std::string(text)},
                         {std::string(Pasteboard::concealedType), std::string(Pasteboard::concealedValue)}}};
    pasteboard_.clearContents();
    if (!pasteboard_.writeItems({item})) {
        // A paste now would insert nothing: the user's clipboard goes back
        // at once and the text is typed instead.
        restorePasteboard(original, pasteboard_);
        typeText(text);
        return;
    }
    Restore pending{std::move(original), pasteboard_.changeCount(), pasteboard_.readCount(),
                    queue_.clock().uptime(), {}};
    restore_ = std::move(pending);
    keys_.postPaste(isTerminal(application));
    scheduleRestore(restoreDelay);
}

void TextInserter::scheduleRestore(double delay) {
    restore_->task = queue_.after(delay, [this] { restoreIfRead(); });
}

void TextInserter::restoreIfRead() {
    // Someone wrote to the clipboard since the paste (the user copied): what
    // they wrote stays.
    if (pasteboard_.changeCount() != restore_->changeCount) {
        restore_.reset();
        return;
    }
    // Put back while the target may still read the paste, the user's old
    // clipboard would be pasted in place of the dictation.
    const auto reads = pasteboard_.readCount();
    const bool unread = reads && restore_->readsAtWrite && *reads <= *restore_->readsAtWrite;
    const double waited = queue_.clock().uptime() - restore_->pastedAt;
    if (unread && waited + 1e-9 < restoreLimit) {
        scheduleRestore(std::min(restoreRecheck, restoreLimit - waited));
        return;
    }
    const PasteboardSnapshot original = std::move(restore_->original);
    restore_.reset();
    restorePasteboard(original, pasteboard_);
}

std::vector<std::u16string> TextInserter::typingChunks(std::string_view text) {
    std::string flat(text);
    for (char& c : flat) {
        if (c == '\n') c = ' ';
    }
    std::vector<std::u16string> chunks;
    std::u16string chunk;
    for (const std::string& character : Text::characters(flat)) {
        const std::u16string units = utf16(Text::codePoints(character));
        if (chunk.size() + units.size() > typingChunkUnits && !chunk.empty()) {
            chunks.push_back(std::move(chunk));
            chunk.clear();
        }
        chunk += units;
    }
    if (!chunk.empty()) chunks.push_back(std::move(chunk));
    return chunks;
}

void TextInserter::typeText(std::string_view text, std::function<void()> completion) {
    auto chunks = std::make_shared<std::vector<std::u16string>>(typingChunks(text));
    typeChunk(std::move(chunks), 0, std::move(completion));
}

void TextInserter::typeChunk(std::shared_ptr<std::vector<std::u16string>> chunks, std::size_t index,
                             std::function<void()> completion) {
    if (index < chunks->size()) keys_.typeText((*chunks)[index]);
    if (index + 1 >= chunks->size()) {
        if (completion) completion();
        return;
    }
    typing_ = queue_.after(typingPause, [this, chunks, index, completion = std::move(completion)]() mutable {
        typeChunk(std::move(chunks), index + 1, std::move(completion));
    });
}

}  // namespace tovira
