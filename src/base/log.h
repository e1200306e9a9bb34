#pragma once

#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

// The levels of the system log, from chattiest to gravest. `notice` is the
// everyday level; `fault` is for what should never happen.
enum class LogLevel { debug, info, notice, error, fault };

std::string_view logLevelName(LogLevel level);

struct LogRecord {
    std::string subsystem;
    std::string category;
    LogLevel level = LogLevel::notice;
    std::string message;

    friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

// Where log records go. Sinks are shared by loggers on any thread, so every
// sink is thread-safe; writing never throws.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) noexcept = 0;
};

// One line per record on standard error: level, category, message.
class StandardErrorLogSink final : public LogSink {
public:
    void write(const LogRecord& record) noexcept override;
};

// Keeps every record, for tests to look at.
class CapturingLogSink final : public LogSink {
public:
    void write(const LogRecord& record) noexcept override;

    std::vector<LogRecord> records() const;
    // Whether the message of some record contains `text`.
    bool contains(std::string_view text) const;
    // Whether some record at `level` has a message containing `text`.
    bool contains(LogLevel level, std::string_view text) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// A category's logger under the application's subsystem identifier: a small
// value, copied into the components that log. Formats are printf's, checked
// by the compiler; every argument is public, so none is redacted.
class Logger {
public:
    // A logger without a sink drops everything, for components whose logging
    // nobody looks at.
    Logger(std::shared_ptr<LogSink> sink, std::string category);

    const std::string& category() const { return category_; }

    void debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void notice(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void fault(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void log(LogLevel level, const char* format, ...) const __attribute__((format(printf, 3, 4)));

private:
    void logFormatted(LogLevel level, const char* format, va_list arguments) const
        __attribute__((format(printf, 3, 0)));

    std::shared_ptr<LogSink> sink_;
    std::string category_;
};

}  // namespace tovira
