/*
 * Carries out what a template can do with values: look up members, slice, iterate, compare and
 * calculate, and run methods, filters, tests and global functions. jinjaMethod, jinjaFilter and
 * jinjaTest pick their work by name in a chain of comparisons, and map and select call back into
 * jinjaFilter and jinjaTest for the items of a list. Operands come in by const reference and
 * results go out as new values, so no changing state is shared between calls. A missing member or
 * index gives an empty JinjaValue, while a wrong kind or an unknown filter or test throws
 * JinjaError through fail(). Text is stored as UTF-8 but indexed, sliced and counted in
 * characters, with characterStarts giving the byte offsets.
 */
#include "llm/jinja_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/text.h"
#include "llm/jinja_error.h"
#include "llm/utf8_reader.h"

namespace tovira {
namespace {

using Kind = JinjaValue::Kind;

// The longest list range() makes: a template cannot make the renderer build
// an endless one.
constexpr std::int64_t longestRange = 1'000'000;
// The longest text a repetition ('-' * n) makes, in bytes.
constexpr std::uint64_t longestRepeatedText = 1'000'000;

// Being noreturn, it can stand as the last statement of a function that returns a value, as in
// integerOf and jinjaCompare, without a return after it.
[[noreturn]] void fail(const std::string& message) { throw JinjaError(message); }

// The byte offsets at which the characters (code points) of `text` start,
// with the size at the end.
std::vector<std::size_t> characterStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t offset = 0; offset < text.size();) {
        starts.push_back(offset);
        utf8::next(text, offset);
    }
    // The closing entry gives the last character an end too, so character i spans starts[i] to
    // starts[i + 1]. "aé" gives 0, 1, 3, and an empty text gives just 0. Callers therefore take
    // the number of characters as the number of entries less one.
    starts.push_back(text.size());
    return starts;
}

// The reference points into `value`, so it may be used just as long as that value lives.
// `operation` serves the error message alone.
const JinjaText& textOf(const JinjaValue& value, std::string_view operation) {
    if (value.kind() != Kind::text) fail(std::string(operation) + " needs a text, not a " + value.kindName());
    return value.asText();
}

// A boolean counts as 0 or 1, but a real is refused even when it is whole: 2.0 throws.
std::int64_t integerOf(const JinjaValue& value, std::string_view operation) {
    if (value.kind() == Kind::integer) return value.asInt();
    if (value.kind() == Kind::boolean) return value.asBool() ? 1 : 0;
    fail(std::string(operation) + " needs an integer, not a " + value.kindName());
}

// Returns a reference to the argument found or to `fallback` itself. A fallback built in the call
// is gone at the end of that statement, so the result must then be copied, not kept as a
// reference.
const JinjaValue& argument(const JinjaArguments& arguments, std::size_t index, std::string_view name,
                           const JinjaValue& fallback) {
    const JinjaValue* found = arguments.find(index, name);
    return found ? *found : fallback;
}

// Looks at keyword arguments alone, unlike find(index, name), which also takes a position.
// mapped() needs the difference, because its first positional argument is a filter name and must
// not be taken for an attribute.
const JinjaValue* keyword(const JinjaArguments& arguments, std::string_view name) {
    for (const auto& [key, value] : arguments.keywords) {
        if (key == name) return &value;
    }
    return nullptr;
}

// Python's strip and split also count the control characters 0x1C to 0x1F as whitespace, so they
// are tested here on top of what Text recognises.
bool isPythonSpace(char32_t c) { return Text::isWhitespaceOrNewline(c) || c == 0x1C || c == 0x1D || c == 0x1E || c == 0x1F; }

// The text without the characters `drop` holds for at its ends.
JinjaText stripped(const JinjaText& text, bool left, bool right, const std::function<bool(char32_t)>& drop) {
    const std::string& raw = text.text();
    std::size_t begin = 0;
    std::size_t end = raw.size();
    if (left) {
        while (begin < end) {
            // `next` runs ahead over one character, and `begin` follows only once that character
            // is known to be dropped, so the first kept character stays in.
            std::size_t next = begin;
            if (!drop(utf8::next(raw, next))) break;
            begin = next;
        }
    }
    if (right) {
        while (end > begin) {
            const char32_t last = utf8::previous(raw, end);
            if (!drop(last)) break;
            // Finds the first byte of the character just read: UTF-8 continuation bytes have the
            // form 10xxxxxx and are stepped over. For "é", the bytes C3 A9, `back` starts at A9
            // and moves to C3, so the character is cut whole. Stopping at `begin` keeps the right
            // end from passing the left one, and a text dropped entirely comes out empty.
            std::size_t back = end - 1;
            while (back > begin && (static_cast<unsigned char>(raw[back]) & 0xC0) == 0x80) --back;
            end = back;
        }
    }
    return text.substr(begin, end - begin);
}

// Serves the methods strip, lstrip and rstrip and the filter trim. The argument is a set of
// characters, not a prefix or suffix: stripping "ab" from "abcba" on both sides leaves "c".
// Without an argument, or with none, whitespace is stripped.
JinjaText strippedBy(const JinjaText& text, bool left, bool right, const JinjaArguments& arguments) {
    const JinjaValue* characters = arguments.find(0, "chars");
    if (!characters || characters->kind() == Kind::none) return stripped(text, left, right, isPythonSpace);
    const std::u32string set = Text::codePoints(textOf(*characters, "strip").text());
    return stripped(text, left, right, [&](char32_t c) { return set.find(c) != std::u32string::npos; });
}

