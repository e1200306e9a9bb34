#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/main_queue.h"
#include "dictation/pasteboard_snapshot.h"
#include "platform/key_events.h"
#include "platform/pasteboard.h"
#include "platform/workspace.h"

namespace tovira {

// Puts a dictation's text at the caret of the application in front, by a
// clipboard paste or by synthetic typing. Main thread only.
class TextInserter {
public:
    // The user's clipboard comes back this long after a paste at the earliest.
    static constexpr double restoreDelay = 1;
    // While the target has not read the paste, the restore waits, checking
    // this often, but no longer than `restoreLimit` after the paste, so the
    // user's clipboard is not held back for ever by a target that never reads.
    static constexpr double restoreRecheck = 0.25;
    static constexpr double restoreLimit = 5;
    static constexpr std::size_t typingChunkUnits = 20;
    static constexpr double typingPause = 0.008;

    TextInserter(Pasteboard& pasteboard, KeyEvents& keys, MainQueue& queue, const Workspace& workspace);
    TextInserter(const TextInserter&) = delete;
    TextInserter& operator=(const TextInserter&) = delete;

    // Whether the text must be typed rather than pasted: into applications
    // built on the Chromium engine, and into any while the clipboard holds
    // a concealed entry (a password), which is never read, so a paste could
    // not give it back, while typing leaves it where it is.
    bool prefersTyping(const std::optional<RunningApplication>& application);

    // Whether the program at `executable` is built on the Chromium engine
    // (Chromium, Chrome, the Electron applications): the engine's own
    // resource files lie beside it, or it is one of the browsers by name.
    static bool isChromiumShell(const std::filesystem::path& executable, const std::optional<std::string>& identifier);

    // Pastes `text` into `application` (none when nothing is in front) and
    // schedules the return of the user's clipboard. Returns at once. When
    // the clipboard refuses the text, it is typed instead.
    void pasteText(std::string_view text, const std::optional<RunningApplication>& application);

    // Types `text` in short chunks with a short pause between them, letting
    // the main thread run; `completion` runs after the last chunk went out.
    void typeText(std::string_view text, std::function<void()> completion = {});

    // The chunks `text` is typed in: line feeds become spaces, at most
    // `typingChunkUnits` UTF-16 units each, a character never split (one
    // longer than that goes alone).
    static std::vector<std::u16string> typingChunks(std::string_view text);

    // Whether the application's desktop entry names it a terminal emulator,
    // which takes its paste chord with Shift. Remembered per application.
    bool isTerminal(const std::optional<RunningApplication>& application);

    bool restorePending() const { return restore_.has_value(); }

private:
    struct Restore {
        PasteboardSnapshot original;
        std::int64_t changeCount = 0;
        // What the clipboard had told of reads right after our write.
        std::optional<std::int64_t> readsAtWrite;
        double pastedAt = 0;
        TimerHandle task;
    };

    void scheduleRestore(double delay);
    void restoreIfRead();
    void typeChunk(std::shared_ptr<std::vector<std::u16string>> chunks, std::size_t index,
                   std::function<void()> completion);

    Pasteboard& pasteboard_;
    KeyEvents& keys_;
    MainQueue& queue_;
    const Workspace& workspace_;
    std::optional<Restore> restore_;
    std::map<std::string, bool> terminals_;
    // The engine test's answer per executable, for the life of the inserter.
    std::map<std::filesystem::path, bool> chromium_;
    TimerHandle typing_;
};

}  // namespace tovira
