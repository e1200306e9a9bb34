/*
 * Runs a MeetingStore against a real temporary folder and checks after each step that its
 * in-memory list and the files on disk tell the same story. The fixture supplies the root, the
 * audio file access and untranslated messages, and a test opens its store with them. Opening a
 * second store on the same root stands for the next start of the program, which is how loading and
 * clean-up are tested. Failures are provoked through the store's options, which swap out the
 * rename or the removal, or by damaging the folder behind the store's back. Storage errors are
 * then compared by case through thrownCase, or by their text.
 */
#include "records/meeting_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/localized.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "records/meeting_json.h"
#include "records/meeting_storage_error.h"
#include "records/sample_meetings.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using testing::uuid;

// Meeting::create starts a meeting in the recording stage, which deleteMeeting refuses. Setting it
// to saved here lets a test delete the meeting without further setup.
Meeting meetingAt(double createdAt, std::string title) {
    Meeting meeting = Meeting::create(std::move(title), Date{createdAt});
    meeting.stage = ProcessingStage::saved;
    return meeting;
}

std::vector<std::string> titles(const std::vector<Meeting>& meetings) {
    std::vector<std::string> result;
    for (const Meeting& meeting : meetings) result.push_back(meeting.title);
    return result;
}

// The root lies two levels below the temporary folder and is not created here, so opening a store
// has to make it. Members are built in the order they are declared, and two of them depend on an
// earlier one.
class MeetingStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<MeetingStore> open(MeetingStoreOptions options = {}) {
        return std::make_unique<MeetingStore>(root, audioFiles, std::move(options));
    }
    // A meeting's folder is named by the text of its id, so its title can change without moving
    // files.
    fs::path recordFile(const Meeting& meeting) const { return root / meeting.id.text() / "meeting.json"; }

    const Localized untranslated;
    // Takes the Localized declared above it, so the two must stay in this order. While it is in
    // force, error messages come out as the Ukrainian source strings the tests compare with.
    const Localized::Override strings{untranslated};
    testing::TempDir dir;
    // Built from dir, so it has to be declared after it.
    const fs::path root = dir / "Tovira" / "Meetings";
    SndfileAudioFile audioFiles;
};

// The case a failing call threw, for comparing with the expected one.
template <typename Call>
std::optional<MeetingStorageError::Case> thrownCase(Call call) {
    // Another kind of exception is not caught and fails the test. A call that returns normally
    // gives nullopt, so comparing the result with a case also catches a call that should have
    // thrown and did not.
    try {
        call();
    } catch (const MeetingStorageError& error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(MeetingStorageError, EveryCaseHasItsMessage) {
    const Localized untranslated;
    const Localized::Override strings(untranslated);
    const std::vector<std::pair<MeetingStorageError, std::string>> cases = {
        {MeetingStorageError::unavailable("Диск зайнятий."), "Не вдалося зберегти зустріч. Диск зайнятий."},
        {MeetingStorageError::meetingNotFound(), "Зустріч не знайдено."},
        {MeetingStorageError::invalidAudio(), "Аудіофайл порожній, пошкоджений або має непідтримуваний формат."},
        {MeetingStorageError::unsafeFileName(), "Некоректний шлях до аудіофайлу."},
        {MeetingStorageError::insufficientSpace(),
         "Недостатньо місця для збереження аудіо. Звільніть місце й повторіть."},
        {MeetingStorageError::recordingInProgress(), "Спочатку завершіть поточний запис."},
        {MeetingStorageError::processingInProgress(),
         "Спочатку зупиніть обробку зустрічі, а потім видаліть її матеріали."},
    };
    // The same text must come from description() and from what(), so code that only knows
    // std::exception still reports the full message.
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.description(), message);
        EXPECT_STREQ(error.what(), message.c_str());
    }
}

TEST(MeetingStorageError, TheUnavailableFormatIsLookedUp) {
    testing::TempDir folder;
    // The key contains the %@ placeholder, so the lookup has to happen before the reason is put
    // in. A sentence already holding "Disk busy." would match no key and stay in Ukrainian.
    folder.write("en.json", R"({"Не вдалося зберегти зустріч. %@": "Could not save the meeting. %@"})");
    const Localized english(folder.path(), "en", Logger(std::make_shared<CapturingLogSink>(), "test"));
    const Localized::Override strings(english);
    EXPECT_EQ(MeetingStorageError::unavailable("Disk busy.").description(), "Could not save the meeting. Disk busy.");
}