// With `everyWord` a character that is neither letter nor digit starts a new word, so "it's"
// becomes "It'S". Without it the first character alone is raised and the rest lowered, as
// capitalize needs.
std::string titled(std::string_view text, bool everyWord) {
    std::u32string points = Text::codePoints(text);
    bool wordStart = true;
    for (char32_t& c : points) {
        const std::string single = Text::fromCodePoints(std::u32string(1, c));
        const std::string mapped = wordStart ? Text::uppercased(single) : Text::lowercased(single);
        const std::u32string mappedPoints = Text::codePoints(mapped);
        // A character whose other case takes several code points is left as it is, since one place
        // in `points` holds a single code point.
        if (mappedPoints.size() == 1) c = mappedPoints[0];
        if (everyWord) {
            wordStart = !Text::isLetter(c) && !Text::isDecimalDigit(c);
        } else {
            wordStart = false;
        }
    }
    return Text::fromCodePoints(points);
}

// A negative `count` replaces without limit, and 0 returns the text unchanged. `copied` is the
// byte offset up to which the source has already gone into the result.
JinjaText replaced(const JinjaText& text, const JinjaText& old, const JinjaText& replacement, std::int64_t count) {
    JinjaText result;
    std::size_t copied = 0;
    std::int64_t done = 0;
    if (old.empty()) {
        // As the host language does: the replacement before every character and at the end.
        const std::vector<std::size_t> starts = characterStarts(text.text());
        // With an empty `old`, replacing by "-" turns "ab" into "-a-b-". With a count of 1 the
        // loop stops after "-a", the closing replacement is left out because `done` has reached
        // the count, and the remaining "b" is appended: "-ab".
        for (std::size_t i = 0; i + 1 < starts.size() && (count < 0 || done < count); ++i, ++done) {
            result.append(replacement);
            result.append(text.substr(starts[i], starts[i + 1] - starts[i]));
            copied = starts[i + 1];
        }
        if (count < 0 || done < count) result.append(replacement);
        result.append(text.substr(copied));
        return result;
    }
    // The search goes on in the source from `copied`, behind the last match, so a replacement that
    // contains `old` is not replaced again and matches do not overlap: "aa" by "b" in "aaa" gives
    // "ba".
    for (std::size_t at = text.text().find(old.text()); at != std::string::npos && (count < 0 || done < count);
         at = text.text().find(old.text(), copied), ++done) {
        result.append(text.substr(copied, at - copied));
        result.append(replacement);
        copied = at + old.size();
    }
    result.append(text.substr(copied));
    return result;
}

// `limit` is the number of cuts, negative for no limit. Without a separator, runs of whitespace
// separate and no empty pieces arise, so a blank text gives an empty list. With a separator,
// neighbouring ones leave empty pieces between them: "a,,b" at "," gives "a", "", "b", and an
// empty text gives one empty piece.
JinjaList splitText(const JinjaText& text, const JinjaValue* separator, std::int64_t limit) {
    JinjaList pieces;
    const std::string& raw = text.text();
    if (!separator || separator->kind() == Kind::none) {
        std::size_t offset = 0;
        while (offset < raw.size()) {
            std::size_t start = offset;
            while (start < raw.size()) {
                std::size_t next = start;
                if (!isPythonSpace(utf8::next(raw, next))) break;
                start = next;
            }
            if (start >= raw.size()) break;
            // Once the cuts are used up, the rest becomes one piece with its inner whitespace kept
            // and its end stripped: "a b  c " with a limit of 1 gives "a" and "b  c". The test
            // comes after leading whitespace is skipped, so trailing blanks do not add an empty
            // piece.
            if (limit >= 0 && static_cast<std::int64_t>(pieces.size()) == limit) {
                pieces.emplace_back(stripped(text.substr(start), false, true, isPythonSpace));
                return pieces;
            }
            std::size_t end = start;
            while (end < raw.size()) {
                std::size_t next = end;
                if (isPythonSpace(utf8::next(raw, next))) break;
                end = next;
            }
            pieces.emplace_back(text.substr(start, end - start));
            offset = end;
        }
        return pieces;
    }
    const std::string& by = textOf(*separator, "split").text();
    // An empty separator is found at every position without moving `start` forward, so without a
    // limit the loop below would not end.
    if (by.empty()) fail("split needs a separator that is not empty");
    std::size_t start = 0;
    for (std::size_t at = raw.find(by); at != std::string::npos && (limit < 0 || static_cast<std::int64_t>(pieces.size()) < limit);
         at = raw.find(by, start)) {
        pieces.emplace_back(text.substr(start, at - start));
        start = at + by.size();
    }
    // What follows the last cut is added even when it is empty, so the list holds one piece more
    // than the cuts made: "a," at "," gives "a" and "".
    pieces.emplace_back(text.substr(start));
    return pieces;
}

// A list of affixes matches when one of its entries does, as with Python's tuples, so an empty
// list gives false. An entry that is neither text nor list throws when it is reached.
bool affixMatches(const JinjaText& text, const JinjaValue& affix, bool prefix) {
    if (affix.kind() == Kind::list) {
        return std::any_of(affix.asList().begin(), affix.asList().end(),
                           [&](const JinjaValue& one) { return affixMatches(text, one, prefix); });
    }
    const std::string& part = textOf(affix, prefix ? "startswith" : "endswith").text();
    return prefix ? text.text().starts_with(part) : text.text().ends_with(part);
}

