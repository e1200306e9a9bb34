/*
 * Looks interface texts up by key in one merged table and inserts arguments into their
 * conversions. Construction reads the tables in order, later texts replacing earlier ones, and
 * afterwards the table is only read. A lookup that finds nothing yields the key itself, so an
 * absent or unreadable table still leaves text to show. The process-wide object comes from one
 * atomic pointer while an Override is in place, otherwise from a static object built from the
 * environment.
 */
#include "base/localized.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "base/environment.h"
#include "base/files.h"
#include "base/json.h"
#include "build_settings.h"

namespace tovira {
namespace {

// Null means no override is in place. The pointer does not own its target.
std::atomic<const Localized*> overriding{nullptr};


bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the conversion at the start of `rest` (after "%" and any
// position), 0 when it is not one a format of ours uses.
std::size_t conversionLength(std::string_view rest) {
    // No entry is a prefix of another, so their order does not matter. Flags and widths are not
    // recognised: "5d" gives 0.
    for (std::string_view conversion : {"@", "lld", "llu", "lli", "ld", "lu", "li", "d", "u", "i"}) {
        if (rest.starts_with(conversion)) return conversion.size();
    }
    return 0;
}

}  // namespace

std::string LocalizedArgument::text() const {
    if (const auto* integer = std::get_if<std::int64_t>(&value_)) return std::to_string(*integer);
    return std::get<std::string>(value_);
}

Localized::Localized() = default;

Localized::Localized(const std::filesystem::path& directory, std::string language, const Logger& logger)
    : language_(std::move(language)) {
    // The Ukrainian table holds this platform's wording of texts that name
    // another platform's things; every language starts from it, and a
    // translation, keyed by the same text, replaces it.
    readTable(directory / "uk.json", logger);
    if (!language_.empty() && language_ != "uk") readTable(directory / (language_ + ".json"), logger);
}

void Localized::readTable(const std::filesystem::path& file, const Logger& logger) {
    std::error_code error;
    // The error_code overload does not throw; a path whose status cannot be determined is skipped
    // like a missing one, without a log entry.
    if (!std::filesystem::exists(file, error)) return;
    try {
        Json content = parseJson(Files::read(file));
        if (!content.isObject()) throw JsonError({}, "the top level is not an object");
        // Filled apart from table_, so a bad entry halfway through throws with the earlier texts
        // untouched: a file counts whole or not at all.
        std::map<std::string, std::string, std::less<>> table;
        for (const auto& [key, value] : content.asObject()) {
            if (!value.isString()) throw JsonError(key, "expected a string");
            table.insert_or_assign(key, value.asString());
        }
        table.merge(table_);  // keys already read stay out of `table`, so the new file's texts win
        table_ = std::move(table);
    } catch (const std::exception& failure) {
        logger.error("The string table %s cannot be read (%s); the interface stays untranslated", file.c_str(),
                     failure.what());
    }
}

Localized Localized::fromEnvironment(const Environment& environment, const Logger& logger) {
    return Localized(std::filesystem::path(buildSettings::resourceDirectory) / "strings",
                     languageFromEnvironment(environment), logger);
}

std::string Localized::languageFromEnvironment(const Environment& environment) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::optional<std::string> value = environment(name);
        if (!value || value->empty()) continue;
        // language[_territory][.codeset][@modifier]
        std::string language = value->substr(0, value->find_first_of("_.@"));
        // This ends the search instead of trying the next variable: LC_ALL=C with LANG=en_GB gives
        // an empty language. "C.UTF-8" has already been cut to "C" here.
        if (language == "C" || language == "POSIX") return {};
        return language;
    }
    return {};
}

std::string Localized::text(std::string_view key) const {
    auto found = table_.find(key);
    return std::string(found == table_.end() ? key : std::string_view(found->second));
}

// One pass from left to right. Inserted text is not scanned again, so a percent sign inside an
// argument stays as it is.
std::string Localized::format(std::string_view key, std::initializer_list<LocalizedArgument> arguments) const {
    const std::string pattern = text(key);
    std::string out;
    out.reserve(pattern.size() + 16 * arguments.size());
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] != '%') {
            out += pattern[i++];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        std::size_t at = i + 1;
        std::optional<std::size_t> position;
        std::size_t digitsEnd = at;
        while (digitsEnd < pattern.size() && isDigit(pattern[digitsEnd])) ++digitsEnd;
        // Digits count as a position only when "$" follows. The limit of three digits keeps the
        // value at 999 or below, so the sum cannot overflow.
        if (digitsEnd > at && digitsEnd - at <= 3 && digitsEnd < pattern.size() && pattern[digitsEnd] == '$') {
            position = 0;
            for (std::size_t d = at; d < digitsEnd; ++d) *position = *position * 10 + static_cast<std::size_t>(pattern[d] - '0');
            at = digitsEnd + 1;
        }
        // For a percent sign that ends the pattern, `at` equals its size; substr then gives an
        // empty view and the length is 0.
        const std::size_t length = conversionLength(std::string_view(pattern).substr(at));
        if (length == 0 || (position && *position == 0)) {
            // Not a conversion of ours: the percent sign is plain text.
            out += '%';
            // Only the percent sign is consumed; what follows it is copied by the next rounds.
            ++i;
            continue;
        }
        // Positions count from 1, and a positioned conversion leaves `next` alone: "%2$@ %lld"
        // with the arguments 7 and "a" gives "a 7".
        const std::size_t index = position ? *position - 1 : next++;
        const std::size_t end = at + length;
        if (index < arguments.size()) {
            out += arguments.begin()[index].text();
        } else {
            out.append(pattern, i, end - i);
        }
        i = end;
    }
    return out;
}

const Localized& Localized::current() {
    if (const Localized* replacement = overriding.load(std::memory_order_acquire)) return *replacement;
    // Built once, by the first call that finds no override; later changes to the environment have
    // no effect.
    static const Localized process =
        fromEnvironment(processEnvironment(), Logger(std::make_shared<StandardErrorLogSink>(), "localized"));
    return process;
}

// The exchange returns the pointer that the destructor puts back, so nested overrides must end in
// reverse order of their creation.
Localized::Override::Override(const Localized& replacement)
    : previous_(overriding.exchange(&replacement, std::memory_order_acq_rel)) {}

Localized::Override::~Override() { overriding.store(previous_, std::memory_order_release); }

// The text skips format(), so a "%%" in it stays doubled.
std::string localized(std::string_view key) { return Localized::current().text(key); }

}  // namespace tovira
