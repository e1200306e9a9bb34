// The store's load at start-up: every meeting folder read, and the meetings
// that a crash or a forced quit cut off brought to a stage from which the
// rest of the system can go on.

#include <cerrno>
#include <exception>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>
#include <variant>

#include "base/localized.h"
#include "records/audio_duration.h"
#include "records/meeting_folder_reading.h"
#include "records/meeting_storage_error.h"
#include "records/meeting_store.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

constexpr const char* trackFileNames[] = {"me.caf", "others.caf"};

std::string joinFailedText() {
    return localized(
        "Частину запису ще не об'єднано. Звільніть місце на диску і відкрийте Tovira знову, щоб зберегти запис "
        "повністю.");
}

bool isPresent(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool isRecordingStage(ProcessingStage stage) {
    return stage == ProcessingStage::recording || stage == ProcessingStage::interrupted;
}

std::string failureLine(const std::string& entryName, const std::exception& failure) {
    return entryName + ": " + storageFailureDescription(failure);
}

// Gives a folder named by a lower-case id its upper-case name, under which
// the store writes it: on a case-sensitive file system a save would otherwise
// make a twin of it, and a deletion would leave it to come back at the next
// start. A folder that the upper-case name already stands for is kept as it is.
fs::path canonicalFolder(const fs::path& entry, const Uuid& id) {
    const fs::path canonical = entry.parent_path() / id.text();
    if (entry.filename() == canonical.filename()) return entry;
    std::error_code error;
    if (isPresent(canonical)) {
        // A file system that ignores case finds the entry itself under the other name.
        if (fs::equivalent(entry, canonical, error)) return canonical;
        throw FileError(canonical, "rename", EEXIST);
    }
    fs::rename(entry, canonical, error);
    if (error) throw FileError(canonical, "rename", error.value());
    return canonical;
}

}  // namespace

void MeetingStore::loadMeetings() {
    // Decoding the records is most of a launch's wait, so it runs on every
    // core, begun by the launch when it could; everything that writes runs
    // after it, entry by entry, as listed.
    std::shared_ptr<MeetingFolderReading> reading = std::move(options_.reading);
    if (!reading || reading->root() != rootDirectory_) {
        reading = std::make_shared<MeetingFolderReading>(rootDirectory_, options_.loadThreads);
    }
    MeetingFolderReading::Result read;
    try {
        read = reading->take();
    } catch (const std::exception& failure) {
        loadError_.set(localized("Не вдалося відкрити сховище зустрічей. %@", storageFailureDescription(failure)));
        return;
    }
    const std::vector<fs::path>& entries = read.entries;
    std::vector<Meeting> loaded;
    loaded.reserve(entries.size());
    std::vector<std::string> failures;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        try {
            loadEntry(entries[index], std::move(read.read[index]), loaded, failures);
        } catch (const std::exception& failure) {
            // Whatever one folder does, the others still load.
            failures.push_back(failureLine(entries[index].filename().string(), failure));
        }
    }
    sortMeetings(loaded);
    meetings_.set(std::move(loaded));

    if (failures.empty()) return;
    std::string text = localized("Не вдалося відкрити деякі зустрічі. ");
    for (std::size_t index = 0; index < failures.size(); ++index) {
        if (index > 0) text += '\n';
        text += failures[index];
    }
    loadError_.set(std::move(text));
}

