/*
 * Runs ICU regular expressions over UTF-8 text under a time budget. The `Regex` constructor
 * compiles the pattern once, and each operation then builds its own `Search`, which ties a fresh
 * matcher to the caller's bytes and sets the limit. A time-out travels as a `TimedOut` exception
 * from `Search::check` to the public operation, which reports it and returns its "no match"
 * result; other ICU failures leave as `RegexError`. `split` is built on `allMatches` and so
 * inherits its handling.
 */
#include "base/regex.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace tovira {
namespace {

// A match that ran out of its time: the public operations turn it into
// their "no match" result.
struct TimedOut {};

// Guards the logger both while it is replaced and while it writes, so `timeoutLogger` is to be
// called with this held.
std::mutex timeoutLoggerMutex;
Logger& timeoutLogger() {
    static Logger logger(std::make_shared<StandardErrorLogSink>(), "regex");
    return logger;
}

struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};
using UTextPointer = std::unique_ptr<UText, UTextCloser>;

std::string describe(const std::string& pattern, const std::string& errorName, int offset) {
    std::string message = "regular expression \"" + pattern + "\": " + errorName;
    // A negative offset means that the position is unknown, and it is left out of the message.
    if (offset >= 0) message += " at offset " + std::to_string(offset);
    return message;
}

// The matcher reads the UTF-8 bytes in place through a UText, so the indexes
// it reports are byte offsets into the caller's text.
class Search {
public:
    // Keeps a reference to `source` and reads the bytes of `text` in place, so both must outlive
    // the object.
    Search(const icu::RegexPattern& pattern, const std::string& source, std::string_view text,
           const RegexOptions& options)
        : source_(source) {
        UErrorCode status = U_ZERO_ERROR;
        input_.reset(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
        check(status);
        matcher_.reset(pattern.matcher(status));
        // Checked before the first use of `matcher_`, which cannot be relied on when the status is
        // a failure.
        check(status);
        matcher_->reset(input_.get());
        // ICU counts the units over the matcher's whole life, every find of
        // an operation together, until the next reset.
        const std::int64_t perBytes = std::max<std::int32_t>(options.bytesPerTimeUnit, 1);
        // With the default options a text of 1,000,000 bytes gets 200 + 1,000,000 / 50 = 20,200
        // units. ICU takes a limit of 0 as no limit, so `timeLimit` should stay positive.
        const std::int64_t limit = options.timeLimit + static_cast<std::int64_t>(text.size()) / perBytes;
        // Summed in 64 bits and then capped, because ICU takes the limit as a 32-bit number.
        matcher_->setTimeLimit(static_cast<int32_t>(std::min<std::int64_t>(limit, INT32_MAX)), status);
        check(status);
    }

    icu::RegexMatcher& matcher() { return *matcher_; }

    void check(UErrorCode status) const {
        // Must come before the general test, since the time-out code counts as a failure too and
        // would become a `RegexError`.
        if (status == U_REGEX_TIME_OUT) throw TimedOut{};
        if (U_FAILURE(status)) throw RegexError(source_, u_errorName(status), -1);
    }

    bool find() {
        UErrorCode status = U_ZERO_ERROR;
        // Continues after the previous match. The overload with a status is needed, as a time-out
        // would otherwise look like the end of the matches.
        bool found = matcher_->find(status);
        check(status);
        return found;
    }

    // Valid only after a `find` that returned true.
    RegexMatch current() {
        RegexMatch match;
        const int32_t count = matcher_->groupCount();
        match.groups.reserve(static_cast<std::size_t>(count) + 1);
        for (int32_t group = 0; group <= count; ++group) {
            UErrorCode status = U_ZERO_ERROR;
            const int64_t begin = matcher_->start64(group, status);
            const int64_t end = matcher_->end64(group, status);
            check(status);
            // ICU gives -1 for a group that took no part. The empty entry keeps the indexes
            // aligned: `(a)|(b)` on "b" yields [0,1), absent, [0,1).
            if (begin < 0) {
                match.groups.emplace_back();
            } else {
                match.groups.emplace_back(TextRange{static_cast<std::size_t>(begin), static_cast<std::size_t>(end)});
            }
        }
        return match;
    }

private:
    const std::string& source_;
    // Declared before `matcher_`, so it is destroyed after the matcher that reads from it.
    UTextPointer input_;
    std::unique_ptr<icu::RegexMatcher> matcher_;
};

}  // namespace

RegexError::RegexError(const std::string& pattern, std::string errorName, int offset)
    : std::runtime_error(describe(pattern, errorName, offset)), errorName_(std::move(errorName)), offset_(offset) {}