// Items are turned into text by output(), so numbers can be joined as well. An attribute that is
// not a text is ignored, and the items themselves are joined.
JinjaText joined(const JinjaList& items, const JinjaText& separator, const JinjaValue* attribute) {
    JinjaText result;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) result.append(separator);
        const JinjaValue item =
            attribute && attribute->kind() == Kind::text ? jinjaAttribute(items[i], attribute->asText().text()) : items[i];
        result.append(item.output());
    }
    return result;
}

// Gives the mapping as a list of two-element lists, key first and always a text; dictsort relies
// on that shape when it reads its keys. An undefined value gives an empty list, other kinds throw.
JinjaValue pairsOf(const JinjaValue& value) {
    JinjaList pairs;
    if (value.kind() == Kind::object) {
        for (const auto& [key, member] : value.asObject()->members) {
            pairs.emplace_back(JinjaList{JinjaValue(JinjaText(key)), member});
        }
    } else if (!value.isUndefined()) {
        fail("items needs a mapping, not a " + value.kindName());
    }
    return JinjaValue(std::move(pairs));
}

JinjaText htmlEscaped(const JinjaText& text) {
    std::string escaped;
    // The source is read once, so the ampersand of an entity just written is not escaped again:
    // "<" becomes "&lt;". Going byte by byte cannot split a character, because the bytes of
    // multi-byte UTF-8 characters lie outside ASCII.
    for (char c : text.text()) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&#34;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return text.derived(std::move(escaped));
}

JinjaText indented(const JinjaText& text, std::int64_t width, bool first, bool blank) {
    const std::string padding(static_cast<std::size_t>(std::max<std::int64_t>(width, 0)), ' ');
    JinjaText result;
    std::size_t lineStart = 0;
    bool isFirst = true;
    // The bound includes the end of the text so that the empty line after a final newline is
    // handled too, and is padded when `blank` is set. An empty text likewise passes through once.
    while (lineStart <= text.size()) {
        std::size_t lineEnd = text.text().find('\n', lineStart);
        const bool last = lineEnd == std::string::npos;
        if (last) lineEnd = text.size();
        const bool empty = lineEnd == lineStart;
        // The first line is padded only on request and empty lines only with `blank`. By default a
        // width of 2 turns "a\n\nb" into "a\n\n  b".
        if ((isFirst ? first : true) && (blank || !empty)) result.append(padding);
        result.append(text.substr(lineStart, lineEnd - lineStart + (last ? 0 : 1)));
        if (last) break;
        lineStart = lineEnd + 1;
        isFirst = false;
    }
    return result;
}

// Serves select, reject, selectattr and rejectattr: an item is kept when the test's result equals
// `keep`. The arguments are, in order, the attribute name if `byAttribute` is set, the test's name
// and the test's own arguments. For selectattr('role', 'equalto', 'user') jinjaTest gets
// "equalto", the item's role and 'user'.
JinjaList selected(const JinjaValue& value, const JinjaArguments& arguments, bool byAttribute, bool keep) {
    JinjaList result;
    const std::size_t testIndex = byAttribute ? 1 : 0;
    const JinjaValue* attribute = byAttribute ? arguments.find(0, "attribute") : nullptr;
    if (byAttribute && (!attribute || attribute->kind() != Kind::text)) fail("selectattr needs an attribute name");
    const JinjaValue* test = arguments.find(testIndex, "test");
    JinjaArguments testArguments;
    for (std::size_t i = testIndex + 1; i < arguments.positional.size(); ++i) {
        testArguments.positional.push_back(arguments.positional[i]);
    }
    for (const JinjaValue& item : jinjaElements(value)) {
        const JinjaValue subject = attribute ? jinjaAttribute(item, attribute->asText().text()) : item;
        // Without a test the subject's own truth decides. What goes into the result is the whole
        // item, even when an attribute was tested.
        const bool passes = test ? jinjaTest(textOf(*test, "select").text(), subject, testArguments) : subject.truthy();
        if (passes == keep) result.push_back(item);
    }
    return result;
}

JinjaValue mapped(const JinjaValue& value, const JinjaArguments& arguments) {
    JinjaList result;
    if (const JinjaValue* attribute = keyword(arguments, "attribute")) {
        const JinjaValue* fallback = keyword(arguments, "default");
        for (const JinjaValue& item : jinjaElements(value)) {
            JinjaValue member = jinjaAttribute(item, textOf(*attribute, "map").text());
            // The default stands in for an undefined member only; a member that is none or false
            // is kept.
            result.push_back(member.isUndefined() && fallback ? *fallback : member);
        }
        return JinjaValue(std::move(result));
    }
    if (arguments.positional.empty()) fail("map needs a filter or an attribute");
    const std::string& filter = textOf(arguments.positional[0], "map").text();
    JinjaArguments filterArguments;
    // The first positional argument names the filter and the others are handed to it:
    // map('replace', 'a', 'b') calls jinjaFilter with "replace" and the arguments 'a' and 'b' for
    // each item.
    filterArguments.positional.assign(arguments.positional.begin() + 1, arguments.positional.end());
    filterArguments.keywords = arguments.keywords;
    for (const JinjaValue& item : jinjaElements(value)) result.push_back(jinjaFilter(filter, item, filterArguments));
    return JinjaValue(std::move(result));
}