TEST_F(MeetingStoreTest, AMissingRootIsCreatedEmpty) {
    auto store = open();
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_EQ(store->rootDirectory(), root);
    EXPECT_TRUE(store->meetings()->empty());
    // A root that does not exist yet counts as an empty store, not as a failed load.
    EXPECT_EQ(store->loadError().get(), std::nullopt);
}

TEST_F(MeetingStoreTest, SaveWritesTheRecordInItsUpperCaseFolderAndListsItNewestFirst) {
    auto store = open();
    // The dates 100, 300, 200 are neither rising nor falling, so the expected order new, middle,
    // old can come only from sorting, not from the order of the saves or its reverse.
    const std::vector<Meeting> saved = {meetingAt(100, "old"), meetingAt(300, "new"), meetingAt(200, "middle")};
    for (const Meeting& meeting : saved) store->save(meeting);

    EXPECT_EQ(titles(store->meetings().get()), (std::vector<std::string>{"new", "middle", "old"}));
    for (const Meeting& meeting : saved) {
        EXPECT_TRUE(fs::is_directory(root / meeting.id.text()));
        // The file must hold exactly the bytes encodeMeeting gives, with nothing added around
        // them.
        EXPECT_EQ(testing::TempDir::read(recordFile(meeting)), encodeMeeting(meeting));
        EXPECT_EQ(store->meeting(meeting.id), meeting);
    }
    EXPECT_EQ(store->meeting(Uuid::random()), std::nullopt);

    // What was saved is what the next start lists.
    EXPECT_EQ(open()->meetings().get(), store->meetings().get());
}

TEST_F(MeetingStoreTest, MeetingsOfTheSameInstantKeepTheOrderTheyWereSavedIn) {
    auto store = open();
    Meeting first = meetingAt(100, "first");
    store->save(first);
    store->save(meetingAt(50, "earlier"));
    store->save(meetingAt(100, "second"));
    store->save(meetingAt(100, "third"));
    // Three meetings share the instant 100 and were saved around the one at 50. Newest first puts
    // 50 last, and the ties stay in the order first, second, third, so the sorting must not
    // shuffle equal dates.
    EXPECT_EQ(titles(store->meetings().get()), (std::vector<std::string>{"first", "second", "third", "earlier"}));

    // A save replaces the entry in its place rather than appending it again.
    first.title = "first, renamed";
    store->save(first);
    EXPECT_EQ(titles(store->meetings().get()),
              (std::vector<std::string>{"first, renamed", "second", "third", "earlier"}));
}

TEST_F(MeetingStoreTest, ObserversHearOfChangesOnly) {
    auto store = open();
    int changes = 0;
    const Connection observing = store->meetings().observe([&](const std::vector<Meeting>&) { ++changes; });
    const Meeting meeting = meetingAt(100, "one");
    store->save(meeting);
    // One save gives a count of one, so observe itself does not call the observer with the current
    // list.
    EXPECT_EQ(changes, 1);
    // Saving an equal meeting and discarding an unknown id both leave the list as it was, so the
    // count stays at 1. Only the renamed meeting below raises it to 2.
    store->save(meeting);
    store->discard(Uuid::random());
    EXPECT_EQ(changes, 1);
    Meeting renamed = meeting;
    renamed.title = "two";
    store->save(renamed);
    EXPECT_EQ(changes, 2);
}

TEST_F(MeetingStoreTest, UnsafeAudioFileNamesAreRefusedBeforeAnythingIsWritten) {
    auto store = open();
    // The backslash is refused although Linux allows it in file names. The last name needs its
    // explicit length of 10, five letters, the zero byte and ".caf", because a plain literal would
    // end at the zero byte and test just "audio".
    const std::vector<std::string> unsafe = {
        "", ".", "..", "a/b.caf", "../audio.caf", "/tmp/audio.caf", "audio.caf/", "a\\b.caf", "audio.caf\\",
        std::string("audio\0.caf", 10),
    };
    for (const std::string& name : unsafe) {
        Meeting meeting = meetingAt(100, "unsafe");
        meeting.audioFileName = name;
        EXPECT_EQ(thrownCase([&] { store->save(meeting); }), MeetingStorageError::Case::unsafeFileName) << name;
        // The missing folder shows that the name is checked before the meeting's folder is
        // created, not merely before the record is written.
        EXPECT_FALSE(fs::exists(root / meeting.id.text())) << name;
        EXPECT_EQ(thrownCase([&] { validateAudioFileName(name); }), MeetingStorageError::Case::unsafeFileName);
    }
    EXPECT_TRUE(store->meetings()->empty());

    // Having no audio file name is valid, unlike having an empty one. "..audio" passes because it
    // is an ordinary name that merely begins with dots, and spaces and non-Latin letters are
    // allowed too.
    const std::vector<std::optional<std::string>> safe = {std::nullopt, "audio.caf", "..audio", "запис 1.caf"};
    for (const std::optional<std::string>& name : safe) {
        Meeting meeting = meetingAt(100, "safe");
        meeting.audioFileName = name;
        EXPECT_NO_THROW(store->save(meeting)) << name.value_or("(absent)");
        EXPECT_TRUE(fs::exists(recordFile(meeting)));
    }
}

