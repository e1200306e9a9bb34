#include "records/meeting_folder_reading.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>
#include <utility>

#include "base/files.h"
#include "base/json.h"
#include "records/meeting_json.h"
#include "records/meeting_storage_error.h"
#include "records/meeting_store.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

constexpr const char* recordFileName = "meeting.json";

// What saves cut off by a crash left in a meeting's folder
// (".meeting.json.tmp-…", as Files::writeAtomically names them). Listed
// here rather than by the store, which works through the folders one by one.
std::vector<std::string> temporaryFilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (!name.starts_with('.') || name.find(".tmp-") == std::string::npos) continue;
        std::error_code ignored;
        if (entry->is_regular_file(ignored)) names.push_back(std::move(name));
    }
    return names;
}

MeetingFolderReading::Entry readEntry(const fs::path& entry) {
    using Entry = MeetingFolderReading::Entry;
    if (entry.filename().native().starts_with('.')) return {Entry::Skip{}};
    const std::optional<Uuid> id = Uuid::parse(entry.filename().string());
    if (!id) return {Entry::Skip{}};
    try {
        // Only a record that is surely absent counts: a folder that cannot be
        // searched is reported, not removed.
        const fs::path recordFile = entry / recordFileName;
        std::error_code error;
        if (!fs::exists(fs::symlink_status(recordFile, error))) {
            if (error && error.value() != ENOENT && error.value() != ENOTDIR) {
                throw FileError(recordFile, "open", error.value());
            }
            return {Entry::NoRecord{}};
        }
        // Read with room for the parser past its end, so that it is parsed
        // where it was read: a copy of every record made the load a good
        // deal slower.
        const std::string bytes = Files::read(recordFile, jsonPadding);
        Meeting meeting = meetingFromJson(JsonReader(parsePaddedJson(bytes)));
        if (meeting.id != *id) throw MeetingStorageError::unsafeFileName();
        if (meeting.audioFileName) validateAudioFileName(*meeting.audioFileName);
        return {Entry::Record{*id, std::move(meeting), temporaryFilesIn(entry)}};
    } catch (...) {
        return {Entry::Failure{std::current_exception()}};
    }
}

}  // namespace

MeetingFolderReading::MeetingFolderReading(fs::path root, std::optional<unsigned> threads) : root_(std::move(root)) {
    const unsigned all = threads.value_or(std::max(1u, std::thread::hardware_concurrency()));
    threads_.reserve(all - 1);
    for (unsigned thread = 1; thread < all; ++thread) threads_.emplace_back([this] { work(); });
}

MeetingFolderReading::~MeetingFolderReading() {
    stopped_ = true;
    threads_.clear();
}

void MeetingFolderReading::list() {
    try {
        Files::createFolder(root_);
        entries_ = Files::list(root_);
    } catch (...) {
        listingError_ = std::current_exception();
        return;
    }
    read_.resize(entries_.size());
    std::map<std::string, std::vector<std::size_t>> byMeeting;
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        const std::optional<Uuid> id = Uuid::parse(entries_[index].filename().string());
        if (id) {
            byMeeting[id->text()].push_back(index);
        } else {
            groups_.push_back({index});
        }
    }
    for (auto& [text, indices] : byMeeting) groups_.push_back(std::move(indices));
}

void MeetingFolderReading::work() {
    // Whichever thread comes first lists the root; the others wait for it.
    std::call_once(listed_, [this] { list(); });
    for (std::size_t group = next_++; group < groups_.size() && !stopped_; group = next_++) {
        for (const std::size_t index : groups_[group]) read_[index] = readEntry(entries_[index]);
    }
}

MeetingFolderReading::Result MeetingFolderReading::take() {
    work();
    threads_.clear();
    if (listingError_) std::rethrow_exception(listingError_);
    return {std::move(entries_), std::move(read_)};
}

}  // namespace tovira