// As in Python, one argument is the stop, two are start and stop, and a third is the step. The
// stop itself is left out.
JinjaValue rangeOf(const JinjaArguments& arguments) {
    std::int64_t start = 0;
    std::int64_t stop = 0;
    std::int64_t step = 1;
    const auto& given = arguments.positional;
    if (given.size() == 1) {
        stop = integerOf(given[0], "range");
    } else if (given.size() == 2 || given.size() == 3) {
        start = integerOf(given[0], "range");
        stop = integerOf(given[1], "range");
        if (given.size() == 3) step = integerOf(given[2], "range");
    } else {
        fail("range takes one to three integers");
    }
    if (step == 0) fail("range's step is 0");
    // Counted before anything is made, in a width no bound can overflow: a
    // range too long is refused at once, not after a million values.
    const __int128 span = step > 0 ? static_cast<__int128>(stop) - start : static_cast<__int128>(start) - stop;
    // The step is widened before its sign is turned, as the lowest 64-bit integer has no positive
    // counterpart in 64 bits.
    const __int128 stride = step > 0 ? static_cast<__int128>(step) : -static_cast<__int128>(step);
    // Divides rounding up, so that a last partial step still counts: range(0, 10, 3) has a span of
    // 10 and gives (10 + 2) / 3 = 4 values, 0, 3, 6 and 9. A stop on the wrong side of the start
    // gives an empty list.
    const __int128 count = span <= 0 ? 0 : (span + stride - 1) / stride;
    if (count > longestRange) fail("range is too long");
    JinjaList values;
    values.reserve(static_cast<std::size_t>(count));
    // Computed in the wide type and then narrowed: each value lies between start and stop, so it
    // fits into 64 bits.
    for (__int128 i = 0; i < count; ++i) values.emplace_back(static_cast<std::int64_t>(start + i * step));
    return JinjaValue(std::move(values));
}

}  // namespace

// Looks up container[key]. A missing key, an index out of range, a key of the wrong kind or a
// container without members gives an empty value instead of an error; the method get tells by it
// that its default is wanted.
JinjaValue jinjaItem(const JinjaValue& container, const JinjaValue& key) {
    switch (container.kind()) {
    case Kind::object:
        if (key.kind() != Kind::text) return {};
        if (const JinjaValue* member = container.asObject()->find(key.asText().text())) return *member;
        return {};
    case Kind::list: {
        if (key.kind() != Kind::integer) return {};
        const auto size = static_cast<std::int64_t>(container.asList().size());
        // A negative index counts from the end: with three elements -1 becomes 2, while -4 becomes
        // -1 and is out of range.
        const std::int64_t index = key.asInt() < 0 ? key.asInt() + size : key.asInt();
        if (index < 0 || index >= size) return {};
        return container.asList()[static_cast<std::size_t>(index)];
    }
    case Kind::text: {
        if (key.kind() != Kind::integer) return {};
        const std::vector<std::size_t> starts = characterStarts(container.asText().text());
        // One less than the entries, since the last one is the end of the text and not the start
        // of a character.
        const auto size = static_cast<std::int64_t>(starts.size()) - 1;
        const std::int64_t index = key.asInt() < 0 ? key.asInt() + size : key.asInt();
        if (index < 0 || index >= size) return {};
        const auto at = static_cast<std::size_t>(index);
        return JinjaValue(container.asText().substr(starts[at], starts[at + 1] - starts[at]));
    }
    default: return {};
    }
}

// Looks in mappings alone. A list or a text gives an empty value here, not an error.
JinjaValue jinjaAttribute(const JinjaValue& container, std::string_view name) {
    if (container.kind() != Kind::object) return {};
    if (const JinjaValue* member = container.asObject()->find(name)) return *member;
    return {};
}

JinjaValue jinjaSlice(const JinjaValue& sequence, std::optional<std::int64_t> start, std::optional<std::int64_t> stop,
                      std::optional<std::int64_t> step) {
    const std::int64_t by = step.value_or(1);
    if (by == 0) fail("a slice's step is 0");
    std::vector<std::size_t> starts;
    std::int64_t size = 0;
    if (sequence.kind() == Kind::list) {
        size = static_cast<std::int64_t>(sequence.asList().size());
    } else if (sequence.kind() == Kind::text) {
        starts = characterStarts(sequence.asText().text());
        size = static_cast<std::int64_t>(starts.size()) - 1;
    } else if (sequence.isUndefined()) {
        return {};
    } else {
        fail("cannot slice a " + sequence.kindName());
    }
    // An absent bound is returned before the count from the end is applied: for a backward slice
    // the absent stop of -1 means the place before index 0, whereas a given -1 means the last
    // element.
    const auto bound = [&](std::optional<std::int64_t> value, std::int64_t absent) {
        if (!value) return absent;
        std::int64_t index = *value < 0 ? *value + size : *value;
        // Going backward, both limits lie one lower than going forward: -1 is the place before the
        // first element, where a slice that includes index 0 has to stop. For a size of 3 and a
        // step of -1 without bounds, `from` is 2 and `to` is -1, giving 2, 1, 0.
        const std::int64_t low = by > 0 ? 0 : -1;
        const std::int64_t high = by > 0 ? size : size - 1;
        return std::clamp(index, low, high);
    };
    const std::int64_t from = bound(start, by > 0 ? 0 : size - 1);
    const std::int64_t to = bound(stop, by > 0 ? size : -1);
    std::vector<std::int64_t> indices;
    // The stop is excluded in both directions. For a size of 5 and a start of -2, `from` is 3 and
    // `to` is 5, which gives 3 and 4.
    for (std::int64_t i = from; by > 0 ? i < to : i > to; i += by) indices.push_back(i);
    if (sequence.kind() == Kind::list) {
        JinjaList result;
        for (std::int64_t i : indices) result.push_back(sequence.asList()[static_cast<std::size_t>(i)]);
        return JinjaValue(std::move(result));
    }
    JinjaText result;
    for (std::int64_t i : indices) {
        const auto at = static_cast<std::size_t>(i);
        result.append(sequence.asText().substr(starts[at], starts[at + 1] - starts[at]));
    }
    return JinjaValue(std::move(result));
}