TEST_F(MeetingStoreTest, ARecordThatCannotBeEncodedLeavesTheOldOneWhole) {
    auto store = open();
    Meeting meeting = meetingAt(100, "one");
    meeting.segments.push_back({.id = 1, .start = 0, .end = 2, .text = "Привіт", .speaker = "me"});
    store->save(meeting);
    const std::string before = testing::TempDir::read(recordFile(meeting));

    // JSON has no way to write NaN or infinity, so encoding fails. The title is changed as well,
    // so that a list updated before the failure would show up in the comparison with the original
    // meeting.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        Meeting broken = meeting;
        broken.title = "changed";
        broken.segments[0].end = bad;
        EXPECT_EQ(thrownCase([&] { store->save(broken); }), MeetingStorageError::Case::unavailable);
        EXPECT_EQ(testing::TempDir::read(recordFile(meeting)), before);
        EXPECT_EQ(store->meetings().get(), std::vector<Meeting>{meeting});
    }
    // Nothing else is left in the folder, such as a temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / meeting.id.text()), fs::directory_iterator()), 1);
}

TEST_F(MeetingStoreTest, AFailedWriteIsUnavailableWithItsReasonAndChangesNothing) {
    // The hook takes the place of the rename that puts the finished record under its name, and
    // returns an errno value to signal failure. The save therefore fails at its last step on disk.
    auto store = open({.renameStep = [](const fs::path&, const fs::path&) { return ENOSPC; }});
    const Meeting meeting = meetingAt(100, "one");
    try {
        store->save(meeting);
        FAIL() << "the save succeeded";
    } catch (const MeetingStorageError& error) {
        // A full disk met while writing the record is reported as unavailable with the system's
        // reason, not as insufficientSpace, whose message speaks of audio.
        EXPECT_EQ(error.kind(), MeetingStorageError::Case::unavailable);
        EXPECT_EQ(error.description(), "Не вдалося зберегти зустріч. " + error.reason());
        // The reason has to name both the file and the system's error text, since it is the only
        // detail that reaches the message.
        EXPECT_NE(error.reason().find("meeting.json"), std::string::npos) << error.reason();
        EXPECT_NE(error.reason().find(std::strerror(ENOSPC)), std::string::npos) << error.reason();
    }
    EXPECT_FALSE(fs::exists(recordFile(meeting)));
    EXPECT_TRUE(store->meetings()->empty());
}

TEST_F(MeetingStoreTest, DeletionIsRefusedWhileTheMeetingIsRecordedOrProcessed) {
    const std::string recording = "Спочатку завершіть поточний запис.";
    const std::string processing = "Спочатку зупиніть обробку зустрічі, а потім видаліть її матеріали.";
    // An empty message means that deletion goes through. An interrupted recording is refused like
    // a running one, while waiting, paused, cancelled and failed meetings can be deleted.
    const std::vector<std::pair<ProcessingStage, std::string>> cases = {
        {ProcessingStage::recording, recording},
        {ProcessingStage::interrupted, recording},
        {ProcessingStage::transcribing, processing},
        {ProcessingStage::summarizing, processing},
        {ProcessingStage::saved, ""},
        {ProcessingStage::waitingForSpeechModel, ""},
        {ProcessingStage::waitingForSummaryModel, ""},
        {ProcessingStage::processingPaused, ""},
        {ProcessingStage::ready, ""},
        {ProcessingStage::cancelled, ""},
        {ProcessingStage::failed, ""},
    };
    auto store = open();
    for (const auto& [stage, message] : cases) {
        SCOPED_TRACE(std::string(storedName(stage)));
        Meeting meeting = meetingAt(100, "one");
        meeting.stage = stage;
        store->save(meeting);
        std::string thrown;
        try {
            store->deleteMeeting(meeting.id);
        } catch (const MeetingStorageError& error) {
            thrown = error.description();
        }
        EXPECT_EQ(thrown, message);
        // A refusal must leave both the folder and the entry, and a success must remove both. With
        // the recording message the two checks expect true, with "" they expect false.
        EXPECT_EQ(fs::exists(root / meeting.id.text()), !message.empty());
        EXPECT_EQ(store->meeting(meeting.id).has_value(), !message.empty());
    }
    // An unknown id is an error for deleteMeeting, whereas discard accepts one quietly.
    EXPECT_EQ(thrownCase([&] { store->deleteMeeting(Uuid::random()); }), MeetingStorageError::Case::meetingNotFound);
}

