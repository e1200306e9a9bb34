/*
 * Drives TextInserter against a fake pasteboard, fake keys and a fake workspace, on a clock that
 * moves only when a test advances the queue. The first tests follow a paste from the text written
 * and the chord posted to the old clipboard coming back. The next ones cover the choice between
 * pasting and typing, and the chord a terminal gets. The last ones check how typed text is cut
 * into chunks and paced.
 */
#include "dictation/text_inserter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/main_queue.h"
#include "platform/fake/fake_key_events.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/fake/fake_workspace.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

using testing::TempDir;

PasteboardItem textItem(std::string text) { return {{{std::string(Pasteboard::plainTextType), std::move(text)}}}; }

// Two representations and no plain text, so a restore that kept only the text would show up as a
// difference.
PasteboardItem imageItem() { return {{{"image/png", "PNG"}, {"text/uri-list", "file:///tmp/a.png"}}}; }

// Carries the same mark as dictationItem(), so the mark alone cannot tell a password from the
// inserter's own paste.
PasteboardItem concealedItem() {
    return {{{std::string(Pasteboard::plainTextType), "hunter2"},
             {std::string(Pasteboard::concealedType), std::string(Pasteboard::concealedValue)}}};
}

// What a paste puts on the clipboard: the text, kept out of clipboard histories.
PasteboardItem dictationItem() {
    return {{{std::string(Pasteboard::plainTextType), "dictation"},
             {std::string(Pasteboard::concealedType), std::string(Pasteboard::concealedValue)}}};
}

// Declaration order matters: the queue needs the clock and the inserter needs the other four, so
// it is built last and destroyed first.
class TextInserterTest : public ::testing::Test {
protected:
    ManualClock clock;
    ManualMainQueue queue{clock};
    FakePasteboard pasteboard;
    FakeKeyEvents keys;
    FakeWorkspace workspace;
    TextInserter inserter{pasteboard, keys, queue, workspace};
};

TEST_F(TextInserterTest, PasteWritesConcealedTextPostsChordAndRestoresAfterASecond) {
    pasteboard.replaceByOthers({imageItem()});
    inserter.pasteText("привіт\nсвіт", std::nullopt);
    ASSERT_EQ(pasteboard.items().size(), 1u);
    EXPECT_EQ(pasteboard.text(), "привіт\nсвіт");  // a line feed is pasted as it is
    EXPECT_EQ(*pasteboard.items().front().data(Pasteboard::concealedType), Pasteboard::concealedValue);
    // false is the plain chord; with no target application known, the shifted one is not used.
    EXPECT_EQ(keys.pastes, std::vector<bool>{false});
    // The two steps add up to exactly one second, so the restore may come neither before it nor
    // after it.
    queue.advance(0.9);
    EXPECT_EQ(pasteboard.text(), "привіт\nсвіт");
    queue.advance(0.1);
    EXPECT_FALSE(inserter.restorePending());
    EXPECT_EQ(pasteboard.items(), std::vector<PasteboardItem>{imageItem()});
}