// What a loop over the value visits, as a new list: a list's elements, a mapping's keys or a
// text's characters. Undefined and none count as empty, so that looping over an optional value
// does nothing, while numbers, booleans and functions throw.
JinjaList jinjaElements(const JinjaValue& value) {
    switch (value.kind()) {
    case Kind::undefined:
    case Kind::none: return {};
    case Kind::list: return value.asList();
    case Kind::object: {
        JinjaList keys;
        for (const auto& member : value.asObject()->members) keys.emplace_back(JinjaText(member.first));
        return keys;
    }
    case Kind::text: {
        JinjaList characters;
        const std::vector<std::size_t> starts = characterStarts(value.asText().text());
        for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
            characters.emplace_back(value.asText().substr(starts[i], starts[i + 1] - starts[i]));
        }
        return characters;
    }
    default: fail("cannot iterate over a " + value.kindName());
    }
}

// In a text it looks for a part, and an item that is not a text throws. In a mapping it looks for
// a key, where an item of another kind is simply not found.
bool jinjaContains(const JinjaValue& container, const JinjaValue& item) {
    switch (container.kind()) {
    case Kind::text: return container.asText().text().find(textOf(item, "in").text()) != std::string::npos;
    case Kind::list:
        return std::find(container.asList().begin(), container.asList().end(), item) != container.asList().end();
    case Kind::object: return item.kind() == Kind::text && container.asObject()->find(item.asText().text());
    case Kind::undefined:
    case Kind::none: return false;
    default: fail("cannot look for a member of a " + container.kindName());
    }
}

// Gives -1, 0 or 1. Numbers can be ordered among themselves and texts among themselves; a mixed
// pair throws.
int jinjaCompare(const JinjaValue& a, const JinjaValue& b) {
    if (a.isNumber() && b.isNumber()) {
        // Two integers are compared as such, because large neighbours such as 2^53 and 2^53 + 1
        // become equal once they are doubles.
        if (a.kind() == Kind::integer && b.kind() == Kind::integer) return a.asInt() < b.asInt() ? -1 : a.asInt() > b.asInt();
        return a.numeric() < b.numeric() ? -1 : a.numeric() > b.numeric();
    }
    if (a.kind() == Kind::text && b.kind() == Kind::text) {
        // Compares bytes, which for UTF-8 is the order of the code points: "Z" comes before "a",
        // and "é" after "z".
        const int order = a.asText().text().compare(b.asText().text());
        return order < 0 ? -1 : order > 0;
    }
    fail("cannot order a " + a.kindName() + " and a " + b.kindName());
}