TEST_F(MeetingStoreTest, DeletingAMeetingWhoseFolderIsGoneRemovesItsEntry) {
    auto store = open();
    const Meeting meeting = meetingAt(100, "one");
    store->save(meeting);
    // The folder goes without the store knowing, so the meeting is still listed. Deletion treats
    // the missing folder as already removed and drops the entry.
    fs::remove_all(root / meeting.id.text());
    EXPECT_NO_THROW(store->deleteMeeting(meeting.id));
    EXPECT_TRUE(store->meetings()->empty());
}

TEST_F(MeetingStoreTest, AFailedRemovalKeepsTheMeetingListed) {
    auto store = open();
    Meeting meeting = meetingAt(100, "one");
    store->save(meeting);
    // The root turned into a plain file: nothing under it can be removed, or written.
    fs::remove_all(root);
    // With a plain file in the path, file operations below it fail for any user. Taking away write
    // permission would not stop a test run as root.
    dir.write("Tovira/Meetings", "not a folder");

    EXPECT_EQ(thrownCase([&] { store->deleteMeeting(meeting.id); }), MeetingStorageError::Case::unavailable);
    EXPECT_EQ(thrownCase([&] { store->discard(meeting.id); }), MeetingStorageError::Case::unavailable);
    meeting.title = "renamed";
    EXPECT_EQ(thrownCase([&] { store->save(meeting); }), MeetingStorageError::Case::unavailable);
    // The title is still "one", so neither the two failed removals nor the failed save touched the
    // list.
    EXPECT_EQ(titles(store->meetings().get()), std::vector<std::string>{"one"});
}

TEST_F(MeetingStoreTest, DiscardRemovesFolderAndEntryWhateverTheStage) {
    auto store = open();
    Meeting meeting = meetingAt(100, "recording");
    // In this stage deleteMeeting would refuse, so the test shows that discard does not look at
    // the stage.
    meeting.stage = ProcessingStage::recording;
    store->save(meeting);
    // An extra track beside the record means the folder has to be removed with all its contents.
    dir.write("Tovira/Meetings/" + meeting.id.text() + "/me.caf", "audio");
    store->discard(meeting.id);
    EXPECT_FALSE(fs::exists(root / meeting.id.text()));
    EXPECT_TRUE(store->meetings()->empty());

    // A folder without an entry goes too, and an id with neither is fine.
    const Uuid stray = Uuid::random();
    dir.write("Tovira/Meetings/" + stray.text() + "/me.caf", "audio");
    store->discard(stray);
    EXPECT_FALSE(fs::exists(root / stray.text()));
    EXPECT_NO_THROW(store->discard(Uuid::random()));
}

TEST_F(MeetingStoreTest, AKillHalfwayThroughARemovalBringsNothingBack) {
    const std::vector<std::pair<const char*, std::function<void(MeetingStore&, const Uuid&)>>> removals{
        {"delete", [](MeetingStore& store, const Uuid& id) { store.deleteMeeting(id); }},
        {"discard", [](MeetingStore& store, const Uuid& id) { store.discard(id); }},
    };
    for (const auto& [name, remove] : removals) {
        SCOPED_TRACE(name);
        // Each round starts without a root, so leftovers of the delete round cannot affect the
        // discard round.
        fs::remove_all(root);
        const Meeting meeting = meetingAt(100, "one");
        {
            // The removal gets as far as one track, and the process is killed.
            MeetingStoreOptions options;
            // Replaces the removal of the whole folder with the removal of a single track, so
            // me.caf stays behind. If the track is not there, fs::remove returns false and does
            // not throw.
            options.removeStep = [](const fs::path& folder) { fs::remove(folder / "others.caf"); };
            auto store = open(std::move(options));
            store->save(meeting);
            dir.write("Tovira/Meetings/" + meeting.id.text() + "/me.caf", "audio");
            dir.write("Tovira/Meetings/" + meeting.id.text() + "/others.caf", "audio");
            remove(*store, meeting.id);
            // The entry is dropped even though files remain, because the caller has been told that
            // the removal succeeded.
            EXPECT_TRUE(store->meetings()->empty());
        }
        auto reopened = open();
        EXPECT_TRUE(reopened->meetings()->empty());
        // The next start must do more than ignore the remains: it finishes the removal, until the
        // root is empty.
        EXPECT_TRUE(Files::list(root).empty());
    }
}