std::optional<std::string_view> RegexMatch::group(std::string_view text, std::size_t n) const {
    // A group number past the end and a group that took no part both give none.
    if (n >= groups.size() || !groups[n]) return std::nullopt;
    return groups[n]->in(text);
}

// The time-out flag sits on the heap because an atomic cannot be moved, while a `Regex` can.
Regex::Regex(std::string_view pattern, RegexOptions options)
    : pattern_(pattern), options_(options), timedOut_(std::make_unique<std::atomic<bool>>(false)) {
    uint32_t flags = 0;
    if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options.anchorsMatchLines) flags |= UREGEX_MULTILINE;
    if (options.dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    where.offset = -1;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern_), flags, where, status));
    if (U_FAILURE(status)) throw RegexError(pattern_, u_errorName(status), where.offset);
    // This matcher serves only to read the number of groups.
    std::unique_ptr<icu::RegexMatcher> probe(compiled->matcher(status));
    if (U_FAILURE(status)) throw RegexError(pattern_, u_errorName(status), -1);
    groupCount_ = static_cast<std::size_t>(probe->groupCount());
    compiled_ = std::move(compiled);
}

// Defined here because the header only declares `icu::RegexPattern`, and destroying the pointer to
// it needs the full type.
Regex::~Regex() = default;
// A moved-from object is left with null pointers, so it may only be destroyed or assigned to.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::search(std::string_view text) const {
    try {
        // The matcher holds the changing state of a search; one per call lets threads share the
        // compiled pattern.
        Search search(*compiled_, pattern_, text, options_);
        return search.find();
    } catch (const TimedOut&) {
        reportTimeout(text.size());
        return false;
    }
}

bool Regex::matchesWhole(std::string_view text) const {
    try {
        Search search(*compiled_, pattern_, text, options_);
        UErrorCode status = U_ZERO_ERROR;
        // `matches` succeeds only if the match spans the whole input, where `find` would accept a
        // part of it.
        bool matches = search.matcher().matches(status);
        search.check(status);
        return matches;
    } catch (const TimedOut&) {
        reportTimeout(text.size());
        return false;
    }
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
    try {
        Search search(*compiled_, pattern_, text, options_);
        if (!search.find()) return std::nullopt;
        return search.current();
    } catch (const TimedOut&) {
        reportTimeout(text.size());
        return std::nullopt;
    }
}

std::vector<RegexMatch> Regex::allMatches(std::string_view text) const {
    try {
        Search search(*compiled_, pattern_, text, options_);
        std::vector<RegexMatch> matches;
        while (search.find()) matches.push_back(search.current());
        return matches;
    } catch (const TimedOut&) {
        // The matches found before the time ran out are no safer than the
        // rest: a rule acting on some of them would act on a guess.
        reportTimeout(text.size());
        return {};
    }
}

std::string Regex::replacingAll(std::string_view text, std::string_view replacement) const {
    try {
        Search search(*compiled_, pattern_, text, options_);
        UErrorCode status = U_ZERO_ERROR;
        // The result is built in UTF-16 and converted back below. A malformed template fails the
        // check with a `RegexError` that names the pattern, not the template.
        icu::UnicodeString replaced = search.matcher().replaceAll(icu::UnicodeString::fromUTF8(replacement), status);
        search.check(status);
        std::string out;
        replaced.toUTF8String(out);
        return out;
    } catch (const TimedOut&) {
        reportTimeout(text.size());
        return std::string(text);
    }
}

std::vector<std::string> Regex::split(std::string_view text) const {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Splitting "a,,b" at "," finds [1,2) and [2,3), which gives "a", then an empty piece, and "b"
    // after the loop. Without matches the whole text is the one piece, even when it is empty.
    for (const RegexMatch& match : allMatches(text)) {
        pieces.emplace_back(text.substr(start, match.range().begin - start));
        start = match.range().end;
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

void Regex::setTimeoutLogger(Logger logger) {
    std::lock_guard lock(timeoutLoggerMutex);
    timeoutLogger() = std::move(logger);
}

void Regex::reportTimeout(std::size_t bytes) const {
    // `exchange` returns the old value, so only one of several threads timing out together goes on
    // to log.
    if (timedOut_->exchange(true)) return;
    std::lock_guard lock(timeoutLoggerMutex);
    timeoutLogger().error("The pattern %s ran out of time on a text of %zu bytes; it counts as no match",
                          pattern_.c_str(), bytes);
}

}  // namespace tovira
