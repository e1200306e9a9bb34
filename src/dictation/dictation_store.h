#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/date.h"
#include "base/log.h"
#include "base/observable.h"
#include "base/uuid.h"
#include "dictation/dictation.h"

namespace tovira {

// The UTC calendar day of `date` as yyyy-MM-dd: the name of its day file
// without the extension.
std::string dayKey(Date date);

// The journal of dictations: every entry in memory, newest first, stored as
// one JSON file per UTC day ("2026-12-14.json"), each day's entries oldest
// first. A day file is always rewritten whole from memory.
//
// A day file that cannot be read or decoded is left out of the journal at
// load and kept: before that day is written again it is renamed beside
// itself ("2026-12-14.json.bad"), so nothing of it is lost.
//
// Main thread only; saves are synchronous and small.
class DictationStore {
public:
    // Loads the journal at once. A missing folder is an empty journal; it is
    // made by the first save. Never fails.
    DictationStore(std::filesystem::path directory, Logger log);
    DictationStore(const DictationStore&) = delete;
    DictationStore& operator=(const DictationStore&) = delete;

    // Ordered by date, newest first; entries of one second newest-added first.
    const Observable<std::vector<Dictation>>& dictations() const { return dictations_; }
    const std::filesystem::path& directory() const { return directory_; }

    // Adds the entry, its date cut to whole seconds, and saves its day. The
    // entry stays in memory when the save fails; the save's FileError or
    // JsonError is thrown.
    void addDictation(Dictation entry);
    // Removes the first entry with `id` and saves its day; the entry stays
    // removed when the save fails, whose error is thrown. An unknown id does
    // nothing.
    void deleteDictation(const Uuid& id);

private:
    void load();
    // Writes the day's entries, or removes its file when it has none.
    void saveDay(const std::string& day);
    // Renames an unreadable day file out of the way of the next write.
    void setAside(const std::string& day, const std::filesystem::path& file);
    std::filesystem::path dayFile(const std::string& day) const;

    std::filesystem::path directory_;
    Logger log_;
    Observable<std::vector<Dictation>> dictations_;
    // Days whose file was skipped at load and is still in its place.
    std::set<std::string> unreadableDays_;
};

}  // namespace tovira
