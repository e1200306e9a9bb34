#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/observable.h"
#include "base/uuid.h"
#include "platform/audio_file.h"
#include "records/meeting.h"
#include "records/meeting_folder_reading.h"
#include "records/recording_parts.h"

namespace tovira {

// What the store takes from its surroundings besides the root folder and the
// audio files; tests replace them to bring about the failures of a full disk.
struct MeetingStoreOptions {
    // How many threads read the records at load; none for one a core.
    std::optional<unsigned> loadThreads = std::nullopt;
    // The reading of the root that the launch began before making the
    // store; none (or one of another folder) to read it at construction.
    std::shared_ptr<MeetingFolderReading> reading{};
    // Free space on the volume of a folder, checked before recording parts are joined.
    FreeSpace freeSpace = Files::freeSpace;
    // The last step of every write of "meeting.json" (see
    // Files::writeAtomically); empty for the system's rename.
    Files::RenameStep renameStep{};
    // Removes a folder with all it holds (a meeting already moved out of the
    // store); empty for the system's. Tests pass one that stops halfway, as a
    // kill would.
    std::function<void(const std::filesystem::path& folder)> removeStep{};
};

// Every meeting as one folder under the root, named by the meeting's id in
// upper case and holding its record "meeting.json" beside its audio files;
// and the list of all meetings, newest first. The only writer of the
// records. Created once at start-up, when it loads every folder and repairs
// the meetings a crash or a forced quit cut off, before anyone else sees the
// list.
//
// Lives on the main thread and does its file work there, synchronously. Every
// failing operation throws a MeetingStorageError and leaves the list as it
// was; no failure leaves a partly written record.
class MeetingStore {
public:
    // Creates the root when it is missing, and loads and repairs everything in
    // it: a folder that cannot be read is named in loadError() and left on
    // disk untouched; one that holds no record is removed, and so is what
    // an interrupted removal or save left (a meeting moved out under a hidden
    // name, the temporary file of a record).
    MeetingStore(std::filesystem::path rootDirectory, AudioFile& audioFiles, MeetingStoreOptions options = {});
    MeetingStore(const MeetingStore&) = delete;
    MeetingStore& operator=(const MeetingStore&) = delete;

    // Every loaded meeting, newest first by createdAt; meetings of the same
    // instant keep the order in which they were listed.
    const Observable<std::vector<Meeting>>& meetings() const { return meetings_; }
    // What the load failed to open; none when everything opened.
    const Observable<std::optional<std::string>>& loadError() const { return loadError_; }
    const std::filesystem::path& rootDirectory() const { return rootDirectory_; }

    // A copy of the listed meeting with this id.
    std::optional<Meeting> meeting(const Uuid& id) const;

    // Writes the record to its folder, creating the folder, and lists it in
    // place of the entry with its id (or at the end of its instant). An
    // unsafe audio file name is refused before anything is written.
    void save(const Meeting& meeting);

    // Removes the meeting's folder and entry whatever its stage, for a meeting
    // that must not be kept (a recording that failed to start). An id with
    // neither folder nor entry is fine.
    void discard(const Uuid& id);

    // The user's deletion: refused while the meeting is recorded or processed.
    // A folder that is already gone counts as removed.
    void deleteMeeting(const Uuid& id);

    // Marks a next step of the summary done, or not done (its mark then
    // absent, never false), and saves the meeting, changed or not.
    void setStepDone(bool done, const Uuid& pointID, const Uuid& meetingID);

    // The meeting's main audio file, when its name is safe and it exists.
    std::optional<std::filesystem::path> audioURL(const Meeting& meeting) const;

    // The playable duration of a recording that was cut off: that of its main
    // audio file when it has one, else the longer of its two tracks; none
    // when nothing plays.
    std::optional<double> restoredDuration(const Meeting& meeting) const;

private:
    void loadMeetings();
    // One entry of the root, as read: what it lists goes to `loaded`, a
    // failure to `failures`; repairs are written here.
    void loadEntry(const std::filesystem::path& entry, MeetingFolderReading::Entry read, std::vector<Meeting>& loaded,
                   std::vector<std::string>& failures);
    // Saves a repaired record into `loaded`; when the write fails the record
    // is listed for this run only, as failed, and the failure noted.
    void saveRepaired(const std::string& entryName, Meeting meeting, std::vector<Meeting>& loaded,
                      std::vector<std::string>& failures) const;
    // The steps of save before the list changes.
    void writeRecord(const Meeting& meeting) const;
    void removeFolder(const Uuid& id) const;

    std::filesystem::path rootDirectory_;
    AudioFile& audioFiles_;
    MeetingStoreOptions options_;
    Observable<std::vector<Meeting>> meetings_;
    Observable<std::optional<std::string>> loadError_;
};

// The rule for names of files inside a meeting folder: not empty, not "." or
// "..", a single path component, with no "/", "\" or NUL in it. Throws
// MeetingStorageError::unsafeFileName otherwise.
void validateAudioFileName(std::string_view name);

// The start of the hidden name a meeting's folder has once it is moved out
// of the store to be removed.
inline constexpr std::string_view removedFolderPrefix = ".removed-";

// Flushes a folder's entries to disk. Throws FileError.
void syncFolder(const std::filesystem::path& folder);

// Puts `meeting` in place of the first entry with its id, else at the end.
void putMeeting(std::vector<Meeting>& meetings, Meeting meeting);
// Newest first by createdAt, stable: entries of the same instant keep their order.
void sortMeetings(std::vector<Meeting>& meetings);

}  // namespace tovira
