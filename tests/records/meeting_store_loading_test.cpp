// The store's load at start-up, from meeting folders made by the tests as a
// crash, a forced quit or a damaged disk leaves them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/localized.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "records/audio_fixtures.h"
#include "records/meeting_json.h"
#include "records/meeting_store.h"
#include "records/sample_meetings.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using testing::uuid;
using testing::writeAudio;

// These texts are written out in full rather than taken from the store, so a changed wording fails
// a test. They are what the store gives while the fixture's untranslated strings are in force.
const std::string restoredText = "Відновлено збережену частину запису після переривання.";
const std::string lostText = "Запис перервано. Не вдалося відновити придатне для відтворення аудіо.";
const std::string joinText =
    "Частину запису ще не об'єднано. Звільніть місце на диску і відкрийте Tovira знову, щоб зберегти запис повністю.";
const std::string pausedText =
    "Обробку перервано. Збережені матеріали доступні; обробка продовжиться після повернення.";
const std::string twiceText = "Обробка цієї зустрічі двічі перервалася. Спробуйте ще раз: «Обробити запис».";
// Ends in a space because the first folder's line follows directly. Further folders are parted by
// line breaks.
const std::string someFailedText = "Не вдалося відкрити деякі зустрічі. ";

// Each call yields a meeting with its own id, which the tests rely on when they put several side
// by side. The creation time matters where the order of the list is checked.
Meeting meetingIn(ProcessingStage stage, double createdAt = 800000000) {
    Meeting meeting = Meeting::create("Нарада", Date{createdAt});
    meeting.stage = stage;
    return meeting;
}

// Every file and folder under `folder`, with the bytes of each file; links are
// not followed.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // Names are relative to the folder, so snapshots of two different roots can be compared. Only
    // names, kinds and bytes are recorded: a file rewritten with the same content does not show.
    std::map<std::string, std::string> entries;
    for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator(); ++entry) {
        const std::string name = entry->path().lexically_relative(folder).string();
        // Links are tested first because is_directory() follows them and would take a link to a
        // folder for the folder itself.
        if (entry->is_symlink()) {
            entries[name] = "link to " + fs::read_symlink(entry->path()).string();
            entry.disable_recursion_pending();
        } else if (entry->is_directory()) {
            entries[name] = "folder";
        } else if (entry->is_fifo()) {
            // A pipe must be caught before the read below, which would wait for a writer that
            // never comes.
            entries[name] = "pipe";
        } else {
            entries[name] = testing::TempDir::read(entry->path());
        }
    }
    return entries;
}

// Gives each test an empty temporary folder and the means to fill it before a store is opened.
// Nothing is loaded until open() is called, so records, audio and options must all be in place by
// then. The members are public because the parameter tables and tracks() reach them through a
// reference to the fixture.
class MeetingStoreLoadingTest : public ::testing::Test {
public:
    // id.text() is in upper case, the spelling the store uses for its folders.
    fs::path folderOf(const Meeting& meeting) const { return root / meeting.id.text(); }
    // The record as the store writes it.
    void put(const Meeting& meeting) { putBytes(meeting.id.text(), encodeMeeting(meeting)); }
    // Takes the folder name apart from the bytes, so a test can store a record under a name that
    // does not match its id, or bytes that are no record.
    void putBytes(const std::string& folder, const std::string& bytes) {
        dir.write("Meetings/" + folder + "/meeting.json", bytes);
    }
    // Reads the file itself and not the store's list, to show what would be found after a restart.
    Meeting stored(const Meeting& meeting) const {
        return decodeMeeting(testing::TempDir::read(folderOf(meeting) / "meeting.json"));
    }
    // Makes a new store each time, so calling it again plays the part of a restart on the same
    // folder.
    std::unique_ptr<MeetingStore> open() { return std::make_unique<MeetingStore>(root, audioFiles, options); }

    // Declared before the override that is built from it, so it is constructed first and destroyed
    // last.
    const Localized untranslated;
    const Localized::Override strings{untranslated};
    testing::TempDir dir;
    // Built from dir, which therefore has to be declared above it.
    const fs::path root = dir / "Meetings";
    SndfileAudioFile audioFiles;
    MeetingStoreOptions options;
};

TEST_F(MeetingStoreLoadingTest, ARootThatCannotBeOpenedIsReportedAndKept) {
    dir.write("Meetings", "a file in the folder's place");
    auto store = open();
    // An absent error turns into an empty string, so the check below fails with a message instead
    // of reading an empty optional.
    const std::string error = store->loadError()->value_or("");
    EXPECT_TRUE(error.starts_with("Не вдалося відкрити сховище зустрічей. Помилка файлу «Meetings»: ")) << error;
    EXPECT_TRUE(store->meetings()->empty());
    // The file in the way must not be replaced by a folder.
    EXPECT_EQ(testing::TempDir::read(root), "a file in the folder's place");
}