// The operators for texts and lists come first, and what reaches the number check after them must
// be two numbers. A text and a number can thus be joined with ~, which takes the output of both
// sides, but not with +. Repetition needs the text on the left.
JinjaValue jinjaArithmetic(std::string_view op, const JinjaValue& a, const JinjaValue& b) {
    if (op == "~") {
        JinjaText result = a.output();
        result.append(b.output());
        return JinjaValue(std::move(result));
    }
    if (op == "+" && a.kind() == Kind::text && b.kind() == Kind::text) {
        JinjaText result = a.asText();
        result.append(b.asText());
        return JinjaValue(std::move(result));
    }
    if (op == "+" && a.kind() == Kind::list && b.kind() == Kind::list) {
        JinjaList result = a.asList();
        result.insert(result.end(), b.asList().begin(), b.asList().end());
        return JinjaValue(std::move(result));
    }
    if (op == "*" && a.kind() == Kind::text && b.kind() == Kind::integer) {
        // Refused before it is built: a template cannot make the renderer
        // fill the memory with one text, nor get a shortened one back.
        const std::size_t unit = a.asText().text().size();
        // Besides giving the empty result, this keeps the division in the next check from dividing
        // by a unit of 0.
        if (unit == 0 || b.asInt() <= 0) return JinjaValue(JinjaText());
        // Dividing the limit avoids a product that could overflow. For a text of 3 bytes the limit
        // is 333,333 repetitions, or 999,999 bytes; one more is refused.
        if (std::uint64_t(b.asInt()) > longestRepeatedText / unit) {
            fail("a repeated text longer than " + std::to_string(longestRepeatedText) + " bytes");
        }
        JinjaText result;
        for (std::int64_t i = 0; i < b.asInt(); ++i) result.append(a.asText());
        return JinjaValue(std::move(result));
    }
    if (!a.isNumber() || !b.isNumber()) {
        fail("cannot apply '" + std::string(op) + "' to a " + a.kindName() + " and a " + b.kindName());
    }
    const bool integers = a.kind() != Kind::real && b.kind() != Kind::real;
    // Division gives a real even for two integers: 4 / 2 is 2.0. Whole quotients come from //.
    if (op == "/") {
        if (b.numeric() == 0) fail("division by zero");
        return JinjaValue(a.numeric() / b.numeric());
    }
    // Stands before the split into integers and reals because both ways divide by this operand.
    if ((op == "//" || op == "%") && b.numeric() == 0) fail("division by zero");
    // Integer arithmetic that would leave the 64-bit range goes on in reals,
    // as the template's numbers are (a real too large for an integer is never cast to one).
    if (integers) {
        // Booleans count as 0 and 1.
        const std::int64_t x = a.kind() == Kind::integer ? a.asInt() : static_cast<std::int64_t>(a.numeric());
        const std::int64_t y = b.kind() == Kind::integer ? b.asInt() : static_cast<std::int64_t>(b.numeric());
        std::int64_t result = 0;
        // The builtin reports by its return value that the exact result did not fit. The condition
        // then fails and control runs on to the reals below: the largest integer plus 1 gives
        // about 9.22e18.
        if (op == "+" && !__builtin_add_overflow(x, y, &result)) return JinjaValue(result);
        if (op == "-" && !__builtin_sub_overflow(x, y, &result)) return JinjaValue(result);
        if (op == "*" && !__builtin_mul_overflow(x, y, &result)) return JinjaValue(result);
        // The lowest integer divided by -1 is the one quotient of 64-bit integers that does not
        // fit, and C++ leaves both / and % undefined for it. This pair is worked out in reals
        // instead.
        const bool fits = !(x == std::numeric_limits<std::int64_t>::min() && y == -1);
        // C++ cuts a quotient toward zero, // rounds down, so 1 is taken off when there is a
        // remainder and the signs differ: -7 // 2 is -3 in C++ and -4 here.
        if (op == "//" && fits) return JinjaValue(x / y - ((x % y != 0) && ((x < 0) != (y < 0)) ? 1 : 0));
        if (op == "%" && fits) {
            const std::int64_t rest = x % y;
            // The remainder takes the divisor's sign, to match //: -7 % 2 is -1 in C++, and adding
            // 2 gives 1, so that -4 * 2 + 1 is -7 again.
            return JinjaValue(rest != 0 && ((rest < 0) != (y < 0)) ? rest + y : rest);
        }
        // A negative exponent skips this and gives a real, so 2 ** -1 is 0.5. So does a product
        // that overflows: 2 ** 62 is still an integer, 2 ** 63 comes from std::pow.
        if (op == "**" && y >= 0) {
            std::int64_t power = 1;
            bool overflowed = false;
            for (std::int64_t i = 0; i < y && i < 64 && !overflowed; ++i) {
                overflowed = __builtin_mul_overflow(power, x, &power);
            }
            if (!overflowed) return JinjaValue(power);
        }
    }
    const double p = a.numeric();
    const double q = b.numeric();
    if (op == "+") return JinjaValue(p + q);
    if (op == "-") return JinjaValue(p - q);
    if (op == "*") return JinjaValue(p * q);
    if (op == "//") return JinjaValue(std::floor(p / q));
    // Follows the same rule as the integers: -7.5 % 2 is -7.5 - 2 * floor(-3.75) = 0.5.
    if (op == "%") return JinjaValue(p - q * std::floor(p / q));
    if (op == "**") return JinjaValue(std::pow(p, q));
    fail("unknown operator '" + std::string(op) + "'");
}

// An empty optional means that the object has no method of this name, which leaves it to the
// caller what to do then. Wrong arguments to a known method throw.
std::optional<JinjaValue> jinjaMethod(const JinjaValue& object, std::string_view name,
                                      const JinjaArguments& arguments) {
    if (object.kind() == Kind::text) {
        const JinjaText& text = object.asText();
        if (name == "strip") return JinjaValue(strippedBy(text, true, true, arguments));
        if (name == "lstrip") return JinjaValue(strippedBy(text, true, false, arguments));
        if (name == "rstrip") return JinjaValue(strippedBy(text, false, true, arguments));
        if (name == "upper") return JinjaValue(text.derived(Text::uppercased(text.text())));
        if (name == "lower") return JinjaValue(text.derived(Text::lowercased(text.text())));
        if (name == "title") return JinjaValue(text.derived(titled(text.text(), true)));
        if (name == "capitalize") return JinjaValue(text.derived(titled(text.text(), false)));
        if (name == "startswith" || name == "endswith") {
            if (arguments.positional.empty()) fail(std::string(name) + " needs an argument");
            return JinjaValue(affixMatches(text, arguments.positional[0], name == "startswith"));
        }
        if (name == "split") {
            const JinjaValue* limit = arguments.find(1, "maxsplit");
            return JinjaValue(splitText(text, arguments.find(0, "sep"), limit ? integerOf(*limit, "split") : -1));
        }
        if (name == "replace") {
            if (arguments.positional.size() < 2) fail("replace needs two texts");
            const JinjaValue* count = arguments.find(2, "count");
            return JinjaValue(replaced(text, textOf(arguments.positional[0], "replace"),
                                       textOf(arguments.positional[1], "replace"),
                                       count ? integerOf(*count, "replace") : -1));
        }
        if (name == "join") {
            if (arguments.positional.empty()) fail("join needs a list");
            // As in Python, the text the method is called on is the separator and the list is the
            // argument; the filter join has them the other way round.
            return JinjaValue(joined(jinjaElements(arguments.positional[0]), text, nullptr));
        }
        return std::nullopt;
    }
    if (object.kind() == Kind::object) {
        if (name == "items") return pairsOf(object);
        if (name == "keys") return JinjaValue(jinjaElements(object));
        if (name == "values") {
            JinjaList values;
            for (const auto& member : object.asObject()->members) values.push_back(member.second);
            return JinjaValue(std::move(values));
        }
        if (name == "get") {
            if (arguments.positional.empty()) fail("get needs a key");
            const JinjaValue found = jinjaItem(object, arguments.positional[0]);
            if (!found.isUndefined()) return found;
            // Without a default of its own, get gives none and not undefined, so the test
            // "defined" holds for its result.
            return arguments.positional.size() > 1 ? arguments.positional[1] : JinjaValue::none();
        }
    }
    return std::nullopt;
}

