#pragma once

#include <unicode/uversion.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace tovira {

// A pattern or replacement template that ICU refuses: its error name
// ("U_REGEX_RULE_SYNTAX") and where in the pattern it found the fault
// (UTF-16 units, -1 when it does not say).
class RegexError : public std::runtime_error {
public:
    RegexError(const std::string& pattern, std::string errorName, int offset);
    const std::string& errorName() const { return errorName_; }
    int offset() const { return offset_; }

private:
    std::string errorName_;
    int offset_;
};

// A range of bytes in a UTF-8 text, [begin, end).
struct TextRange {
    std::size_t begin = 0;
    std::size_t end = 0;

    std::size_t size() const { return end - begin; }
    std::string_view in(std::string_view text) const { return text.substr(begin, end - begin); }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct RegexMatch {
    // groups[0] is the whole match, groups[n] capture group n; a group that
    // took no part in the match is absent.
    std::vector<std::optional<TextRange>> groups;

    TextRange range() const { return *groups[0]; }
    // The text of group `n` in `text`, the text that was searched.
    std::optional<std::string_view> group(std::string_view text, std::size_t n) const;
};

// A regular expression in ICU syntax, the syntax the patterns of this system
// are written in (\p{L}, bounded lookbehind, (?i), \b, Unicode classes).
// Compiled once; every operation is const and may run on many threads at
// once over the same Regex. Offsets are bytes of the UTF-8 text.
//
// The texts searched come from outside (model answers, transcripts, stored
// files), so every operation runs under the time limit of its options: one
// that exceeds it counts as finding no match (search is false, no matches,
// the text unchanged by a replacement, one piece for a split), and the first
// such time-out of each Regex is logged.
struct RegexOptions {
    bool caseInsensitive = false;
    // ^ and $ match at line starts and ends, not only at the text's ends.
    bool anchorsMatchLines = false;
    // . matches line terminators too.
    bool dotMatchesLineSeparators = false;
    // The budget of one operation (a search, every match of a text, a
    // replacement), in ICU's time units of about ten thousand steps of its
    // match engine: this much for any text, and one unit more for every
    // `bytesPerTimeUnit` bytes searched. The day phrases of the point rules,
    // the heaviest linear pattern here, take about one unit per 500 bytes;
    // a pattern that backtracks over a long run of blanks is stopped within
    // about a second (a unit is near a millisecond).
    std::int32_t timeLimit = 200;
    std::int32_t bytesPerTimeUnit = 50;
};

class Regex {
public:
    // Throws RegexError.
    explicit Regex(std::string_view pattern, RegexOptions options = {});
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    const std::string& pattern() const { return pattern_; }
    std::size_t groupCount() const { return groupCount_; }

    // Whether the pattern matches somewhere in `text`.
    bool search(std::string_view text) const;
    // Whether the pattern matches the whole of `text`.
    bool matchesWhole(std::string_view text) const;
    std::optional<RegexMatch> firstMatch(std::string_view text) const;
    // Non-overlapping matches from left to right; after an empty match the
    // search goes on one character later.
    std::vector<RegexMatch> allMatches(std::string_view text) const;

    // Every match replaced by `replacement`, in which $0 … $9 (and ${name})
    // stand for groups, a group that took no part standing for nothing, and a
    // backslash takes the next character literally ("\$"). A malformed
    // template throws RegexError.
    std::string replacingAll(std::string_view text, std::string_view replacement) const;

    // The pieces of `text` between matches, empty ones included: a match at
    // the start gives an empty first piece, a text without matches is one piece.
    std::vector<std::string> split(std::string_view text) const;

    // Where time-outs are reported; standard error until the application
    // says otherwise.
    static void setTimeoutLogger(Logger logger);

private:
    void reportTimeout(std::size_t bytes) const;

    std::string pattern_;
    RegexOptions options_;
    // Logged once per pattern, not once per text that stalls it.
    std::unique_ptr<std::atomic<bool>> timedOut_;
    std::unique_ptr<const icu::RegexPattern> compiled_;
    std::size_t groupCount_ = 0;
};

}  // namespace tovira
