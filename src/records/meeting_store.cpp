#include "records/meeting_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "records/meeting_json.h"
#include "records/meeting_storage_error.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

constexpr const char* recordFileName = "meeting.json";

std::vector<Meeting>::const_iterator findEntry(const std::vector<Meeting>& list, const Uuid& id) {
    return std::find_if(list.begin(), list.end(), [&](const Meeting& entry) { return entry.id == id; });
}

}  // namespace

void syncFolder(const fs::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) throw FileError(folder, "open folder", errno);
    const int synced = ::fsync(descriptor);
    const int code = errno;
    ::close(descriptor);
    if (synced != 0 && code != EINVAL) throw FileError(folder, "fsync folder", code);
}

MeetingStore::MeetingStore(fs::path rootDirectory, AudioFile& audioFiles, MeetingStoreOptions options)
    : rootDirectory_(std::move(rootDirectory)), audioFiles_(audioFiles), options_(std::move(options)) {
    loadMeetings();
}

std::optional<Meeting> MeetingStore::meeting(const Uuid& id) const {
    const auto found = findEntry(meetings_.get(), id);
    if (found == meetings_->end()) return std::nullopt;
    return *found;
}

void MeetingStore::save(const Meeting& meeting) {
    writeRecord(meeting);
    // Changed in place: a copy of the whole list at every stage change
    // would cost more than the write itself. A record saved unchanged tells
    // nobody.
    const auto found = findEntry(meetings_.get(), meeting.id);
    if (found != meetings_->end() && *found == meeting) return;
    meetings_.modify([&](std::vector<Meeting>& meetings) {
        putMeeting(meetings, meeting);
        sortMeetings(meetings);
    });
}

void MeetingStore::writeRecord(const Meeting& meeting) const {
    if (meeting.audioFileName) validateAudioFileName(*meeting.audioFileName);
    try {
        // Encoded first, so that a record that cannot be written leaves no
        // empty folder behind either.
        const std::string bytes = encodeMeeting(meeting);
        const fs::path folder = rootDirectory_ / meeting.id.text();
        std::error_code error;
        const bool isNew = !fs::exists(folder, error);
        Files::createFolder(folder);
        // The new folder's entry in the root is on disk before the record is.
        if (isNew) syncFolder(rootDirectory_);
        if (options_.renameStep) {
            Files::writeAtomically(folder / recordFileName, bytes, options_.renameStep);
        } else {
            Files::writeAtomically(folder / recordFileName, bytes);
        }
    } catch (const std::exception& failure) {
        throw MeetingStorageError::unavailable(storageFailureDescription(failure));
    }
}

void MeetingStore::discard(const Uuid& id) {
    removeFolder(id);
    if (findEntry(meetings_.get(), id) == meetings_->end()) return;
    meetings_.modify([&](std::vector<Meeting>& list) {
        std::erase_if(list, [&](const Meeting& entry) { return entry.id == id; });
    });
}

void MeetingStore::deleteMeeting(const Uuid& id) {
    const std::optional<Meeting> found = meeting(id);
    if (!found) throw MeetingStorageError::meetingNotFound();
    if (found->stage == ProcessingStage::recording || found->stage == ProcessingStage::interrupted) {
        throw MeetingStorageError::recordingInProgress();
    }
    if (isProcessing(found->stage)) throw MeetingStorageError::processingInProgress();
    // A folder that is already gone is no reason to keep the entry: the
    // meeting could then never be deleted in this run.
    removeFolder(id);
    if (findEntry(meetings_.get(), id) == meetings_->end()) return;
    meetings_.modify([&](std::vector<Meeting>& list) {
        std::erase_if(list, [&](const Meeting& entry) { return entry.id == id; });
    });
}

void MeetingStore::removeFolder(const Uuid& id) const {
    const fs::path folder = rootDirectory_ / id.text();
    // Moved out of the store first, in one step, so that a kill halfway
    // through the removal leaves no record of the meeting that a load could
    // bring back with part of its audio: the load removes the rest.
    const fs::path removed = rootDirectory_ / (std::string(removedFolderPrefix) + id.text() + "-" + Uuid::random().text());
    std::error_code error;
    fs::rename(folder, removed, error);
    if (error == std::errc::no_such_file_or_directory) return;
    if (error) {
        throw MeetingStorageError::unavailable(storageFailureDescription(FileError(folder, "rename", error.value())));
    }
    try {
        syncFolder(rootDirectory_);
    } catch (const FileError&) {
        // The rename stands; only its flush to disk is left to the system.
    }
    // The meeting is gone once the rename is through; what cannot be removed
    // now goes at the next load.
    if (options_.removeStep) {
        options_.removeStep(removed);
    } else {
        fs::remove_all(removed, error);
    }
}

void MeetingStore::setStepDone(bool done, const Uuid& pointID, const Uuid& meetingID) {
    std::optional<Meeting> found = meeting(meetingID);
    if (!found) throw MeetingStorageError::meetingNotFound();
    if (found->summary) {
        std::vector<SummaryPoint>& actions = found->summary->actions;
        const auto point = std::find_if(actions.begin(), actions.end(),
                                        [&](const SummaryPoint& action) { return action.id == pointID; });
        if (point != actions.end()) point->isDone = done ? std::optional<bool>(true) : std::nullopt;
    }
    save(*found);
}

std::optional<fs::path> MeetingStore::audioURL(const Meeting& meeting) const {
    if (!meeting.audioFileName) return std::nullopt;
    try {
        validateAudioFileName(*meeting.audioFileName);
    } catch (const MeetingStorageError&) {
        return std::nullopt;
    }
    fs::path file = rootDirectory_ / meeting.id.text() / *meeting.audioFileName;
    std::error_code error;
    if (!fs::exists(file, error)) return std::nullopt;
    return file;
}

void validateAudioFileName(std::string_view name) {
    const bool safe = !name.empty() && name != "." && name != ".." && fs::path(name).filename() == name &&
                      name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
    if (!safe) throw MeetingStorageError::unsafeFileName();
}

void putMeeting(std::vector<Meeting>& meetings, Meeting meeting) {
    const auto found =
        std::find_if(meetings.begin(), meetings.end(), [&](const Meeting& entry) { return entry.id == meeting.id; });
    if (found == meetings.end()) {
        meetings.push_back(std::move(meeting));
    } else {
        *found = std::move(meeting);
    }
}

void sortMeetings(std::vector<Meeting>& meetings) {
    std::stable_sort(meetings.begin(), meetings.end(),
                     [](const Meeting& a, const Meeting& b) { return a.createdAt > b.createdAt; });
}

}  // namespace tovira
