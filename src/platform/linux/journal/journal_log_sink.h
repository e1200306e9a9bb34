#pragma once

#include <filesystem>
#include <memory>

#include "base/log.h"

namespace tovira {

// Sends records to the systemd journal with the identifier "tovira", a
// priority from the level, and the subsystem and category as the fields
// TOVIRA_SUBSYSTEM and TOVIRA_CATEGORY (journalctl TOVIRA_CATEGORY=storage).
// A record the journal refuses is dropped.
class JournalLogSink final : public LogSink {
public:
    void write(const LogRecord& record) noexcept override;
};

// Where the journal listens for records.
inline constexpr const char* journalSocket = "/run/systemd/journal/socket";

// The journal sink when the journal is there (its socket exists), else the
// standard-error sink.
std::shared_ptr<LogSink> makeSystemLogSink(const std::filesystem::path& socket = journalSocket);

}  // namespace tovira