void MeetingStore::loadEntry(const fs::path& entry, MeetingFolderReading::Entry read, std::vector<Meeting>& loaded,
                             std::vector<std::string>& failures) {
    const std::string name = entry.filename().string();
    if (std::holds_alternative<MeetingFolderReading::Entry::Skip>(read.content)) {
        // What a removal that was cut off left under its hidden name.
        if (name.starts_with(removedFolderPrefix)) {
            std::error_code error;
            fs::remove_all(entry, error);
        }
        return;
    }
    if (std::holds_alternative<MeetingFolderReading::Entry::NoRecord>(read.content)) {
        // A folder without its record is what a meeting removed halfway leaves.
        std::error_code error;
        fs::remove_all(entry, error);
        return;
    }
    if (const auto* failure = std::get_if<MeetingFolderReading::Entry::Failure>(&read.content)) {
        try {
            std::rethrow_exception(failure->error);
        } catch (const std::exception& error) {
            failures.push_back(failureLine(name, error));
        }
        return;
    }

    auto& [id, meeting, temporaryFiles] = std::get<MeetingFolderReading::Entry::Record>(read.content);
    fs::path folder;
    try {
        folder = canonicalFolder(entry, id);
    } catch (const std::exception& failure) {
        failures.push_back(failureLine(name, failure));
        return;
    }

    for (const std::string& temporary : temporaryFiles) {
        std::error_code ignored;
        fs::remove(folder / temporary, ignored);
    }

    const ProcessingStage stage = meeting.stage;
    bool changed = false;
    if (meeting.processingMetrics) {
        const ProcessingPhaseOutcome outcome = stage == ProcessingStage::cancelled ? ProcessingPhaseOutcome::cancelled
                                               : stage == ProcessingStage::failed  ? ProcessingPhaseOutcome::failed
                                                                                   : ProcessingPhaseOutcome::paused;
        changed = meeting.processingMetrics->closeRunningPhases(outcome);
    }

    bool joined = false;
    if (meeting.audioFileName) {
        const fs::path mainFile = folder / *meeting.audioFileName;
        if (!recordingPartURLs(mainFile).empty() || isPresent(folder / joinMarkerFileName)) {
            try {
                joinRecordingParts(mainFile, audioFiles_, options_.freeSpace);
                joined = true;
            } catch (const std::exception&) {
                if (isRecordingStage(stage) || stage == ProcessingStage::failed) {
                    meeting.stage = ProcessingStage::failed;
                    meeting.errorMessage = joinFailedText();
                    saveRepaired(name, std::move(meeting), loaded, failures);
                    return;
                }
                // The parts wait for the next start; the meeting is whole without them.
            }
        }
    }

    if (isRecordingStage(stage) || (stage == ProcessingStage::failed && joined)) {
        if (const std::optional<double> seconds = restoredDuration(meeting)) {
            meeting.duration = *seconds;
            meeting.stage = ProcessingStage::saved;
            meeting.errorMessage = localized("Відновлено збережену частину запису після переривання.");
        } else {
            meeting.stage = ProcessingStage::failed;
            meeting.errorMessage = localized("Запис перервано. Не вдалося відновити придатне для відтворення аудіо.");
        }
        saveRepaired(name, std::move(meeting), loaded, failures);
    } else if (isProcessing(stage)) {
        // A stored count at the top of its range stays there rather than wrapping round.
        const std::int64_t stored = meeting.uncleanStops.value_or(0);
        const std::int64_t stops = stored == std::numeric_limits<std::int64_t>::max() ? stored : stored + 1;
        meeting.uncleanStops = stops;
        if (stops == 1) {
            meeting.stage = ProcessingStage::processingPaused;
            meeting.errorMessage =
                localized("Обробку перервано. Збережені матеріали доступні; обробка продовжиться після повернення.");
        } else {
            meeting.stage = ProcessingStage::failed;
            meeting.errorMessage =
                localized("Обробка цієї зустрічі двічі перервалася. Спробуйте ще раз: «Обробити запис».");
        }
        saveRepaired(name, std::move(meeting), loaded, failures);
    } else if (changed) {
        saveRepaired(name, std::move(meeting), loaded, failures);
    } else {
        putMeeting(loaded, std::move(meeting));
    }
}

void MeetingStore::saveRepaired(const std::string& entryName, Meeting meeting, std::vector<Meeting>& loaded,
                                std::vector<std::string>& failures) const {
    try {
        writeRecord(meeting);
    } catch (const MeetingStorageError& failure) {
        failures.push_back(failureLine(entryName, failure));
        meeting.stage = ProcessingStage::failed;
        meeting.errorMessage =
            localized("Не вдалося зберегти стан відновлення. Наявні матеріали доступні. ") + failure.description();
    }
    putMeeting(loaded, std::move(meeting));
}

std::optional<double> MeetingStore::restoredDuration(const Meeting& meeting) const {
    if (const std::optional<fs::path> audio = audioURL(meeting)) {
        try {
            return audioDuration(*audio, audioFiles_);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    std::optional<double> longest;
    for (const char* track : trackFileNames) {
        try {
            const double seconds = audioDuration(rootDirectory_ / meeting.id.text() / track, audioFiles_);
            if (!longest || seconds > *longest) longest = seconds;
        } catch (const std::exception&) {
        }
    }
    return longest;
}

}  // namespace tovira
