#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

namespace tovira {

// Why the login item could not be changed.
class LoginItemError : public std::exception {
public:
    enum class Step { write, remove };

    // `code` is the errno of the failed step.
    LoginItemError(Step step, std::filesystem::path file, int code);

    Step step() const { return step_; }
    const std::filesystem::path& file() const { return file_; }
    int code() const { return code_; }

    // What the user reads, in Ukrainian.
    std::string description() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    Step step_;
    std::filesystem::path file_;
    int code_;
    std::string what_;
};

// The application started when the user logs in.
class LoginItem {
public:
    enum class Status : std::int32_t { notRegistered, enabled, requiresApproval, notFound };

    virtual ~LoginItem() = default;

    virtual Status status() const = 0;
    // Throw LoginItemError when the change cannot be made; the status is
    // then what it was.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
    // Shows where the user approves login items, where the desktop has such
    // a place.
    virtual void openSettings() = 0;
};

}  // namespace tovira
