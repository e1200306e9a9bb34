#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/log.h"
#include "base/signal.h"

namespace tovira {

// The user-defaults store: settings by key, each a JSON value. Typed reads give
// no value both for a missing key and for a value of another type, so a stored
// false is never confused with "never set". Registered defaults answer for keys
// that were never stored.
//
// File-backed stores keep one JSON object in a file and rewrite it atomically
// on every change. Reads are safe from any thread; writes and observation
// belong to the main thread.
class Defaults {
public:
    // Kept in memory only (tests).
    Defaults();
    // Backed by `file`, read now. A file that is not a JSON object is reported,
    // treated as empty and left alone until the first write, which keeps a copy
    // of it beside it as "<name>.bad".
    Defaults(std::filesystem::path file, Logger logger);
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    void registerDefaults(const Json::Object& values);

    // The stored value, else the registered one.
    std::optional<Json> value(std::string_view key) const;
    // Whether a value is stored under `key` (registered defaults do not count).
    bool contains(std::string_view key) const;

    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<std::int64_t> integerValue(std::string_view key) const;
    // Integers read as reals too.
    std::optional<double> doubleValue(std::string_view key) const;
    std::optional<std::string> stringValue(std::string_view key) const;
    // No value unless every element is a text.
    std::optional<std::vector<std::string>> stringArrayValue(std::string_view key) const;
    // No value unless every member's value is a text.
    std::optional<std::map<std::string, std::string>> stringDictionaryValue(std::string_view key) const;

    void set(std::string_view key, Json value);
    void remove(std::string_view key);

    // `observer` runs after the value under `key` changed (set to a different
    // value, or removed while stored).
    [[nodiscard]] Connection observe(std::string_view key, std::function<void()> observer);

private:
    void changed(std::string_view key);
    void persist();

    std::optional<std::filesystem::path> file_;
    std::optional<Logger> logger_;
    bool unreadableFile_ = false;

    mutable std::mutex mutex_;
    std::map<std::string, Json, std::less<>> stored_;
    std::map<std::string, Json, std::less<>> registered_;
    std::map<std::string, std::unique_ptr<Signal<>>, std::less<>> observers_;
};

}  // namespace tovira
