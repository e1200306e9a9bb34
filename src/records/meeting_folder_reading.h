#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/uuid.h"
#include "records/meeting.h"

namespace tovira {

// The half of a store's load that changes nothing on disk: the root listed
// and every record in it decoded, on threads of its own. Decoding a large
// library is most of a launch's wait, so the launch begins it as soon as it
// keeps the data folder and goes on with its other work meanwhile; the store
// then takes what was read and makes its repairs.
class MeetingFolderReading {
public:
    // What one entry of the root holds.
    struct Entry {
        struct Skip {};
        // No record in the folder: a meeting removed halfway.
        struct NoRecord {};
        struct Failure {
            std::exception_ptr error;
        };
        struct Record {
            Uuid id;
            Meeting meeting;
            // The names of the temporary files that saves cut off by a crash
            // left beside the record, found while it was read.
            std::vector<std::string> temporaryFiles{};
        };
        std::variant<Skip, NoRecord, Failure, Record> content;
    };
    struct Result {
        std::vector<std::filesystem::path> entries;
        // One for each of `entries`, in its order.
        std::vector<Entry> read;
    };

    // Starts reading `root` on `threads` threads in all, one of which is the
    // one that takes the result (none: one a core). The root is created
    // when it is missing.
    MeetingFolderReading(std::filesystem::path root, std::optional<unsigned> threads = std::nullopt);
    // Stops the threads at the next record and waits for them.
    ~MeetingFolderReading();
    MeetingFolderReading(const MeetingFolderReading&) = delete;
    MeetingFolderReading& operator=(const MeetingFolderReading&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // Waits until every entry is read, reading alongside the threads, and
    // gives what was read; once only. Throws what creating or listing the
    // root threw.
    Result take();

private:
    void list();
    void work();

    std::filesystem::path root_;
    std::once_flag listed_;
    std::exception_ptr listingError_;
    std::vector<std::filesystem::path> entries_;
    std::vector<Entry> read_;
    // Folders that name the same meeting in another case, read by one
    // worker in listing order, as the rest of the load treats them.
    std::vector<std::vector<std::size_t>> groups_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stopped_{false};
    std::vector<std::jthread> threads_;
};

}  // namespace tovira
