#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/environment.h"
#include "base/log.h"

namespace tovira {

// An argument of a localized format: an integer for "%lld", a text for "%@".
class LocalizedArgument {
public:
    template <std::integral Integer>
        requires(!std::same_as<Integer, bool> && !std::same_as<Integer, char>)
    LocalizedArgument(Integer value) : value_(static_cast<std::int64_t>(value)) {}
    LocalizedArgument(std::string_view text) : value_(std::string(text)) {}
    LocalizedArgument(const std::string& text) : value_(text) {}
    LocalizedArgument(const char* text) : value_(std::string(text)) {}

    // The argument as it is inserted: an integer in ASCII decimal digits.
    std::string text() const;

private:
    std::variant<std::int64_t, std::string> value_;
};

// The user-facing texts of the interface. Each is looked up under its
// Ukrainian text, the key, in the string table of one language; without a
// translation the key itself is the text. The Ukrainian table holds only the
// texts worded otherwise on this platform ("на цьому Mac" reads "на цьому
// комп'ютері"), and every other language's table is read over it.
//
// Tables are JSON objects from key to translation, one file a language:
// "<directory>/<language>.json". Formats write an integer as "%lld" and a
// text as "%@", or with positions ("%2$@", "%1$lld") where a translation
// reorders them; "%%" is a percent sign.
//
// The interface looks every text up in one table for the whole process, as
// the platform's default table works: Localized::current(), which tests
// replace with an Override. Lookups are safe from any thread.
class Localized {
public:
    // An environment variable's value, or none when it is not set.
    using Environment = tovira::Environment;

    // No table: every key stands for itself.
    Localized();
    // The tables of `directory`: "uk.json", then that of `language` over it
    // (none for Ukrainian or an empty language); a missing file adds nothing.
    // A file that is not a JSON object of texts
    // is logged as an error and treated as missing: an interface in the key
    // language is better than none, and the log tells which file to fix.
    Localized(const std::filesystem::path& directory, std::string language, const Logger& logger);

    // The table of the language the environment asks for, from the build's
    // resource directory.
    static Localized fromEnvironment(const Environment& environment, const Logger& logger);
    // The language of messages: that of the first set one of LC_ALL,
    // LC_MESSAGES and LANG ("en_GB.UTF-8" gives "en"); empty for "C",
    // "POSIX" or when none is set.
    static std::string languageFromEnvironment(const Environment& environment);

    // The language whose table was asked for (empty for none).
    const std::string& language() const { return language_; }
    // Whether a table with at least one translation was read.
    bool hasTranslations() const { return !table_.empty(); }

    // The translation of `key`, else `key`.
    std::string text(std::string_view key) const;
    // The translation of `key` (else `key`) with the arguments inserted, in
    // order. An argument inserted where the format expects the other kind is
    // written as its text; a specifier without an argument stays as written.
    std::string format(std::string_view key, std::initializer_list<LocalizedArgument> arguments) const;

    // The process-wide object: built from the process environment on first
    // use, unless an Override is in place.
    static const Localized& current();

    // Puts `replacement` in place of the current object while it lives; it
    // must outlive the override. Overrides nest.
    class Override {
    public:
        explicit Override(const Localized& replacement);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        const Localized* previous_;
    };

private:
    std::string language_;
    void readTable(const std::filesystem::path& file, const Logger& logger);

    std::map<std::string, std::string, std::less<>> table_;
};

// Shorthands through Localized::current().
std::string localized(std::string_view key);

template <typename First, typename... Rest>
std::string localized(std::string_view key, const First& first, const Rest&... rest) {
    return Localized::current().format(key, {LocalizedArgument(first), LocalizedArgument(rest)...});
}

}  // namespace tovira