// The name decides first. Entries not named by an id are left alone and unlisted, even "notes"
// with its perfectly good record. Under an id name, a folder without meeting.json is removed
// together with the audio inside, and so is a plain file.
TEST_F(MeetingStoreLoadingTest, EntriesAreListedRemovedOrLeftAloneByTheirNames) {
    const Meeting older = meetingIn(ProcessingStage::ready, 100);
    const Meeting newer = meetingIn(ProcessingStage::saved, 200);
    put(older);
    put(newer);
    dir.write("Meetings/notes/meeting.json", encodeMeeting(meetingIn(ProcessingStage::ready)));
    dir.write("Meetings/readme.txt", "мої нотатки");
    dir.write("Meetings/.E621E1F8-C36C-495A-93FC-0C247A3E6E5F/meeting.json", "hidden");
    // Leftovers of meetings removed halfway: a folder without its record, and a plain file.
    dir.write("Meetings/11111111-1111-4111-8111-111111111111/me.caf", "audio");
    dir.write("Meetings/22222222-2222-4222-8222-222222222222", "not a folder");

    auto store = open();
    // The newest meeting comes first: created at 200, then at 100.
    EXPECT_EQ(store->meetings().get(), (std::vector<Meeting>{newer, older}));
    EXPECT_EQ(store->loadError().get(), std::nullopt);
    EXPECT_TRUE(fs::exists(root / "notes" / "meeting.json"));
    EXPECT_TRUE(fs::exists(root / "readme.txt"));
    EXPECT_TRUE(fs::exists(root / ".E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_FALSE(fs::exists(root / "11111111-1111-4111-8111-111111111111"));
    EXPECT_FALSE(fs::exists(root / "22222222-2222-4222-8222-222222222222"));
}

TEST_F(MeetingStoreLoadingTest, UnreadableFoldersAreNamedInTheLoadErrorAndLeftUntouched) {
    // Changes the JSON and not the Meeting, because a Meeting has no way to hold a null title or
    // an unknown stage. The id is set to the folder's name, so the change is the one thing wrong
    // with the record.
    const auto record = [](const std::string& id, const std::function<void(Json&)>& change) {
        Meeting meeting = meetingIn(ProcessingStage::recording);
        meeting.id = uuid(id);
        Json json = toJson(meeting);
        change(json);
        return writeJson(json, recordJsonOptions);
    };
    // The returned lambda keeps copies of the key and value, since it runs after this call has
    // ended. It changes existing members only and adds none, so the key has to be in the record
    // already.
    const auto set = [](std::string key, Json value) {
        return [key, value](Json& json) {
            for (auto& [name, member] : json.asObject()) {
                if (name == key) member = value;
            }
        };
    };
    const std::string unsafe = "Некоректний шлях до аудіофайлу.";
    const std::string badData = "Дані зустрічі некоректні: ";
    // Only the start of a description is given, because its end may depend on the parser or the
    // system.
    struct Bad {
        std::string id;
        std::string expectedStart;  // of the description
    };
    // Listed in ascending order of id, which is also the order in which the lines of the load
    // error are compared below.
    const std::vector<Bad> bad = {
        {"00000000-0000-4000-8000-000000000001", badData},
        {"00000000-0000-4000-8000-000000000002", badData + "title"},
        {"00000000-0000-4000-8000-000000000003", badData + "title"},
        {"00000000-0000-4000-8000-000000000004", badData + "stage"},
        {"00000000-0000-4000-8000-000000000005", unsafe},
        {"00000000-0000-4000-8000-000000000006", unsafe},
        {"00000000-0000-4000-8000-000000000007", "Помилка файлу «meeting.json»: "},
        {"00000000-0000-4000-8000-000000000008", "Помилка файлу «meeting.json»: " + std::string(std::strerror(ELOOP))},
        // A pipe would block the whole load until a writer came.
        {"00000000-0000-4000-8000-000000000009", "Помилка файлу «meeting.json»: " + std::string(std::strerror(EINVAL))},
    };
    // Cut off in the middle, as by a write that never finished.
    putBytes(bad[0].id, R"({"id": "00000000-0000-4000-8000-000000000001", "title": )");
    putBytes(bad[1].id, record(bad[1].id, [](Json& json) {
                 std::erase_if(json.asObject(), [](const auto& member) { return member.first == "title"; });
             }));
    putBytes(bad[2].id, record(bad[2].id, set("title", Json(nullptr))));
    putBytes(bad[3].id, record(bad[3].id, set("stage", Json("paused"))));
    // A valid id, but not the one that names the folder.
    putBytes(bad[4].id, record(bad[4].id, set("id", Json("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"))));
    // The name climbs out of the meeting's own folder, so the record must be refused before any
    // audio is looked for there.
    putBytes(bad[5].id,
             record(bad[5].id, [](Json& json) { json.asObject().emplace_back("audioFileName", "../a.caf"); }));
    // A folder stands where the record file should be.
    fs::create_directories(root / bad[6].id / "meeting.json");
    // The link points to its own name, so following it never ends and the system gives ELOOP.
    fs::create_directory_symlink(bad[7].id, root / bad[7].id);
    fs::create_directories(root / bad[8].id);
    ASSERT_EQ(::mkfifo((root / bad[8].id / "meeting.json").c_str(), 0600), 0);
    for (const Bad& folder : bad) {
        // Audio in the other folders shows that a record that cannot be read does not get its
        // folder removed. Nothing can be written through the looping link, so it is skipped.
        if (folder.id != bad[7].id) dir.write("Meetings/" + folder.id + "/me.caf", "audio " + folder.id);
    }
    const Meeting good = meetingIn(ProcessingStage::ready);
    put(good);
    const auto before = snapshot(root);

    auto store = open();
    // One good meeting among nine bad ones still loads, and the snapshot shows that not a byte of
    // the bad ones moved.
    EXPECT_EQ(store->meetings().get(), std::vector<Meeting>{good});
    EXPECT_EQ(snapshot(root), before);
    ASSERT_TRUE(store->loadError().get());
    const std::string& error = *store->loadError().get();
    ASSERT_TRUE(error.starts_with(someFailedText)) << error;
    std::vector<std::string> lines;
    // Splits the rest of the error at line breaks. With "a\nb" after the opening text, the first
    // pass takes "a" and the second finds no break, so min() stops at the end and gives "b". Since
    // the bound is inclusive, a stray break at the end would add an empty line and upset the count
    // below.
    for (std::size_t start = someFailedText.size(), end = 0; start <= error.size(); start = end + 1) {
        end = std::min(error.find('\n', start), error.size());
        lines.push_back(error.substr(start, end - start));
    }
    // Stops the test when the counts differ, because the loop below indexes lines by the position
    // in bad.
    ASSERT_EQ(lines.size(), bad.size()) << error;
    for (std::size_t index = 0; index < bad.size(); ++index) {
        EXPECT_TRUE(lines[index].starts_with(bad[index].id + ": " + bad[index].expectedStart)) << lines[index];
    }
    // Compared in full: nothing may follow this message, whereas others go on with details.
    EXPECT_EQ(lines[4], bad[4].id + ": " + unsafe);
}

// On a file system that tells case apart, the lower-case folder and the one the store writes to
// are two folders. Without the rename, saving would start a second folder and deleting would miss
// the first.
TEST_F(MeetingStoreLoadingTest, AFolderNamedByALowerCaseIdTakesTheNameTheStoreWritesTo) {
    const Meeting meeting = meetingIn(ProcessingStage::ready);
    std::string lower = meeting.id.text();
    // The cast matters because tolower() is undefined for negative values, which a plain char can
    // have.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    putBytes(lower, encodeMeeting(meeting));
    dir.write("Meetings/" + lower + "/me.caf", "audio");

    auto store = open();
    EXPECT_EQ(store->meetings().get(), std::vector<Meeting>{meeting});
    EXPECT_EQ(store->loadError().get(), std::nullopt);
    // The whole folder moves, audio included, and the record inside keeps its bytes.
    EXPECT_EQ(snapshot(root), (std::map<std::string, std::string>{{meeting.id.text(), "folder"},
                                                                   {meeting.id.text() + "/me.caf", "audio"},
                                                                   {meeting.id.text() + "/meeting.json",
                                                                    encodeMeeting(meeting)}}));
    Meeting renamed = meeting;
    renamed.title = "Перейменована";
    store->save(renamed);
    // A second store finds just one meeting, so the save went into the renamed folder and not
    // beside it.
    EXPECT_EQ(open()->meetings().get(), std::vector<Meeting>{renamed});

    // Deleted, it does not come back.
    store->deleteMeeting(meeting.id);
    EXPECT_TRUE(open()->meetings()->empty());
}

// The rename to upper case is impossible here because the name is taken. The meeting under the
// upper-case name is listed, while the other is neither merged nor overwritten.
TEST_F(MeetingStoreLoadingTest, ALowerCaseTwinOfAnotherFolderIsReportedAndKept) {
    const Meeting meeting = meetingIn(ProcessingStage::ready);
    Meeting twin = meeting;
    twin.title = "Двійник";
    std::string lower = meeting.id.text();
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    put(meeting);
    putBytes(lower, encodeMeeting(twin));
    const auto before = snapshot(root);

    auto store = open();
    EXPECT_EQ(store->meetings().get(), std::vector<Meeting>{meeting});
    EXPECT_EQ(snapshot(root), before);
    const std::string error = store->loadError()->value_or("");
    // The line starts with the folder that could not be renamed, while the file named in the error
    // is the target that already exists.
    EXPECT_TRUE(error.starts_with(someFailedText + lower + ": Помилка файлу «" + meeting.id.text() + "»: " +
                                  std::strerror(EEXIST)))
        << error;
}

// A recording cut off by a crash, as its folder is left.
struct CutOffRecording {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    ProcessingStage stage;
    // The main file as the record names it. The file itself may be missing, which is a case of its
    // own.
    std::optional<std::string> audioFileName;
    // Runs after the record is written and before the store opens, and adds the audio.
    std::function<void(MeetingStoreLoadingTest&, const fs::path& folder)> leave;
    ProcessingStage expectedStage;
    double expectedDuration;
    std::string expectedMessage;
};
// Test listings name the case rather than dump its bytes.
void PrintTo(const CutOffRecording& value, std::ostream* out) { *out << value.name; }

// Takes WithParamInterface and not TestWithParam, because the fixture already derives from
// ::testing::Test.
class CutOffRecordingTest : public MeetingStoreLoadingTest, public ::testing::WithParamInterface<CutOffRecording> {};

TEST_P(CutOffRecordingTest, IsRepairedAndSaved) {
    const CutOffRecording& cut = GetParam();
    Meeting meeting = meetingIn(cut.stage);
    meeting.audioFileName = cut.audioFileName;
    put(meeting);
    cut.leave(*this, folderOf(meeting));

    auto store = open();
    // Stops here when the list is empty, because front() below would then be undefined.
    ASSERT_EQ(store->meetings()->size(), 1u);
    const Meeting& repaired = store->meetings()->front();
    EXPECT_EQ(repaired.stage, cut.expectedStage);
    EXPECT_DOUBLE_EQ(repaired.duration, cut.expectedDuration);
    EXPECT_EQ(repaired.errorMessage, cut.expectedMessage);
    // The repair must be on disk as well as in the list, or the next start would find the same
    // cut-off recording again.
    EXPECT_EQ(stored(meeting), repaired);
    EXPECT_EQ(store->loadError().get(), std::nullopt);
}

// Lengths are in seconds at 8000 frames each, so 10 seconds gives 80000 frames. The two tracks
// differ in level as well as in length.
void tracks(MeetingStoreLoadingTest& test, const fs::path& folder, double meSeconds, double othersSeconds) {
    writeAudio(test.audioFiles, folder / "me.caf", std::int64_t(meSeconds * 8000), 100);
    writeAudio(test.audioFiles, folder / "others.caf", std::int64_t(othersSeconds * 8000), 200);
}

// The rows settle which file counts. A main file that exists decides alone, even when it is empty,
// and the tracks are asked only when there is none. Of the tracks, the longer playable one gives
// the duration, so 10 and 12 seconds make 12. With nothing playable the meeting fails with a
// duration of 0.
INSTANTIATE_TEST_SUITE_P(
    Folders, CutOffRecordingTest,
    ::testing::Values(
        CutOffRecording{"RecordingWithoutAudio", ProcessingStage::recording, std::nullopt,
                        [](MeetingStoreLoadingTest&, const fs::path&) {}, ProcessingStage::failed, 0, lostText},
        CutOffRecording{"RecordingTakesTheLongerTrack", ProcessingStage::recording, std::nullopt,
                        [](MeetingStoreLoadingTest& test, const fs::path& folder) { tracks(test, folder, 10, 12); },
                        ProcessingStage::saved, 12, restoredText},
        CutOffRecording{"TracksOfWritersThatNeverClosed", ProcessingStage::interrupted, std::nullopt,
                        [](MeetingStoreLoadingTest& test, const fs::path& folder) {
                            // These tracks lack a proper close, the state a killed process leaves
                            // behind, and yet their full length must be found.
                            testing::writeUnfinishedAudio(test.audioFiles, folder / "me.caf", 10 * 8000);
                            testing::writeUnfinishedAudio(test.audioFiles, folder / "others.caf", 12 * 8000);
                            // Goes a step further for the longer track, the one the expected 12
                            // seconds depend on.
                            testing::unsetCafDataSize(folder / "others.caf");
                        },
                        ProcessingStage::saved, 12, restoredText},
        CutOffRecording{"OneTrackIsNoAudio", ProcessingStage::recording, std::nullopt,
                        [](MeetingStoreLoadingTest& test, const fs::path& folder) {
                            // A file that is not audio does not spoil the other track, which gives
                            // its 7 seconds.
                            test.dir.write("Meetings/" + folder.filename().string() + "/me.caf", "not audio");
                            writeAudio(test.audioFiles, folder / "others.caf", 7 * 8000, 100);
                        },
                        ProcessingStage::saved, 7, restoredText},
        CutOffRecording{"TracksAreEmpty", ProcessingStage::recording, std::nullopt,
                        [](MeetingStoreLoadingTest& test, const fs::path& folder) {
                            // An empty file and a valid one with no frames both count as nothing
                            // to play.
                            test.dir.write("Meetings/" + folder.filename().string() + "/me.caf", "");
                            writeAudio(test.audioFiles, folder / "others.caf", 0, 0);
                        },
                        ProcessingStage::failed, 0, lostText},
        CutOffRecording{"MainFileGivesTheDuration", ProcessingStage::interrupted, "audio.caf",
                        [](MeetingStoreLoadingTest& test, const fs::path& folder) {
                            // 3 seconds wins over the longer tracks beside it, so the lengths are
                            // chosen to show which file was used.
                            writeAudio(test.audioFiles, folder / "audio.caf", 3 * 8000, 100);
                            tracks(test, folder, 10, 12);
                        },
                        ProcessingStage::saved, 3, restoredText},
        CutOffRecording{"EmptyMainFileOutweighsPlayableTracks", ProcessingStage::interrupted, "audio.caf",
                        [](MeetingStoreLoadingTest& test, const fs::path& folder) {
                            // The main file exists but cannot be played, so the meeting fails
                            // although 12 seconds of tracks lie beside it.
                            test.dir.write("Meetings/" + folder.filename().string() + "/audio.caf", "");
                            tracks(test, folder, 10, 12);
                        },
                        ProcessingStage::failed, 0, lostText},
        CutOffRecording{"MissingMainFileLeavesItToTheTracks", ProcessingStage::recording, "audio.caf",
                        [](MeetingStoreLoadingTest& test, const fs::path& folder) { tracks(test, folder, 10, 4); },
                        ProcessingStage::saved, 10, restoredText}),
    [](const ::testing::TestParamInfo<CutOffRecording>& info) { return info.param.name; });

TEST_F(MeetingStoreLoadingTest, ProcessingCutOffIsPausedOnceAndFailedTheSecondTime) {
    Meeting meeting = meetingIn(ProcessingStage::transcribing);
    put(meeting);
    // Copied out of the list, because the store made here is gone at the end of the statement.
    const Meeting paused = open()->meetings()->front();
    EXPECT_EQ(paused.stage, ProcessingStage::processingPaused);
    // The count is stored with the meeting, and that is how the next start knows of this stop.
    EXPECT_EQ(paused.uncleanStops, 1);
    EXPECT_EQ(paused.errorMessage, pausedText);
    EXPECT_EQ(stored(meeting), paused);

    // Resumed, and cut off again.
    Meeting resumed = paused;
    // The count of 1 stays in the record while the stage goes back to a running one. The next load
    // raises it to 2, which means failure instead of another pause.
    resumed.stage = ProcessingStage::summarizing;
    put(resumed);
    const Meeting failed = open()->meetings()->front();
    EXPECT_EQ(failed.stage, ProcessingStage::failed);
    EXPECT_EQ(failed.uncleanStops, 2);
    EXPECT_EQ(failed.errorMessage, twiceText);
    EXPECT_EQ(stored(meeting), failed);

    // A count at the top of its range stays there instead of wrapping to a negative one.
    Meeting worn = resumed;
    worn.uncleanStops = std::numeric_limits<std::int64_t>::max();
    put(worn);
    const Meeting saturated = open()->meetings()->front();
    // The largest count is well past the second stop, so the meeting fails as before.
    EXPECT_EQ(saturated.stage, ProcessingStage::failed);
    EXPECT_EQ(saturated.uncleanStops, std::numeric_limits<std::int64_t>::max());
}

// A phase still marked running at load has no process behind it any more. It must be given a final
// outcome even when the meeting's own stage needs no repair.
TEST_F(MeetingStoreLoadingTest, PhasesLeftRunningAreClosedByTheStageTheMeetingWasIn) {
    const ProcessingPhaseMetric running{.engineID = "gemma-4-e2b-4bit",
                                        .startedAt = Date{800000050},
                                        .textRevision = 1,
                                        .elapsedSeconds = 12.5,
                                        .outcome = ProcessingPhaseOutcome::running,
                                        .peakMemoryBytes = 1000,
                                        .minHeadroomBytes = std::nullopt};
    // Stands beside the running phase in every case and must come back untouched, its elapsed time
    // included.
    ProcessingPhaseMetric succeeded = running;
    succeeded.outcome = ProcessingPhaseOutcome::succeeded;
    ProcessingPhaseMetric closed = running;
    // Closing a phase drops its elapsed time, while the peak memory already noted is kept.
    closed.elapsedSeconds.reset();

    struct Case {
        ProcessingStage stage;
        ProcessingStage expectedStage;
        ProcessingPhaseOutcome outcome;
        std::string expectedMessage;
    };
    const std::string before = "Як було";
    // Only summarizing counts as work cut off, so it alone changes stage and message. The
    // cancelled and failed meetings pass their own stage on to the phase. A ready meeting has no
    // such outcome to give, so its phase ends as paused.
    const std::vector<Case> cases = {
        {ProcessingStage::summarizing, ProcessingStage::processingPaused, ProcessingPhaseOutcome::paused, pausedText},
        {ProcessingStage::cancelled, ProcessingStage::cancelled, ProcessingPhaseOutcome::cancelled, before},
        {ProcessingStage::failed, ProcessingStage::failed, ProcessingPhaseOutcome::failed, before},
        {ProcessingStage::ready, ProcessingStage::ready, ProcessingPhaseOutcome::paused, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(storedName(c.stage)));
        // Clears the previous case, so that front() can only be the meeting written below.
        fs::remove_all(root);
        Meeting meeting = meetingIn(c.stage);
        meeting.errorMessage = before;
        meeting.processingMetrics = ProcessingMetrics{.speech = succeeded, .summary = running};
        put(meeting);

        const Meeting loaded = open()->meetings()->front();
        // The rest of the expected phase is the same in all cases.
        closed.outcome = c.outcome;
        EXPECT_EQ(loaded.stage, c.expectedStage);
        EXPECT_EQ(loaded.errorMessage, c.expectedMessage);
        EXPECT_EQ(loaded.processingMetrics, (ProcessingMetrics{.speech = succeeded, .summary = closed}));
        EXPECT_EQ(stored(meeting), loaded);
    }
}

// Loading alone must not touch a sound record. The sample still has an error message and one
// unclean stop, and neither is cleared. Its phases have already ended, so there is nothing to
// close.
TEST_F(MeetingStoreLoadingTest, AMeetingThatNeedsNoRepairIsNotRewritten) {
    // Written in another form than the store's own, which a rewrite would replace.
    Meeting meeting = testing::fullMeeting();
    meeting.stage = ProcessingStage::ready;
    // No audio is put in this folder, so the record names none.
    meeting.audioFileName.reset();
    // Despite the variable's name, this is the record indented, unsorted and with plain slashes.
    // Even a rewrite with equal content would change these bytes.
    std::string lowerCase = writeJson(toJson(meeting), {.pretty = true, .sortedKeys = false, .escapeSlashes = false});
    putBytes(meeting.id.text(), lowerCase);

    auto store = open();
    EXPECT_EQ(store->meetings().get(), std::vector<Meeting>{meeting});
    EXPECT_EQ(testing::TempDir::read(folderOf(meeting) / "meeting.json"), lowerCase);
}

// Recording parts found at load, joined or not by the meeting's stage.
struct PartsAtLoad {
    const char* name;
    ProcessingStage stage;
    // Parts at another rate than the main file cannot be joined to it.
    double partRate;     // of the parts; the main file is at 8000 Hz
    // When false, the test makes the store see a disk with no free space.
    bool roomToJoin;
    ProcessingStage expectedStage;
    double expectedDuration;
    std::optional<std::string> expectedMessage;
    // Whether the parts end up in the main file and are then gone from the folder.
    bool joined;
};
// Test listings name the case rather than dump its bytes.
void PrintTo(const PartsAtLoad& value, std::ostream* out) { *out << value.name; }

class PartsAtLoadTest : public MeetingStoreLoadingTest, public ::testing::WithParamInterface<PartsAtLoad> {};

TEST_P(PartsAtLoadTest, AreJoinedOrLeftForTheNextStart) {
    const PartsAtLoad& c = GetParam();
    Meeting meeting = meetingIn(c.stage);
    meeting.audioFileName = "audio.caf";
    meeting.errorMessage = "Як було";
    put(meeting);
    const fs::path folder = folderOf(meeting);
    // One second of main file and two parts of half a second each: 8000 + 4000 + 4000 = 16000
    // frames, or 2 seconds, once joined.
    writeAudio(audioFiles, folder / "audio.caf", 8000, 1);
    writeAudio(audioFiles, folder / "audio.part10.caf", 4000, 10, {c.partRate, 1, SampleEncoding::int16});
    writeAudio(audioFiles, folder / "audio.part2.caf", 4000, 2, {c.partRate, 1, SampleEncoding::int16});
    // Has to be set before open(), which hands the options to the store.
    if (!c.roomToJoin) options.freeSpace = [](const fs::path&) { return std::int64_t{0}; };
    const std::string recordBefore = testing::TempDir::read(folder / "meeting.json");

    auto store = open();
    ASSERT_EQ(store->meetings()->size(), 1u);
    const Meeting& loaded = store->meetings()->front();
    EXPECT_EQ(loaded.stage, c.expectedStage);
    // Only a repaired recording takes its duration from the joined audio. A ready meeting keeps
    // the 0 of its record, even after a join.
    EXPECT_DOUBLE_EQ(loaded.duration, c.expectedDuration);
    EXPECT_EQ(loaded.errorMessage, c.expectedMessage);
    EXPECT_EQ(stored(meeting), loaded);
    // When the load changed nothing in the meeting, its file must still hold the very same bytes.
    if (loaded == meeting) {
        EXPECT_EQ(testing::TempDir::read(folder / "meeting.json"), recordBefore);
    }
    // The parts may disappear only when their sound is in the main file. After a failed join they
    // stay, so a later start can try again.
    EXPECT_EQ(fs::exists(folder / "audio.part2.caf"), !c.joined);
    EXPECT_EQ(testing::readLevels(audioFiles, folder / "audio.caf").size(), c.joined ? 16000u : 8000u);
    // The working file of a join must not remain, whether the join succeeded or not.
    EXPECT_FALSE(fs::exists(folder / "audio.merging.caf"));
    EXPECT_EQ(store->loadError().get(), std::nullopt);
}

// A failed join turns a cut-off recording into a failed meeting with the text that asks for disk
// space. The second row shows the way back: a failed meeting whose parts can now be joined becomes
// saved. A ready meeting keeps its stage and its message either way.
INSTANTIATE_TEST_SUITE_P(
    Stages, PartsAtLoadTest,
    ::testing::Values(
        PartsAtLoad{"RecordingJoined", ProcessingStage::recording, 8000, true, ProcessingStage::saved, 2, restoredText,
                    true},
        PartsAtLoad{"FailedJoinedAtALaterStart", ProcessingStage::failed, 8000, true, ProcessingStage::saved, 2,
                    restoredText, true},
        PartsAtLoad{"RecordingWithPartsAtAnotherRate", ProcessingStage::recording, 16000, true,
                    ProcessingStage::failed, 0, joinText, false},
        PartsAtLoad{"InterruptedWithoutRoom", ProcessingStage::interrupted, 8000, false, ProcessingStage::failed, 0,
                    joinText, false},
        PartsAtLoad{"ReadyWithPartsThatCannotBeJoined", ProcessingStage::ready, 16000, true, ProcessingStage::ready, 0,
                    "Як було", false},
        PartsAtLoad{"ReadyJoinedWithoutARewrite", ProcessingStage::ready, 8000, true, ProcessingStage::ready, 0,
                    "Як було", true}),
    [](const ::testing::TestParamInfo<PartsAtLoad>& info) { return info.param.name; });

TEST_F(MeetingStoreLoadingTest, AFinishedJoinsMarkerIsClearedAtLoad) {
    Meeting meeting = meetingIn(ProcessingStage::saved);
    meeting.audioFileName = "audio.caf";
    put(meeting);
    writeAudio(audioFiles, folderOf(meeting) / "audio.caf", 8000, 1);
    // An empty marker with no parts beside it. Load must remove it and leave the meeting as it
    // was.
    dir.write("Meetings/" + meeting.id.text() + "/audio.joined", "");
    EXPECT_EQ(open()->meetings().get(), std::vector<Meeting>{meeting});
    EXPECT_FALSE(fs::exists(folderOf(meeting) / "audio.joined"));
}

TEST_F(MeetingStoreLoadingTest, ARepairThatCannotBeSavedIsListedAsFailedForThisRunOnly) {
    const Meeting cut = meetingIn(ProcessingStage::recording, 200);
    const Meeting whole = meetingIn(ProcessingStage::ready, 100);
    put(cut);
    put(whole);
    // The longer track gives the 2 seconds expected below, so the repair itself works and only
    // saving it fails.
    tracks(*this, folderOf(cut), 1, 2);
    const auto before = snapshot(root);
    // Stands in for the rename that ends a save and returns an error number, so writing fails at
    // its last step without a damaged disk.
    options.renameStep = [](const fs::path&, const fs::path&) { return EIO; };

    auto store = open();
    // The same text appears twice: after an explanation in the meeting's own message, and after
    // the folder's name in the load error.
    const std::string writeError =
        "Не вдалося зберегти зустріч. Помилка файлу «meeting.json»: " + std::string(std::strerror(EIO));
    ASSERT_EQ(store->meetings()->size(), 2u);
    // The cut-off meeting comes first because it was created later, at 200 against 100.
    const Meeting& listed = store->meetings()->front();
    EXPECT_EQ(listed.stage, ProcessingStage::failed);
    EXPECT_DOUBLE_EQ(listed.duration, 2);
    EXPECT_EQ(listed.errorMessage, "Не вдалося зберегти стан відновлення. Наявні матеріали доступні. " + writeError);
    EXPECT_EQ(store->meetings()->back(), whole);
    EXPECT_EQ(store->loadError().get(), someFailedText + cut.id.text() + ": " + writeError);
    // The record on disk still says recording and no temporary file is left, so the next start
    // meets the same state and can repeat the repair.
    EXPECT_EQ(snapshot(root), before);
}

}  // namespace
}  // namespace tovira

