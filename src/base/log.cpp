/*
 * Turns printf-style calls into records and hands them to a shared sink, which prints them or
 * keeps them under a mutex. The level methods differ only in the level they pass on; logFormatted
 * builds the message and the record for all of them. No level is filtered out here, so a logger
 * with a sink formats every call. Exceptions raised while a record is built or written are
 * swallowed, and that record is lost.
 */
#include "base/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "build_settings.h"

namespace tovira {
namespace {

// The attribute needs a declaration of its own, since GCC rejects it at this place in a
// definition. The 0 says the arguments arrive as a va_list, so only the format string is checked.
std::string formatMessage(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

std::string formatMessage(const char* format, va_list arguments) {
    // Formatting consumes a va_list, so the measuring pass works on a copy and leaves `arguments`
    // for the second pass.
    va_list measuring;
    va_copy(measuring, arguments);
    int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0) return format;  // a broken format still says where it came from
    std::string message(static_cast<std::size_t>(length), '\0');
    // The extra byte is for the terminator, which lands on the string's own. "n=%d" with 42
    // measures 4 and passes 5.
    std::vsnprintf(message.data(), message.size() + 1, format, arguments);
    return message;
}

}  // namespace

std::string_view logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return "debug";
        case LogLevel::info: return "info";
        case LogLevel::notice: return "notice";
        case LogLevel::error: return "error";
        case LogLevel::fault: return "fault";
    }
    // Reached only by a value outside the enumerators.
    return "notice";
}

void StandardErrorLogSink::write(const LogRecord& record) noexcept {
    try {
        std::string line;
        // The 16 covers the longest level name (6) plus the separators and the newline (4), so
        // appending does not reallocate.
        line.reserve(record.category.size() + record.message.size() + 16);
        line.append(logLevelName(record.level)).append(" ").append(record.category).append(": ");
        line.append(record.message).append("\n");
        // One call per line: stdio locks the stream, so lines from different
        // threads do not interleave.
        std::fwrite(line.data(), 1, line.size(), stderr);
    } catch (...) {
        // Out of memory while logging: the line is lost, the program goes on.
    }
}

void CapturingLogSink::write(const LogRecord& record) noexcept {
    try {
        std::lock_guard lock(mutex_);
        records_.push_back(record);
    } catch (...) {
    }
}

// Returns a copy made under the lock, so the caller can read it while other threads keep writing.
std::vector<LogRecord> CapturingLogSink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

bool CapturingLogSink::contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(records_.begin(), records_.end(),
                       [&](const LogRecord& record) { return record.message.find(text) != std::string::npos; });
}

bool CapturingLogSink::contains(LogLevel level, std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(records_.begin(), records_.end(), [&](const LogRecord& record) {
        return record.level == level && record.message.find(text) != std::string::npos;
    });
}

void CapturingLogSink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

Logger::Logger(std::shared_ptr<LogSink> sink, std::string category)
    : sink_(std::move(sink)), category_(std::move(category)) {}

// Fits only a variadic method whose last named parameter is `format`. logFormatted does not throw,
// so va_end is always reached.
#define TOVIRA_LOG_AT(level)                   \
    va_list arguments;                         \
    va_start(arguments, format);               \
    logFormatted((level), format, arguments);  \
    va_end(arguments)

void Logger::debug(const char* format, ...) const { TOVIRA_LOG_AT(LogLevel::debug); }
void Logger::info(const char* format, ...) const { TOVIRA_LOG_AT(LogLevel::info); }
void Logger::notice(const char* format, ...) const { TOVIRA_LOG_AT(LogLevel::notice); }
void Logger::error(const char* format, ...) const { TOVIRA_LOG_AT(LogLevel::error); }
void Logger::fault(const char* format, ...) const { TOVIRA_LOG_AT(LogLevel::fault); }
void Logger::log(LogLevel level, const char* format, ...) const { TOVIRA_LOG_AT(level); }

#undef TOVIRA_LOG_AT

void Logger::logFormatted(LogLevel level, const char* format, va_list arguments) const {
    // Without a sink the call returns before any formatting.
    if (!sink_) return;
    try {
        sink_->write(LogRecord{buildSettings::subsystem, category_, level, formatMessage(format, arguments)});
    } catch (...) {
        // Logging never takes a component down.
    }
}

}  // namespace tovira