// What the clipboard holds after a sequence of pastes and copies.
TEST_F(TextInserterTest, RestoreSequences) {
    enum class Step { paste, userCopies, wait };
    struct Case {
        const char* name;
        std::vector<PasteboardItem> before;
        std::vector<std::pair<Step, double>> steps;  // the step, then seconds passing
        std::vector<PasteboardItem> after;
    };
    // In the first case the pastes fall at 0 and 0.5 and the check at 1.4. A restore counted from
    // the first paste would have run at 1.0; counted from the second it is due at 1.5, which the
    // next case reaches. In the fourth the copy lands at 0.5 and the second paste at 0.7, so by
    // 1.7 the copy is back.
    const std::vector<Case> cases = {
        {"two pastes half a second apart restore the clipboard before the first",
         {textItem("mine")},
         {{Step::paste, 0.5}, {Step::paste, 0.9}},
         {dictationItem()}},
        {"… and it comes back a second after the second",
         {textItem("mine")},
         {{Step::paste, 0.5}, {Step::paste, 1.0}},
         {textItem("mine")}},
        {"a copy within the second stays",
         {textItem("mine")},
         {{Step::paste, 0.5}, {Step::userCopies, 2.0}},
         {textItem("copied")}},
        {"a paste after that copy gives the copy back, not the older clipboard",
         {textItem("mine")},
         {{Step::paste, 0.5}, {Step::userCopies, 0.2}, {Step::paste, 1.0}},
         {textItem("copied")}},
        {"an empty clipboard stays empty", {}, {{Step::paste, 1.0}}, {}},
        {"a concealed entry is never read: nothing comes back", {concealedItem()}, {{Step::paste, 1.0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These hide the fixture's members of the same names, so a restore still pending at the
        // end of one case cannot reach the next. Only the workspace is shared.
        ManualClock clock;
        ManualMainQueue queue{clock};
        FakePasteboard pasteboard;
        FakeKeyEvents keys;
        TextInserter inserter{pasteboard, keys, queue, workspace};
        pasteboard.replaceByOthers(c.before);
        for (const auto& [step, seconds] : c.steps) {
            if (step == Step::paste) inserter.pasteText("dictation", std::nullopt);
            if (step == Step::userCopies) pasteboard.replaceByOthers({textItem("copied")});
            // Time passes after the step, so a step's seconds are the gap before the one that
            // follows.
            queue.advance(seconds);
        }
        // The concealed case ends empty: the paste replaced the password and nothing was kept to
        // put back.
        EXPECT_EQ(pasteboard.items(), c.after);
    }
}

TEST_F(TextInserterTest, RestoreWaitsUntilTheTargetHasReadThePaste) {
    // With this set the pasteboard reports whether others have read it, and the restore depends on
    // that as well as on the time.
    pasteboard.tellsReads = true;
    pasteboard.replaceByOthers({textItem("mine")});
    inserter.pasteText("dictation", std::nullopt);
    // Twice the usual second has passed, so only the missing read can be holding the restore back.
    queue.advance(2);
    // The target is busy and has not read yet: the dictation stays.
    EXPECT_EQ(pasteboard.text(), "dictation");
    pasteboard.readByOthers();
    // The read is noticed at a recheck and not at once, so up to one whole interval has to pass.
    queue.advance(TextInserter::restoreRecheck);
    EXPECT_EQ(pasteboard.text(), "mine");
}

TEST_F(TextInserterTest, ARestoreAfterAnEarlyReadStillWaitsTheSecond) {
    pasteboard.tellsReads = true;
    pasteboard.replaceByOthers({textItem("mine")});
    inserter.pasteText("dictation", std::nullopt);
    // The read comes at time 0, yet the restore waits for 1.0: a read does not shorten the second,
    // it only allows the restore after it.
    pasteboard.readByOthers();
    queue.advance(0.9);
    EXPECT_EQ(pasteboard.text(), "dictation");
    queue.advance(0.1);
    EXPECT_EQ(pasteboard.text(), "mine");
}

TEST_F(TextInserterTest, AnUnreadPasteGivesTheClipboardBackAtTheLimit) {
    pasteboard.tellsReads = true;
    pasteboard.replaceByOthers({textItem("mine")});
    inserter.pasteText("dictation", std::nullopt);
    // Nobody reads in this test, so the limit alone ends the wait. Checking 0.01 before it and
    // then at it pins the moment down.
    queue.advance(TextInserter::restoreLimit - 0.01);
    EXPECT_EQ(pasteboard.text(), "dictation");
    queue.advance(0.01);
    EXPECT_EQ(pasteboard.text(), "mine");
    EXPECT_FALSE(inserter.restorePending());
}

TEST_F(TextInserterTest, AConcealedClipboardIsTypedIntoSoThePasswordStays) {
    pasteboard.replaceByOthers({textItem("mine")});
    EXPECT_FALSE(inserter.prefersTyping(std::nullopt));
    // A paste here would lose the password for good, as a concealed entry is not read and so
    // cannot be restored. Typing leaves the clipboard alone.
    pasteboard.replaceByOthers({concealedItem()});
    EXPECT_TRUE(inserter.prefersTyping(std::nullopt));
    // Our own dictation on the clipboard is concealed too, but a paste over
    // it still gives back the clipboard before it.
    pasteboard.replaceByOthers({textItem("mine")});
    inserter.pasteText("dictation", std::nullopt);
    EXPECT_FALSE(inserter.prefersTyping(std::nullopt));
}

TEST_F(TextInserterTest, AClipboardThatRefusesTheTextGetsItTyped) {
    pasteboard.replaceByOthers({textItem("mine")});
    pasteboard.refuses = true;
    inserter.pasteText("dictation", std::nullopt);
    // The chord would have pasted whatever the clipboard still held, so none may be posted; the
    // text goes out as keystrokes. The old clipboard is written back within the same call, which
    // leaves no restore pending.
    EXPECT_TRUE(keys.pastes.empty());
    EXPECT_EQ(keys.typed, std::vector<std::u16string>{u"dictation"});
    EXPECT_FALSE(inserter.restorePending());
    // The user's clipboard was asked back at once.
    EXPECT_EQ(pasteboard.writes.back(), std::vector<PasteboardItem>{textItem("mine")});
}

TEST_F(TextInserterTest, TerminalsGetTheShiftedPasteChord) {
    TempDir dir;
    // TerminalEmulator stands in the main group here, and the other Categories line in the action
    // group must not override it.
    const auto terminal = dir.write("term.desktop",
                                    "[Desktop Entry]\nName=Term\nCategories=System;TerminalEmulator;\n"
                                    "[Desktop Action new]\nCategories=Other;\n");
    // The reverse: TerminalEmulator appears only under an action, which does not make the editor a
    // terminal.
    const auto editor = dir.write("edit.desktop",
                                  "[Desktop Entry]\nName=Edit\nCategories=Utility;TextEditor;\n"
                                  "[Desktop Action x]\nCategories=TerminalEmulator;\n");
    workspace.installed["org.example.Term"] = {terminal, "Term", "term"};
    workspace.installed["org.example.Edit"] = {editor, "Edit", "edit"};
    const RunningApplication term{"org.example.Term", "Term", 10};
    const RunningApplication edit{"org.example.Edit", "Edit", 11};
    // This identifier is not among the installed ones and the next application has none at all.
    // Both fall back to the plain chord.
    const RunningApplication unknown{"org.example.Gone", "Gone", 12};
    const RunningApplication nameless{std::nullopt, "", 13};
    for (const auto& app : {term, edit, unknown, nameless}) inserter.pasteText("x", app);
    // One entry per paste in the order of the loop: only the terminal gets the shifted chord.
    EXPECT_EQ(keys.pastes, (std::vector<bool>{true, false, false, false}));
    inserter.pasteText("x", std::nullopt);
    EXPECT_FALSE(keys.pastes.back());
}

TEST_F(TextInserterTest, ProgramsOnTheChromiumEngineAreTypedInto) {
    TempDir dir;
    // Folders laid out as the packages lay them out.
    dir.write("chromium/chromium", "");
    // The files are empty because only their names and their place beside the executable count.
    dir.write("chromium/resources.pak", "");
    dir.write("electron-app/slack", "");
    dir.write("electron-app/chrome_100_percent.pak", "");
    dir.write("snapshot-only/code", "");
    dir.write("snapshot-only/v8_context_snapshot.bin", "");
    dir.write("editor/gedit", "");
    dir.write("editor/resources/resources.pak", "");
    // The rows under gone/ have no folder to look into, so the identifier alone decides, and its
    // case matters. The last row shows that com.slack.Slack is not decisive by itself: the
    // Electron row is typed into because of its folder.
    const struct {
        std::string name;
        std::optional<std::filesystem::path> executable;
        std::optional<std::string> identifier;
        bool typed;
    } cases[] = {
        {"the engine's resources beside it", dir / "chromium/chromium", std::nullopt, true},
        {"an Electron application", dir / "electron-app/slack", "com.slack.Slack", true},
        {"the engine's snapshot beside it", dir / "snapshot-only/code", std::nullopt, true},
        {"a program whose resources lie deeper", dir / "editor/gedit", "org.gnome.gedit", false},
        {"a browser seen from outside its sandbox", "/app/extra/chrome", "com.google.Chrome", true},
        {"a folder that does not exist", dir / "gone/editor", std::nullopt, false},
        {"a listed identifier", dir / "gone/arc", "company.thebrowser.Browser", true},
        {"an identifier told apart by case", dir / "gone/arc", "company.thebrowser.browser", false},
        {"no executable known", std::nullopt, "com.slack.Slack", false},
    };
    for (const auto& c : cases) {
        // Answers are remembered per program and the rows share one pid, so a new inserter keeps
        // one row's answer out of the next.
        TextInserter fresh{pasteboard, keys, queue, workspace};
        const RunningApplication app{.identifier = c.identifier, .localizedName = c.name, .pid = 7,
                                     .executable = c.executable};
        EXPECT_EQ(fresh.prefersTyping(app), c.typed) << c.name;
    }
    EXPECT_FALSE(inserter.prefersTyping(std::nullopt));

    // Asked once per program: a folder that changes later keeps its answer.
    const RunningApplication app{.pid = 8, .executable = dir / "editor/gedit"};
    EXPECT_FALSE(inserter.prefersTyping(app));
    // Now the file lies right beside gedit, which a first look would take for the engine. The
    // answer given before must stand.
    dir.write("editor/resources.pak", "");
    EXPECT_FALSE(inserter.prefersTyping(app));
}

// Debian's chromium as installed: the executable the process runs lies in
// /usr/lib/chromium (the one on the PATH is a script that starts it). The
// folder alone decides: a program of any name beside those files is typed
// into, and the same name elsewhere is not.
TEST_F(TextInserterTest, TheInstalledChromiumIsTypedIntoByItsFolder) {
    const std::filesystem::path chromium = "/usr/lib/chromium/chromium";
    // The result depends on the machine, so the test is skipped where the browser is not
    // installed.
    if (!std::filesystem::is_regular_file(chromium)) GTEST_SKIP() << "no Chromium installed";
    EXPECT_TRUE(TextInserter::isChromiumShell(chromium, std::nullopt));
    // The name is made up: the executable itself need not exist, since only its folder is looked
    // at.
    EXPECT_TRUE(TextInserter::isChromiumShell(chromium.parent_path() / "some-electron-app", std::nullopt));
    TempDir dir;
    // The same name in a folder without the engine's files, so a match by name would fail here.
    dir.write("some-electron-app", "");
    EXPECT_FALSE(TextInserter::isChromiumShell(dir / "some-electron-app", std::nullopt));
}

// Joins copies of a piece; zero times gives an empty string. Needs a string type, as a literal is
// an array and has no +=.
template <class S>
S repeated(const S& piece, int times) {
    S all;
    for (int i = 0; i < times; ++i) all += piece;
    return all;
}
// These two overloads take literals and wrap them in a string before calling the template.
std::string repeated(const char* piece, int times) { return repeated(std::string(piece), times); }
std::u16string repeated(const char16_t* piece, int times) { return repeated(std::u16string(piece), times); }

TEST(TextInserterChunksTest, Chunks) {
    struct Case {
        std::string text;
        std::vector<std::u16string> chunks;
    };
    // With at most 20 UTF-16 units to a chunk, 45 letters give 20, 20 and 5.
    const std::string ascii45(45, 'a');
    const std::u16string a20(20, u'a');
    // Lengths count UTF-16 units, but cuts fall only between whole characters. After 19 letters an
    // emoji of 2 units would make 21, and after 15 the family of 11 would make 26, so both start a
    // new chunk. A line feed is typed as a space, whereas a paste keeps it.
    const Case cases[] = {
        {"", {}},
        {ascii45, {a20, a20, u"aaaaa"}},
        {std::string(20, 'b'), {std::u16string(20, u'b')}},
        {"рядок\nдругий", {u"рядок другий"}},
        // Emoji count two units: ten fit a chunk.
        {repeated("😀", 11), {repeated(u"😀", 10), u"😀"}},
        // Nineteen letters and an emoji: the emoji goes whole into the next.
        {std::string(19, 'c') + "😀", {std::u16string(19, u'c'), u"😀"}},
        // A family emoji of 11 UTF-16 units is never split.
        {std::string(15, 'd') + "👨‍👩‍👧‍👦", {std::u16string(15, u'd'), u"👨‍👩‍👧‍👦"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextInserter::typingChunks(c.text), c.chunks) << c.text;
    }
    // A single character longer than a chunk goes out alone.
    std::string long_ = "e";
    // One e and 25 combining accents are a single character of 26 units. It exceeds the 20 but may
    // not be split, and the f that follows gets a chunk of its own.
    for (int i = 0; i < 25; ++i) long_ += "\u0301";
    const auto chunks = TextInserter::typingChunks(long_ + "f");
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].size(), 26u);
    EXPECT_EQ(chunks[1], u"f");
}

TEST_F(TextInserterTest, TypingPausesOnTheMainQueueBetweenChunks) {
    bool done = false;
    inserter.typeText(std::string(45, 'a'), [&] { done = true; });
    // The first chunk goes out inside typeText itself; later ones wait for the queue.
    EXPECT_EQ(keys.typed.size(), 1u);
    // Just short of the pause nothing more may be typed; the missing 0.001 then releases exactly
    // one chunk.
    queue.advance(TextInserter::typingPause - 0.001);
    EXPECT_EQ(keys.typed.size(), 1u);
    queue.advance(0.001);
    EXPECT_EQ(keys.typed.size(), 2u);
    EXPECT_FALSE(done);
    // Three chunks need two pauses, and the callback must have run once the last chunk is out, not
    // before.
    queue.advance(TextInserter::typingPause);
    EXPECT_EQ(keys.typed, (std::vector<std::u16string>{std::u16string(20, u'a'), std::u16string(20, u'a'), u"aaaaa"}));
    EXPECT_TRUE(done);
    // Typing must leave the clipboard untouched, which is what makes it fit for a concealed one.
    EXPECT_TRUE(pasteboard.calls.empty());
}

}  // namespace
}  // namespace tovira