namespace tovira {
namespace {

// The records are read on several threads and the repairs made one entry at
// a time: the list, the repairs on disk and the failures reported must be
// exactly those of a load on one thread.
TEST_F(MeetingStoreLoadingTest, ALoadOnEveryCoreGivesExactlyWhatALoadOnOneGives) {
    // Only six creation times for 24 meetings, so four share each one. Ties like these would show
    // a list whose order depends on which thread finished first.
    for (int index = 0; index < 24; ++index) {
        Meeting meeting = meetingIn(ProcessingStage::ready, 800000000 + (index % 6) * 60);
        meeting.title = "Нарада " + std::to_string(index);
        put(meeting);
    }
    // From here on the folder gets one of each kind of repair: a recording with audio, one
    // without, work cut off once and work cut off for the second time.
    const Meeting cutOff = meetingIn(ProcessingStage::recording, 800000100);
    put(cutOff);
    tracks(*this, folderOf(cutOff), 2, 3);
    put(meetingIn(ProcessingStage::interrupted, 800000200));
    put(meetingIn(ProcessingStage::transcribing, 800000060));
    Meeting twice = meetingIn(ProcessingStage::summarizing, 800000060);
    // One stop is already counted, so this load makes it two and the meeting fails.
    twice.uncleanStops = 1;
    put(twice);
    // This record and the next cannot be loaded, the first for broken JSON and the second because
    // its id is not the folder's name. Both must be reported.
    putBytes("33333333-3333-4333-8333-333333333333", "{\"id\":");
    Meeting misnamed = meetingIn(ProcessingStage::ready);
    putBytes("44444444-4444-4444-8444-444444444444", encodeMeeting(misnamed));
    dir.write("Meetings/55555555-5555-4555-8555-555555555555/me.caf", "left by a removal");
    Meeting lowerCase = meetingIn(ProcessingStage::ready, 800000120);
    std::string lowerName = lowerCase.id.text();
    for (char& c : lowerName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    putBytes(lowerName, encodeMeeting(lowerCase));
    // Present under both spellings, so the lower-case folder cannot be renamed and has to be
    // reported.
    Meeting twin = meetingIn(ProcessingStage::ready, 800000180);
    put(twin);
    std::string twinName = twin.id.text();
    for (char& c : twinName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    putBytes(twinName, encodeMeeting(twin));
    dir.write("Meetings/notes.txt", "мої нотатки");

    // Read by the store on every core; begun before the store, as the
    // launch does; and begun for another folder, which the store must not take.
    const fs::path elsewhere = dir / "Elsewhere";
    // Holds an id-named folder without a record, so a store that took this reading would not
    // arrive at the right list.
    fs::create_directories(elsewhere / meetingIn(ProcessingStage::ready).id.text());
    // Each case changes only how the reading is done. The last two keep the single load thread and
    // hand over a reading that was begun earlier.
    const struct {
        std::string name;
        std::function<void(MeetingStoreOptions&, const fs::path& copy)> prepare;
    } cases[] = {
        {"every core", [](MeetingStoreOptions& o, const fs::path&) { o.loadThreads = 8; }},
        {"begun before the store",
         [](MeetingStoreOptions& o, const fs::path& copy) { o.reading = std::make_shared<MeetingFolderReading>(copy, 8); }},
        {"begun for another folder",
         [&](MeetingStoreOptions& o, const fs::path&) { o.reading = std::make_shared<MeetingFolderReading>(elsewhere, 8); }},
    };
    std::vector<fs::path> copies;
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        copies.push_back(dir / ("Copy" + std::to_string(index)));
        // The copies are made before any store opens, because opening repairs the folder. Copying
        // also keeps the ids the same, so the lists can be compared directly.
        fs::copy(root, copies.back(), fs::copy_options::recursive);
    }
    const auto before = snapshot(root);

    // The one-thread load is the measure for the others and repairs root itself.
    options.loadThreads = 1;
    auto serial = open();
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].name);
        // Starts from the shared options each time, so a reading set for one case does not carry
        // over into the next.
        MeetingStoreOptions other = options;
        cases[index].prepare(other, copies[index]);
        MeetingStore parallel(copies[index], audioFiles, other);

        EXPECT_EQ(parallel.meetings().get(), serial->meetings().get());
        EXPECT_EQ(parallel.loadError().get(), serial->loadError().get());
        // Both folders are compared after their loads, so this covers renames, removals and
        // rewritten records.
        EXPECT_EQ(snapshot(copies[index]), snapshot(root));
    }

    // The fixture did hold repairs and failures.
    EXPECT_NE(snapshot(root), before);
    // The 24 ready meetings, the four cut off in different ways, the lower-case one under its new
    // name, and the upper-case half of the twin pair. The two bad records, the leftover folder and
    // the lower-case twin are not listed.
    EXPECT_EQ(serial->meetings()->size(), 24u + 4u + 2u);
    const std::string error = serial->loadError()->value_or("");
    EXPECT_NE(error.find("33333333-3333-4333-8333-333333333333"), std::string::npos) << error;
    EXPECT_NE(error.find("44444444-4444-4444-8444-444444444444"), std::string::npos) << error;
    EXPECT_NE(error.find(twinName), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(root / "55555555-5555-4555-8555-555555555555"));
    EXPECT_TRUE(fs::exists(root / lowerCase.id.text() / "meeting.json"));
}

}  // namespace
}  // namespace tovira
