// The store's load at start-up: every meeting folder read, and the meetings
// that a crash or a forced quit cut off brought to a stage from which the
// rest of the system can go on.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <limits>
#include <map>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "base/localized.h"
#include "records/audio_duration.h"
#include "records/meeting_json.h"
#include "records/meeting_storage_error.h"
#include "records/meeting_store.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

constexpr const char* recordFileName = "meeting.json";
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

// Removes the temporary files that saves cut off by a crash left in a
// meeting's folder (".meeting.json.tmp-…", as Files::writeAtomically names them).
void removeTemporaryFiles(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.starts_with('.') || name.find(".tmp-") == std::string::npos) continue;
        std::error_code ignored;
        if (entry->is_regular_file(ignored)) fs::remove(entry->path(), ignored);
    }
}

}  // namespace

// What an entry of the root holds, read without changing anything on disk,
// so that entries can be read side by side. What the load then does with it
// (repairs, renames, removals) happens one entry at a time, in listing order.
struct MeetingStore::ReadEntry {
    struct Skip {};
    // No record in the folder: a meeting removed halfway.
    struct NoRecord {};
    struct Failure {
        std::exception_ptr error;
    };
    struct Record {
        Uuid id;
        Meeting meeting;
    };
    std::variant<Skip, NoRecord, Failure, Record> content;
};

MeetingStore::ReadEntry MeetingStore::readEntry(const fs::path& entry) {
    if (entry.filename().native().starts_with('.')) return {ReadEntry::Skip{}};
    const std::optional<Uuid> id = Uuid::parse(entry.filename().string());
    if (!id) return {ReadEntry::Skip{}};
    try {
        // Only a record that is surely absent counts: a folder that cannot be
        // searched is reported, not removed.
        const fs::path recordFile = entry / recordFileName;
        std::error_code error;
        if (!fs::exists(fs::symlink_status(recordFile, error))) {
            if (error && error.value() != ENOENT && error.value() != ENOTDIR) {
                throw FileError(recordFile, "open", error.value());
            }
            return {ReadEntry::NoRecord{}};
        }
        // Read with room for the parser past its end, so that it is parsed
        // where it was read: a copy of every record made the load a good
        // deal slower.
        const std::string bytes = Files::read(recordFile, jsonPadding);
        Meeting meeting = meetingFromJson(JsonReader(parsePaddedJson(bytes)));
        if (meeting.id != *id) throw MeetingStorageError::unsafeFileName();
        if (meeting.audioFileName) validateAudioFileName(*meeting.audioFileName);
        return {ReadEntry::Record{*id, std::move(meeting)}};
    } catch (...) {
        return {ReadEntry::Failure{std::current_exception()}};
    }
}

std::vector<MeetingStore::ReadEntry> MeetingStore::readEntries(const std::vector<fs::path>& entries) const {
    std::vector<ReadEntry> read(entries.size());
    // Folders that name the same meeting in another case are read by one
    // worker in listing order, as the rest of the load treats them.
    std::map<std::string, std::vector<std::size_t>> byMeeting;
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const std::optional<Uuid> id = Uuid::parse(entries[index].filename().string());
        if (id) {
            byMeeting[id->text()].push_back(index);
        } else {
            groups.push_back({index});
        }
    }
    for (auto& [text, indices] : byMeeting) groups.push_back(std::move(indices));

    const unsigned cores = options_.loadThreads.value_or(std::max(1u, std::thread::hardware_concurrency()));
    const std::size_t workers = std::min<std::size_t>(cores, groups.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t group = next++; group < groups.size(); group = next++) {
            for (const std::size_t index : groups[group]) read[index] = readEntry(entries[index]);
        }
    };
    if (workers <= 1) {
        work();
        return read;
    }
    std::vector<std::jthread> threads;
    threads.reserve(workers - 1);
    for (std::size_t worker = 1; worker < workers; ++worker) threads.emplace_back(work);
    work();
    return read;
}

void MeetingStore::loadMeetings() {
    std::vector<fs::path> entries;
    try {
        Files::createFolder(rootDirectory_);
        entries = Files::list(rootDirectory_);
    } catch (const std::exception& failure) {
        loadError_.set(localized("Не вдалося відкрити сховище зустрічей. %@", storageFailureDescription(failure)));
        return;
    }

    // Decoding the records is most of a launch's wait, so it runs on every
    // core; everything that writes runs after it, entry by entry, as listed.
    std::vector<ReadEntry> read = readEntries(entries);
    std::vector<Meeting> loaded;
    loaded.reserve(entries.size());
    std::vector<std::string> failures;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        try {
            loadEntry(entries[index], std::move(read[index]), loaded, failures);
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

void MeetingStore::loadEntry(const fs::path& entry, ReadEntry read, std::vector<Meeting>& loaded,
                             std::vector<std::string>& failures) {
    const std::string name = entry.filename().string();
    if (std::holds_alternative<ReadEntry::Skip>(read.content)) {
        // What a removal that was cut off left under its hidden name.
        if (name.starts_with(removedFolderPrefix)) {
            std::error_code error;
            fs::remove_all(entry, error);
        }
        return;
    }
    if (std::holds_alternative<ReadEntry::NoRecord>(read.content)) {
        // A folder without its record is what a meeting removed halfway leaves.
        std::error_code error;
        fs::remove_all(entry, error);
        return;
    }
    if (const auto* failure = std::get_if<ReadEntry::Failure>(&read.content)) {
        try {
            std::rethrow_exception(failure->error);
        } catch (const std::exception& error) {
            failures.push_back(failureLine(name, error));
        }
        return;
    }

    auto& [id, meeting] = std::get<ReadEntry::Record>(read.content);
    fs::path folder;
    try {
        folder = canonicalFolder(entry, id);
    } catch (const std::exception& failure) {
        failures.push_back(failureLine(name, failure));
        return;
    }

    removeTemporaryFiles(folder);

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