TEST_F(MeetingStoreTest, TheLoadSweepsTheTemporaryFilesOfInterruptedSaves) {
    const Meeting meeting = meetingAt(100, "one");
    open()->save(meeting);
    const fs::path folder = root / meeting.id.text();
    // Imitates a save killed before its rename: a half-written record under a temporary name,
    // beside the complete meeting.json.
    dir.write("Tovira/Meetings/" + meeting.id.text() + "/.meeting.json.tmp-00ff00ff00ff00ff", "{\"half");
    dir.write("Tovira/Meetings/" + meeting.id.text() + "/me.caf", "audio");

    auto store = open();
    EXPECT_EQ(titles(store->meetings().get()), std::vector<std::string>{"one"});
    // Only the temporary file may go. The audio track, which the record does not mention, has to
    // survive the sweep.
    EXPECT_EQ(Files::list(folder), (std::vector<fs::path>{folder / "me.caf", folder / "meeting.json"}));
}

TEST_F(MeetingStoreTest, AStepMarkedNotDoneHasNoDoneKey) {
    auto store = open();
    Meeting meeting = testing::fullMeeting();
    SummaryPoint second = meeting.summary->actions.front();
    second.id = uuid("44444444-4444-4444-8444-444444444444");
    // The copy needs its own id to be addressed separately, and no mark of its own. Otherwise its
    // isDone key would still be in the file when the test searches for it after unmarking the
    // first step.
    second.isDone.reset();
    meeting.summary->actions.push_back(second);
    store->save(meeting);
    const Uuid first = meeting.summary->actions[0].id;

    // False is stored as an absent value, so an unmarked step looks the same as one never marked,
    // in memory and in the file.
    store->setStepDone(false, first, meeting.id);
    EXPECT_EQ(store->meeting(meeting.id)->summary->actions[0].isDone, std::nullopt);
    EXPECT_EQ(testing::TempDir::read(recordFile(meeting)).find("isDone"), std::string::npos);

    store->setStepDone(true, second.id, meeting.id);
    const Meeting marked = *store->meeting(meeting.id);
    // Marking the second step must leave the first alone, since steps are found by id.
    EXPECT_EQ(marked.summary->actions[0].isDone, std::nullopt);
    EXPECT_EQ(marked.summary->actions[1].isDone, true);
    EXPECT_EQ(decodeMeeting(testing::TempDir::read(recordFile(meeting))), marked);

    // A point that is no next step changes nothing, and the meeting is saved all the same.
    fs::remove(recordFile(meeting));
    store->setStepDone(true, meeting.summary->decisions[0].id, meeting.id);
    EXPECT_EQ(store->meeting(meeting.id), marked);
    EXPECT_EQ(decodeMeeting(testing::TempDir::read(recordFile(meeting))), marked);

    EXPECT_EQ(thrownCase([&] { store->setStepDone(true, first, Uuid::random()); }),
              MeetingStorageError::Case::meetingNotFound);
}

TEST_F(MeetingStoreTest, TheAudioFileIsGivenOnlyWhenItsNameIsSafeAndItExists) {
    auto store = open();
    Meeting meeting = meetingAt(100, "one");
    EXPECT_EQ(store->audioURL(meeting), std::nullopt);
    meeting.audioFileName = "audio.caf";
    store->save(meeting);
    // The record names an audio file that has not been written, so a name alone gives no path.
    EXPECT_EQ(store->audioURL(meeting), std::nullopt);
    const fs::path audio = dir.write("Tovira/Meetings/" + meeting.id.text() + "/audio.caf", "audio");
    EXPECT_EQ(store->audioURL(meeting), audio);
    // This path leads back to the very file that exists, so the empty result can come only from
    // the check of the name.
    meeting.audioFileName = "../" + meeting.id.text() + "/audio.caf";
    EXPECT_EQ(store->audioURL(meeting), std::nullopt);
}

}  // namespace
}  // namespace tovira
