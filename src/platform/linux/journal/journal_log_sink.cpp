/*
 * Sends log records to the systemd journal as structured fields, and falls back to standard error
 * when the journal's socket path is absent.
 */
#include "platform/linux/journal/journal_log_sink.h"

// The call site would otherwise be recorded as this file, in every record.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <system_error>

namespace tovira {
namespace {

int journalPriority(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return LOG_DEBUG;
        case LogLevel::info: return LOG_INFO;
        case LogLevel::notice: return LOG_NOTICE;
        case LogLevel::error: return LOG_ERR;
        case LogLevel::fault: return LOG_CRIT;
    }
    // The switch has no default, so a compiler can warn about an enumerator without a case; a
    // value outside the enumeration still gets a usable priority.
    return LOG_NOTICE;
}

}  // namespace

void JournalLogSink::write(const LogRecord& record) noexcept {
    sd_journal_send("MESSAGE=%s", record.message.c_str(), "PRIORITY=%d", journalPriority(record.level),
                    "SYSLOG_IDENTIFIER=tovira", "TOVIRA_SUBSYSTEM=%s", record.subsystem.c_str(),
                    "TOVIRA_CATEGORY=%s", record.category.c_str(), nullptr);
}

std::shared_ptr<LogSink> makeSystemLogSink(const std::filesystem::path& socket) {
    std::error_code error;
    // The error_code overload does not throw: a path that cannot be examined counts as absent.
    if (std::filesystem::exists(socket, error)) return std::make_shared<JournalLogSink>();
    return std::make_shared<StandardErrorLogSink>();
}

}  // namespace tovira
