/*
 * Keeps the dictation journal as one observable list in memory, newest first, and as one JSON file
 * per day on disk, oldest first. Construction loads every readable day; adding or deleting changes
 * the list first and then rewrites the whole file of the affected day from it. Days whose file
 * could not be read are remembered, and such a file is moved aside before anything is written
 * under its name.
 */
#include "dictation/dictation_store.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>
#include <utility>

#include "base/calendar.h"
#include "base/files.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view dayFileExtension = ".json";

// The first name beside `file` that nothing holds: "<name>.bad", then
// "<name>.bad.2", "<name>.bad.3" and on. None of them ends in ".json", so
// the journal never reads them back.
fs::path asideName(const fs::path& file) {
    // The status is that of the link itself, so a symbolic link pointing nowhere still counts as a
    // taken name.
    const fs::path first = fs::path(file).concat(".bad");
    std::error_code error;
    if (!fs::exists(fs::symlink_status(first, error))) return first;
    for (int number = 2;; ++number) {
        fs::path next = fs::path(first).concat("." + std::to_string(number));
        if (!fs::exists(fs::symlink_status(next, error))) return next;
    }
}

}  // namespace

// Everything before the 'T' of the ISO text. The result both groups entries and names their file,
// so a change here would separate entries from the files already written.
std::string dayKey(Date date) {
    const std::string instant = Iso8601::format(date);
    return instant.substr(0, instant.find('T'));
}

DictationStore::DictationStore(fs::path directory, Logger log)
    : directory_(std::move(directory)), log_(std::move(log)) {
    load();
}

void DictationStore::load() {
    std::vector<fs::path> entries;
    try {
        entries = Files::list(directory_);
    } catch (const FileError&) {
        // A journal folder not made yet is an empty journal.
    }

    std::vector<Dictation> merged;
    for (const fs::path& file : entries) {
        if (file.extension() != dayFileExtension) continue;
        try {
            std::vector<Dictation> day = journalDecoder.decode(Files::read(file));
            merged.insert(merged.end(), std::make_move_iterator(day.begin()), std::make_move_iterator(day.end()));
        } catch (const std::exception& error) {
            // The stem is the same text dayKey gives for that day, which lets saveDay find the
            // mark. One bad file costs only its own day; the loop goes on.
            unreadableDays_.insert(file.stem().string());
            log_.error("Skipped the unreadable journal file %s: %s", file.filename().c_str(), error.what());
        }
    }

    // Files hold their day oldest first, so among entries of one second the
    // one further on was added later and comes first.
    std::reverse(merged.begin(), merged.end());
    // Stability matters: A then B saved in one second are B, A after the reversal, and equal dates
    // leave them so.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Dictation& a, const Dictation& b) { return a.date > b.date; });
    dictations_.set(std::move(merged));
}

void DictationStore::addDictation(Dictation entry) {
    // Cut to whole seconds, 12.9 becoming 12, before the day is derived, so the key belongs to the
    // date that is kept.
    entry.date = Date::fromUnixSeconds(std::floor(entry.date.unixSeconds()));
    const std::string day = dayKey(entry.date);
    std::vector<Dictation> list = dictations_.get();
    list.insert(list.begin(), std::move(entry));
    // Must precede saveDay, which collects the day's entries from this list. If saving throws, the
    // entry stays in memory.
    dictations_.set(std::move(list));
    saveDay(day);
}

void DictationStore::deleteDictation(const Uuid& id) {
    const std::vector<Dictation>& current = dictations_.get();
    const auto found =
        std::find_if(current.begin(), current.end(), [&](const Dictation& entry) { return entry.id == id; });
    if (found == current.end()) return;
    // The day and the position are taken while the old list stands, since `found` points into it
    // and set replaces it.
    const std::string day = dayKey(found->date);
    std::vector<Dictation> list = current;
    list.erase(list.begin() + (found - current.begin()));
    dictations_.set(std::move(list));
    saveDay(day);
}

void DictationStore::saveDay(const std::string& day) {
    const fs::path file = dayFile(day);
    std::vector<Dictation> entries;
    for (const Dictation& entry : dictations_.get()) {
        if (dayKey(entry.date) == day) entries.push_back(entry);
    }

    if (entries.empty()) {
        // An unreadable file still in place holds entries this journal never
        // had: it is not ours to remove.
        if (unreadableDays_.contains(day)) return;
        // The error code keeps remove from throwing.
        std::error_code ignored;
        fs::remove(file, ignored);
        return;
    }

    Files::createFolder(directory_);
    std::reverse(entries.begin(), entries.end());
    // Encoding comes before setting aside, so a failure here leaves the unreadable file where it
    // was. Setting aside must in turn precede the write, which would otherwise replace that file.
    const std::string bytes = journalEncoder.encode(entries);
    if (unreadableDays_.contains(day)) setAside(day, file);
    Files::writeAtomically(file, bytes);
}

void DictationStore::setAside(const std::string& day, const fs::path& file) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(file, error))) {
        const fs::path aside = asideName(file);
        fs::rename(file, aside, error);
        // Throwing keeps the day marked and stops saveDay before it writes over the file.
        if (error) throw FileError(file, "set aside", error.value());
        log_.notice("Set the unreadable journal file %s aside as %s", file.filename().c_str(),
                    aside.filename().c_str());
    }
    // Also reached when the file has vanished meanwhile: nothing is left to protect, and later
    // saves treat the day as an ordinary one.
    unreadableDays_.erase(day);
}

fs::path DictationStore::dayFile(const std::string& day) const {
    return directory_ / (day + std::string(dayFileExtension));
}

}  // namespace tovira