JinjaValue jinjaFilter(std::string_view name, const JinjaValue& value, const JinjaArguments& arguments) {
    // These live as long as the program because argument() may return a reference to them, which
    // `separator` and `indent` below keep beyond the statement.
    static const JinjaValue noValue;
    static const JinjaValue emptyText = JinjaValue::text("");
    if (name == "trim") return JinjaValue(strippedBy(value.output(), true, true, arguments));
    if (name == "upper" || name == "lower" || name == "title" || name == "capitalize") {
        // The optional is dereferenced unchecked: the value made here is a text, and jinjaMethod
        // knows all four names for texts.
        return *jinjaMethod(JinjaValue(value.output()), name, {});
    }
    // A text is measured in characters, not bytes: "é" has length 1. Undefined has length 0, but
    // none, numbers and booleans throw.
    if (name == "length" || name == "count") {
        switch (value.kind()) {
        case Kind::text: return JinjaValue(static_cast<std::int64_t>(characterStarts(value.asText().text()).size() - 1));
        case Kind::list: return JinjaValue(static_cast<std::int64_t>(value.asList().size()));
        case Kind::object: return JinjaValue(static_cast<std::int64_t>(value.asObject()->members.size()));
        case Kind::undefined: return JinjaValue(0);
        default: fail("length needs a text, list or mapping, not a " + value.kindName());
        }
    }
    // For a mapping this is its first or last key, for a text a character. An empty value gives an
    // undefined result instead of an error.
    if (name == "first" || name == "last") {
        const JinjaList elements = jinjaElements(value);
        if (elements.empty()) return {};
        return name == "first" ? elements.front() : elements.back();
    }
    if (name == "join") {
        const JinjaValue& separator = argument(arguments, 0, "d", emptyText);
        return JinjaValue(joined(jinjaElements(value), separator.output(), arguments.find(1, "attribute")));
    }
    if (name == "default" || name == "d") {
        // By default only an undefined value is replaced. With `boolean` set, a defined value that
        // is not truthy is replaced as well.
        const bool boolean = argument(arguments, 1, "boolean", noValue).truthy();
        if (value.isUndefined() || (boolean && !value.truthy())) return argument(arguments, 0, "default_value", emptyText);
        return value;
    }
    if (name == "tojson") {
        const JinjaValue& indent = argument(arguments, 0, "indent", noValue);
        return JinjaValue(value.json(indent.kind() == Kind::integer ? static_cast<int>(indent.asInt()) : 0));
    }
    if (name == "string") return JinjaValue(value.output());
    if (name == "safe") return value;
    if (name == "escape" || name == "e") return JinjaValue(htmlEscaped(value.output()));
    if (name == "int" || name == "float") {
        const bool integer = name == "int";
        // A copy: the default made here is gone once the statement ends.
        const JinjaValue fallback = argument(arguments, 0, "default", integer ? JinjaValue(0) : JinjaValue(0.0));
        if (value.isNumber()) {
            return integer ? JinjaValue(static_cast<std::int64_t>(value.numeric())) : JinjaValue(value.numeric());
        }
        if (value.kind() != Kind::text) return fallback;
        // Trimmed first, because the parsers' end pointer must reach the terminator for the text
        // to count as a number: " 42 " gives 42, while "42abc" gives the default. As an int, "3.7"
        // stops at the point and gives the default too.
        const std::string text = Text::trimmingWhitespaceAndNewlines(value.asText().text());
        char* end = nullptr;
        if (integer) {
            const long long parsed = std::strtoll(text.c_str(), &end, 10);
            // The check for an empty text is needed because parsing one stops right at the
            // terminator and would pass for 0.
            return !text.empty() && *end == '\0' ? JinjaValue(static_cast<std::int64_t>(parsed)) : fallback;
        }
        const double parsed = std::strtod(text.c_str(), &end);
        return !text.empty() && *end == '\0' ? JinjaValue(parsed) : fallback;
    }
    if (name == "list") return JinjaValue(jinjaElements(value));
    if (name == "items") return pairsOf(value);
    if (name == "dictsort") {
        JinjaList pairs = pairsOf(value).asList();
        const bool caseSensitive = argument(arguments, 0, "case_sensitive", noValue).truthy();
        const bool reverse = argument(arguments, 2, "reverse", noValue).truthy();
        // Without case_sensitive, "B" and "b" compare equal, and the stable sort leaves them in
        // the mapping's order. The reverse order swaps the comparison instead of turning the
        // finished list round, so equal keys keep that order there too.
        std::stable_sort(pairs.begin(), pairs.end(), [&](const JinjaValue& a, const JinjaValue& b) {
            std::string left = a.asList()[0].asText().text();
            std::string right = b.asList()[0].asText().text();
            if (!caseSensitive) {
                left = Text::lowercased(left);
                right = Text::lowercased(right);
            }
            return reverse ? right < left : left < right;
        });
        return JinjaValue(std::move(pairs));
    }
    if (name == "selectattr" || name == "rejectattr") return JinjaValue(selected(value, arguments, true, name == "selectattr"));
    if (name == "select" || name == "reject") return JinjaValue(selected(value, arguments, false, name == "select"));
    if (name == "map") return mapped(value, arguments);
    if (name == "replace") {
        if (arguments.positional.size() < 2) fail("replace needs two texts");
        const JinjaValue* count = arguments.find(2, "count");
        // Unlike the method replace, the filter turns the value and both arguments into text, so a
        // number can be replaced in or inserted. A count of none means no limit.
        return JinjaValue(replaced(value.output(), arguments.positional[0].output(), arguments.positional[1].output(),
                                   count && count->kind() != Kind::none ? integerOf(*count, "replace") : -1));
    }
    if (name == "indent") {
        const JinjaValue width = argument(arguments, 0, "width", JinjaValue(4));
        return JinjaValue(indented(value.output(), integerOf(width, "indent"),
                                   argument(arguments, 1, "first", noValue).truthy(),
                                   argument(arguments, 2, "blank", noValue).truthy()));
    }
    if (name == "reverse") {
        // Reversed through a slice with step -1, which moves whole characters; reversing the bytes
        // would break the multi-byte ones.
        if (value.kind() == Kind::text) return jinjaSlice(value, std::nullopt, std::nullopt, -1);
        JinjaList elements = jinjaElements(value);
        std::reverse(elements.begin(), elements.end());
        return JinjaValue(std::move(elements));
    }
    fail("unknown filter '" + std::string(name) + "'");
}

bool jinjaTest(std::string_view name, const JinjaValue& value, const JinjaArguments& arguments) {
    // Fetches the argument only when a test asks for it, so tests such as "defined" work without
    // one. The stated return type makes it a reference; plain auto would copy the value at each
    // call.
    const auto other = [&]() -> const JinjaValue& {
        if (arguments.positional.empty()) fail("the test '" + std::string(name) + "' needs an argument");
        return arguments.positional[0];
    };
    const Kind kind = value.kind();
    if (name == "defined") return kind != Kind::undefined;
    if (name == "undefined") return kind == Kind::undefined;
    if (name == "none") return kind == Kind::none;
    if (name == "boolean") return kind == Kind::boolean;
    if (name == "true") return kind == Kind::boolean && value.asBool();
    if (name == "false") return kind == Kind::boolean && !value.asBool();
    if (name == "integer") return kind == Kind::integer;
    if (name == "float") return kind == Kind::real;
    if (name == "number") return value.isNumber();
    if (name == "string") return kind == Kind::text;
    if (name == "mapping") return kind == Kind::object;
    if (name == "iterable") return kind == Kind::text || kind == Kind::list || kind == Kind::object;
    if (name == "sequence") return kind == Kind::text || kind == Kind::list || kind == Kind::object;
    if (name == "callable") return kind == Kind::function;
    // Compares the remainder with 0 and not with 1, since it is -1 for negative odd numbers: -3
    // counts as odd.
    if (name == "odd" || name == "even") return (integerOf(value, name) % 2 != 0) == (name == "odd");
    if (name == "divisibleby") {
        const std::int64_t divisor = integerOf(other(), name);
        // A divisor of 0 makes the test false, where the operator % would throw.
        return divisor != 0 && integerOf(value, name) % divisor == 0;
    }
    if (name == "eq" || name == "equalto" || name == "==") return value == other();
    if (name == "ne" || name == "!=") return !(value == other());
    if (name == "lt" || name == "<") return jinjaCompare(value, other()) < 0;
    if (name == "le" || name == "<=") return jinjaCompare(value, other()) <= 0;
    if (name == "gt" || name == ">") return jinjaCompare(value, other()) > 0;
    if (name == "ge" || name == ">=") return jinjaCompare(value, other()) >= 0;
    // The tested value is the item and the argument the container, the reverse of jinjaContains'
    // parameter order.
    if (name == "in") return jinjaContains(other(), value);
    if (name == "sameas") return kind == other().kind() && value == other();
    // A text passes when changing its case alters nothing, so one without letters, such as "123",
    // is both lower and upper.
    if (name == "lower" || name == "upper") {
        if (kind != Kind::text) return false;
        const std::string& text = value.asText().text();
        return (name == "lower" ? Text::lowercased(text) : Text::uppercased(text)) == text;
    }
    fail("unknown test '" + std::string(name) + "'");
}

// The functions a template can call by name without an object, for the renderer to place in its
// outermost scope.
std::vector<std::pair<std::string, JinjaValue>> jinjaGlobals() {
    std::vector<std::pair<std::string, JinjaValue>> globals;
    globals.emplace_back("raise_exception", JinjaValue(JinjaFunction([](const JinjaArguments& arguments) -> JinjaValue {
                             const std::string message =
                                 arguments.positional.empty() ? "" : arguments.positional[0].output().text();
                             // The second argument, which fail() does not pass, is what marks an
                             // error raised by the template itself.
                             throw JinjaError(message, true);
                         })));
    globals.emplace_back("range", JinjaValue(JinjaFunction(rangeOf)));
    globals.emplace_back("namespace", JinjaValue(JinjaFunction([](const JinjaArguments& arguments) {
                             // A new object takes over the members, so a mapping passed in does
                             // not itself become the namespace. Positional mappings are set first,
                             // in their order, and the keywords after them.
                             auto space = std::make_shared<JinjaObject>();
                             space->isNamespace = true;
                             for (const JinjaValue& given : arguments.positional) {
                                 if (given.kind() != Kind::object) fail("namespace takes a mapping or keywords");
                                 for (const auto& [key, value] : given.asObject()->members) space->set(key, value);
                             }
                             for (const auto& [key, value] : arguments.keywords) space->set(key, value);
                             return JinjaValue(std::move(space));
                         })));
    return globals;
}

}  // namespace tovira
