/*
 * Parses JSON text into a tree of Json values, compares and edits such trees, writes them back as
 * text, and reads typed members out of them with errors that say where the fault is. Text goes
 * through simdjson, and convert copies the result into values that no longer depend on the parser.
 * Writer walks a tree the other way and appends to one output string. JsonReader sits on top of
 * the accessors: these throw a JsonError with an empty path, and readAt throws it again with the
 * member's full path. The padded entry point needs readable bytes after the text, while parseJson
 * makes a padded copy itself.
 */
#include "base/json.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <unordered_map>

namespace tovira {

namespace {

// An empty path stands for the root value, so the message then goes out without a prefix;
// otherwise "plan.size" and "missing" give "plan.size: missing".
std::string joinPathAndMessage(const std::string& path, const std::string& message) {
    return path.empty() ? message : path + ": " + message;
}

// The range where a double converts to int64 without overflow: [-2^63, 2^63).
bool isIntegralInt64(double value) {
    // NaN fails the first comparison and so is refused. The upper bound is exclusive because the
    // largest int64, 2^63 - 1, has no exact double: the nearest one is 2^63, which would overflow
    // the cast. 3.0 passes, 3.5 fails on trunc.
    return value >= -9223372036854775808.0 && value < 9223372036854775808.0 && std::trunc(value) == value;
}

// The wording for real is "a number", not "a real", because asDouble takes integers too.
const char* typeExpectation(Json::Type type) {
    switch (type) {
    case Json::Type::null: return "expected null";
    case Json::Type::boolean: return "expected a boolean";
    case Json::Type::integer: return "expected an integer";
    case Json::Type::real: return "expected a number";
    case Json::Type::string: return "expected a string";
    case Json::Type::array: return "expected an array";
    case Json::Type::object: return "expected an object";
    }
    return "unexpected type";
}

// The path stays empty because a value does not know where it sits in its document; readAt fills
// it in.
[[noreturn]] void wrongType(Json::Type wanted) { throw JsonError({}, typeExpectation(wanted)); }

}  // namespace

// The base class is initialised first, so `path` is still whole when the joined text is built, and
// is moved from afterwards. The bare message is kept beside that text so that readAt can put
// another path in front of it without doubling the prefix.
JsonError::JsonError(std::string path, const std::string& message)
    : std::runtime_error(joinPathAndMessage(path, message)), path_(std::move(path)), message_(message) {}

// ---------------------------------------------------------------------------
// Json

bool Json::asBool() const {
    // Nothing is coerced: the number 1 and the string "true" both throw.
    if (auto value = std::get_if<bool>(&value_)) return *value;
    wrongType(Type::boolean);
}

// A real with a whole value in range counts as an integer, so 3.0 gives 3, while 3.5 and 1e19
// throw. This matters after a round trip through other writers, which may add a fraction to whole
// numbers.
std::int64_t Json::asInt() const {
    if (auto value = std::get_if<std::int64_t>(&value_)) return *value;
    if (auto value = std::get_if<double>(&value_); value && isIntegralInt64(*value)) {
        return static_cast<std::int64_t>(*value);
    }
    wrongType(Type::integer);
}

// An integer beyond 2^53 may be rounded to the nearest double here; asInt gives the exact value.
double Json::asDouble() const {
    if (auto value = std::get_if<double>(&value_)) return *value;
    if (auto value = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*value);
    wrongType(Type::real);
}

const std::string& Json::asString() const {
    if (auto value = std::get_if<std::string>(&value_)) return *value;
    wrongType(Type::string);
}

const Json::Array& Json::asArray() const {
    if (auto value = std::get_if<Array>(&value_)) return *value;
    wrongType(Type::array);
}

Json::Array& Json::asArray() {
    if (auto value = std::get_if<Array>(&value_)) return *value;
    wrongType(Type::array);
}

const Json::Object& Json::asObject() const {
    if (auto value = std::get_if<Object>(&value_)) return *value;
    wrongType(Type::object);
}

Json::Object& Json::asObject() {
    if (auto value = std::get_if<Object>(&value_)) return *value;
    wrongType(Type::object);
}

// Replacing a value keeps the member's place, and a new key goes to the end, so the insertion
// order holds. The scan is linear, which makes building an object of n members through this method
// quadratic. Throws when the value is not an object.
Json& Json::set(std::string key, Json value) {
    auto& members = asObject();
    for (auto& member : members) {
        if (member.first == key) {
            member.second = std::move(value);
            return *this;
        }
    }
    members.emplace_back(std::move(key), std::move(value));
    return *this;
}

// A value that is not an object gives nullptr just like a missing key, with no exception. The
// result points into this object's own storage, so an append through set or a call to remove can
// leave it dangling.
const Json* Json::find(std::string_view key) const {
    auto members = std::get_if<Object>(&value_);
    if (!members) return nullptr;
    for (const auto& member : *members) {
        if (member.first == key) return &member.second;
    }
    return nullptr;
}

// Returns whether something was erased; the members that remain keep their order.
bool Json::remove(std::string_view key) {
    auto members = std::get_if<Object>(&value_);
    if (!members) return false;
    auto found = std::find_if(members->begin(), members->end(), [&](const Member& m) { return m.first == key; });
    if (found == members->end()) return false;
    members->erase(found);
    return true;
}

namespace {

// Compares as integers, since going through double would lose digits: 9007199254740993 turned into
// a double becomes 9007199254740992.0 and would wrongly equal it. A real with a fraction or out of
// range equals no integer.
bool integerEqualsReal(std::int64_t integer, double real) {
    return isIntegralInt64(real) && static_cast<std::int64_t>(real) == integer;
}

// Member order does not count. With equal sizes it is enough to find each member of `a` in `b`,
// provided no key repeats within an object, which set and convert see to. Up to 8 members a nested
// scan does this without allocating; above that, sorting keeps the cost from growing with the
// square of the size.
bool objectsEqual(const Json::Object& a, const Json::Object& b) {
    if (a.size() != b.size()) return false;
    if (a.size() <= 8) {
        for (const auto& [key, value] : a) {
            // Named apart: a lambda may not capture a structured binding under every compiler (clang 14).
            const std::string& name = key;
            auto found = std::find_if(b.begin(), b.end(), [&](const Json::Member& m) { return m.first == name; });
            if (found == b.end() || !(found->second == value)) return false;
        }
        return true;
    }
    // Sorts pointers, so the members are neither copied nor moved and both objects keep their
    // order.
    auto sorted = [](const Json::Object& members) {
        std::vector<const Json::Member*> pointers;
        pointers.reserve(members.size());
        for (const auto& member : members) pointers.push_back(&member);
        std::stable_sort(pointers.begin(), pointers.end(),
                         [](const Json::Member* x, const Json::Member* y) { return x->first < y->first; });
        return pointers;
    };
    auto left = sorted(a);
    auto right = sorted(b);
    // Once both sides are in key order, equal objects have the same key at the same index, so the
    // first difference in a key already means that one side lacks it.
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i]->first != right[i]->first || !(left[i]->second == right[i]->second)) return false;
    }
    return true;
}

}  // namespace

// Numbers compare by value across the two numeric types, so 1 equals 1.0, which the writer depends
// on when it prints a whole real without a fraction. Arrays compare in order, objects regardless
// of it. A NaN is unequal even to itself, and so is a tree that holds one.
bool operator==(const Json& a, const Json& b) {
    using Type = Json::Type;
    Type ta = a.type();
    Type tb = b.type();
    if (ta == Type::integer && tb == Type::real) return integerEqualsReal(a.asInt(), b.asDouble());
    if (ta == Type::real && tb == Type::integer) return integerEqualsReal(b.asInt(), a.asDouble());
    if (ta != tb) return false;
    switch (ta) {
    case Type::null: return true;
    case Type::boolean: return a.asBool() == b.asBool();
    case Type::integer: return a.asInt() == b.asInt();
    case Type::real: return a.asDouble() == b.asDouble();
    case Type::string: return a.asString() == b.asString();
    case Type::array: return a.asArray() == b.asArray();
    case Type::object: return objectsEqual(a.asObject(), b.asObject());
    }
    return false;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// Thrown from deep inside the writer; each level on the way out adds its step,
// so the path costs nothing while writing succeeds.
struct NonFiniteReal {
    // Kept so that writeJson can say whether it was nan, inf or -inf.
    double value;
    // An object step is the key and an array step the index. The views point at keys inside the
    // tree being written, which outlives the exception because writeJson catches it.
    std::vector<std::variant<std::string_view, std::size_t>> stepsInnermostFirst;
};

// Walks the steps backwards, from the root inwards: the steps 2, "sizes", "plan" become
// "plan.sizes[2]". A dot goes before a key unless the path is still empty, and an index gets none.
// A bad number at the root gives an empty path.
std::string pathOf(const NonFiniteReal& failure) {
    std::string path;
    for (auto step = failure.stepsInnermostFirst.rbegin(); step != failure.stepsInnermostFirst.rend(); ++step) {
        if (auto key = std::get_if<std::string_view>(&*step)) {
            if (!path.empty()) path += '.';
            path += *key;
        } else {
            path += '[';
            path += std::to_string(std::get<std::size_t>(*step));
            path += ']';
        }
    }
    return path;
}

// Length of the well-formed UTF-8 sequence at `text[at]` (a byte of 0x80 or
// above), or 0 when it is ill-formed; `skip` then receives the length of its
// maximal subpart, which is replaced by one U+FFFD as Unicode recommends.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at, std::size_t& skip) {
    // Plain char may be signed, and then bytes from 0x80 up would be negative and fail every range
    // test below.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    std::size_t length;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms. Like stray
    // continuation bytes and leads above 0xF4, they end in the last branch, which skips one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) secondLow = 0xA0;   // no overlong forms
        if (lead == 0xED) secondHigh = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) secondLow = 0x90;   // no overlong forms
        if (lead == 0xF4) secondHigh = 0x8F;  // nothing above U+10FFFF
    } else {
        skip = 1;
        return 0;
    }
    // Stops at the first byte that does not fit or at the end of the text, so `i` is the number of
    // bytes that did fit. E2 82 41 stops with 2: those two bytes become one U+FFFD and the 41 is
    // read afresh as "A". ED A0 80 stops with 1, and its other two bytes then fail on their own,
    // giving three replacements.
    std::size_t i = 1;
    for (; i < length && at + i < text.size(); ++i) {
        unsigned char c = byte(at + i);
        unsigned char low = i == 1 ? secondLow : 0x80;
        unsigned char high = i == 1 ? secondHigh : 0xBF;
        if (c < low || c > high) break;
    }
    if (i == length) return length;
    skip = i;
    return 0;
}

// Appends one value and everything below it to `out_`, recursing through value, array, object and
// member. The depth serves the indentation alone. It holds references to the output and the
// options, so both must outlive it. After an exception the output holds a partial document.
class Writer {
public:
    Writer(std::string& out, const JsonWriteOptions& options) : out_(out), options_(options) {}

    void value(const Json& value, int depth) {
        switch (value.type()) {
        case Json::Type::null: out_ += "null"; break;
        case Json::Type::boolean: out_ += value.asBool() ? "true" : "false"; break;
        case Json::Type::integer: integer(value.asInt()); break;
        case Json::Type::real: real(value.asDouble()); break;
        case Json::Type::string: string(value.asString()); break;
        case Json::Type::array: array(value.asArray(), depth); break;
        case Json::Type::object: object(value.asObject(), depth); break;
        }
    }

private:
    void integer(std::int64_t value) {
        // The longest int64, -9223372036854775808, takes 20 characters, so the conversion cannot
        // run out of room and its error code needs no check.
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, result.ptr);
    }

    void real(double value) {
        // JSON has no notation for NaN or infinity. The step list starts empty and is filled by
        // the arrays and objects the exception passes through.
        if (!std::isfinite(value)) throw NonFiniteReal{value, {}};
        // "-0" would read back as the integer 0 and lose the sign.
        if (value == 0 && std::signbit(value)) {
            out_ += "-0.0";
            return;
        }
        // Without a format or precision, to_chars gives the shortest text that reads back as the
        // same double, at most 24 characters. A whole value such as 3.0 comes out as "3" and is
        // parsed later as an integer.
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, result.ptr);
    }

    // Bytes that need no change are gathered into a run from `runStart` to `i` and appended in one
    // go. For a"b the run "a" is flushed, the escaped quote is written, and a new run starts at
    // "b".
    void string(std::string_view text) {
        static constexpr char hex[] = "0123456789abcdef";
        out_ += '"';
        std::size_t runStart = 0;
        std::size_t i = 0;
        // Reads `i` at the moment of the call, so it must run before `i` moves past the byte being
        // replaced.
        auto flush = [&] { out_.append(text.data() + runStart, i - runStart); };
        while (i < text.size()) {
            auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80) {
                std::size_t skip = 0;
                // A well-formed sequence simply stays in the current run and is copied unescaped.
                if (std::size_t length = utf8SequenceLength(text, i, skip)) {
                    i += length;
                    continue;
                }
                flush();
                out_ += "\xEF\xBF\xBD";
                // The new run starts after the replaced bytes, so they never reach the output.
                i += skip;
                runStart = i;
                continue;
            }
            const char* escape = nullptr;
            switch (c) {
            case '"': escape = "\\\""; break;
            case '\\': escape = "\\\\"; break;
            case '\b': escape = "\\b"; break;
            case '\f': escape = "\\f"; break;
            case '\n': escape = "\\n"; break;
            case '\r': escape = "\\r"; break;
            case '\t': escape = "\\t"; break;
            case '/':
                if (options_.escapeSlashes) escape = "\\/";
                break;
            default: break;
            }
            if (escape || c < 0x20) {
                flush();
                if (escape) {
                    out_ += escape;
                } else {
                    out_ += "\\u00";
                    out_ += hex[c >> 4];
                    out_ += hex[c & 0xF];
                }
                // One past the current byte, since `i` is advanced just below.
                runStart = i + 1;
            }
            ++i;
        }
        flush();
        out_ += '"';
    }

    void newline(int depth) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void array(const Json::Array& elements, int depth) {
        // An empty array stays on one line even in pretty mode, where the code below would put a
        // line break between the brackets.
        if (elements.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        for (std::size_t index = 0; index < elements.size(); ++index) {
            if (index > 0) out_ += ',';
            if (options_.pretty) newline(depth + 1);
            try {
                value(elements[index], depth + 1);
            } catch (NonFiniteReal& failure) {
                failure.stepsInnermostFirst.emplace_back(index);
                throw;
            }
        }
        if (options_.pretty) newline(depth);
        out_ += ']';
    }

    // `depth` is that of the enclosing object, so the member itself is indented one level deeper.
    // The key goes through string and gets the same escaping and UTF-8 repair as a value, while
    // the step recorded on failure holds the raw key.
    void member(const Json::Member& member, bool first, int depth) {
        if (!first) out_ += ',';
        if (options_.pretty) newline(depth + 1);
        string(member.first);
        out_ += options_.pretty ? " : " : ":";
        try {
            value(member.second, depth + 1);
        } catch (NonFiniteReal& failure) {
            failure.stepsInnermostFirst.emplace_back(std::string_view(member.first));
            throw;
        }
    }

    void object(const Json::Object& members, int depth) {
        if (members.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        if (!options_.sortedKeys) {
            bool first = true;
            for (const auto& each : members) {
                member(each, first, depth);
                first = false;
            }
        } else {
            // std::string compares bytes as unsigned, which for UTF-8 is
            // code-point order. Records have a handful of members, so those
            // are sorted on the stack.
            auto byKey = [](const Json::Member* a, const Json::Member* b) { return a->first < b->first; };
            // Sorts pointers and leaves the object itself in its own order. The sort is stable, so
            // the output order is fixed even if a key occurs twice.
            auto writeSorted = [&](const Json::Member** begin, const Json::Member** end) {
                std::stable_sort(begin, end, byKey);
                for (auto each = begin; each != end; ++each) member(**each, each == begin, depth);
            };
            if (members.size() <= 32) {
                // The slots past members.size() stay uninitialised; the range given to writeSorted
                // ends before them.
                std::array<const Json::Member*, 32> sorted;
                for (std::size_t i = 0; i < members.size(); ++i) sorted[i] = &members[i];
                writeSorted(sorted.data(), sorted.data() + members.size());
            } else {
                std::vector<const Json::Member*> sorted;
                sorted.reserve(members.size());
                for (const auto& each : members) sorted.push_back(&each);
                writeSorted(sorted.data(), sorted.data() + sorted.size());
            }
        }
        if (options_.pretty) newline(depth);
        out_ += '}';
    }

    std::string& out_;
    const JsonWriteOptions& options_;
};

}  // namespace

// Returns the text or throws, with no partial result: what was written before a failure is dropped
// along with `out`. The error reads like "plan.sizes[2]: not a finite number (nan)".
std::string writeJson(const Json& value, const JsonWriteOptions& options) {
    std::string out;
    try {
        Writer(out, options).value(value, 0);
    } catch (const NonFiniteReal& failure) {
        const char* name = std::isnan(failure.value) ? "nan" : (failure.value > 0 ? "inf" : "-inf");
        throw JsonError(pathOf(failure), std::string("not a finite number (") + name + ")");
    }
    return out;
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

// Gives the errors that bad input causes a plain wording of their own; other codes fall back on
// simdjson's text. The three atom errors, for misspelt true, false and null, share one message.
std::string describe(simdjson::error_code code) {
    switch (code) {
    case simdjson::EMPTY: return "empty document";
    case simdjson::TAPE_ERROR:
        return "malformed document (misplaced or missing commas, colons, brackets or braces, "
               "or content after the value)";
    case simdjson::DEPTH_ERROR: return "nested too deeply";
    case simdjson::STRING_ERROR: return "invalid string or escape sequence";
    case simdjson::UNCLOSED_STRING: return "unterminated string";
    case simdjson::UNESCAPED_CHARS: return "unescaped control character in a string";
    case simdjson::UTF8_ERROR: return "invalid UTF-8";
    case simdjson::NUMBER_ERROR: return "invalid or out-of-range number";
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR: return "invalid literal";
    case simdjson::CAPACITY: return "document too large";
    default: return simdjson::error_message(code);
    }
}

// Unlike std::isdigit, this ignores the locale and is defined for negative char values.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// simdjson refuses integers outside the 64-bit ranges; they are meant to be
// read as reals, so each one is given a fraction (".0") and the document is
// parsed again. Returns nothing when no integer needed it.
std::optional<std::string> widenLargeIntegers(std::string_view text) {
    // The scan need not validate anything, since the result is parsed again: it just has to tell
    // strings and numbers apart from the rest. For example, [18446744073709551616] becomes
    // [18446744073709551616.0].
    std::string out;
    bool changed = false;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // Strings are copied whole, so that digits inside them are not taken for numbers.
        if (c == '"') {
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            // The end can lie past the text when the closing quote is missing or a backslash is
            // the last byte, so it is clamped before the copy.
            end = std::min(end + 1, text.size());
            out.append(text.substr(i, end - i));
            i = end;
        } else if (c == '-' || isDigit(c)) {
            std::size_t end = i + 1;
            auto inNumber = [](char d) {
                return isDigit(d) || d == '+' || d == '-' || d == '.' || d == 'e' || d == 'E';
            };
            while (end < text.size() && inNumber(text[end])) ++end;
            std::string_view token = text.substr(i, end - i);
            out.append(token);
            // Digits alone, after an optional minus, with at least one digit. Tokens with a
            // fraction or exponent, such as 1e400, are copied unchanged, and so is a lone "-";
            // whatever is wrong with them shows in the second parse.
            bool integerForm = std::all_of(token.begin() + (c == '-' ? 1 : 0), token.end(), isDigit) &&
                               token.size() > (c == '-' ? 1u : 0u);
            if (integerForm) {
                std::int64_t ignored;
                auto result = std::from_chars(token.data(), token.data() + token.size(), ignored);
                // The test is against int64, so values from 2^63 to 2^64 - 1 are widened too,
                // though simdjson can read them. They end as reals either way, because convert
                // turns unsigned values into doubles.
                if (result.ec == std::errc::result_out_of_range) {
                    out += ".0";
                    changed = true;
                }
            }
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    // Tells the caller that the number error has another cause, so that the first error stands.
    if (!changed) return std::nullopt;
    return out;
}

// Copies the element and everything below it, because simdjson's elements point into the parser's
// buffers, which the next parse on the same thread overwrites. The unchecked value_unsafe calls
// hold because each one follows the switch on the element's type.
Json convert(simdjson::dom::element element) {
    using simdjson::dom::element_type;
    switch (element.type()) {
    case element_type::NULL_VALUE: return Json();
    case element_type::BOOL: return Json(element.get_bool().value_unsafe());
    case element_type::INT64: return Json(element.get_int64().value_unsafe());
    case element_type::UINT64:
        // Only values above the int64 range land here.
        return Json(static_cast<double>(element.get_uint64().value_unsafe()));
    case element_type::DOUBLE: return Json(element.get_double().value_unsafe());
    case element_type::STRING: return Json(element.get_string().value_unsafe());
    case element_type::ARRAY: {
        simdjson::dom::array source = element.get_array().value_unsafe();
        Json::Array elements;
        elements.reserve(source.size());
        for (simdjson::dom::element each : source) elements.push_back(convert(each));
        return Json(std::move(elements));
    }
    case element_type::OBJECT: {
        simdjson::dom::object source = element.get_object().value_unsafe();
        Json::Object members;
        members.reserve(source.size());
        // A repeated key keeps the first one's place and the last one's value.
        std::unordered_map<std::string_view, std::size_t> index;
        // Up to 8 members a scan of those already added finds a repeated key without the cost of a
        // hash table; larger objects use the index, so that a long object does not take quadratic
        // time.
        bool indexed = source.size() > 8;
        for (simdjson::dom::key_value_pair field : source) {
            Json value = convert(field.value);
            if (indexed) {
                // members.size() is the place this member will get if the key is new, so the
                // lookup has to come before the append. {"a":1,"b":2,"a":3} ends as a = 3, b = 2.
                auto [found, inserted] = index.emplace(field.key, members.size());
                if (!inserted) {
                    members[found->second].second = std::move(value);
                    continue;
                }
            } else {
                auto found = std::find_if(members.begin(), members.end(),
                                          [&](const Json::Member& m) { return m.first == field.key; });
                if (found != members.end()) {
                    found->second = std::move(value);
                    continue;
                }
            }
            members.emplace_back(std::string(field.key), std::move(value));
        }
        return Json(std::move(members));
    }
    }
    return Json();
}

}  // namespace

namespace {

// Callers of parsePaddedJson reserve jsonPadding bytes, so that must cover what simdjson reads
// past the end. Should the library come to need more, the build stops here instead of the parser
// reading outside a buffer.
static_assert(jsonPadding >= simdjson::SIMDJSON_PADDING);

// `text` is followed by jsonPadding readable bytes.
Json parseWithPadding(std::string_view text) {
    // Kept per thread: a parser's buffers are several times the document,
    // and making them anew for each of a thousand records at launch costs
    // more than the parsing.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    // The false tells simdjson not to copy the text into a padded buffer of its own, which is why
    // the caller must supply the padding. `root` refers to the parser's buffers and must be
    // converted before the next parse on this thread.
    auto error = parser.parse(text.data(), text.size(), false).get(root);
    // The rewriting scan is paid for only after a number error, so ordinary documents are parsed
    // once.
    if (error == simdjson::NUMBER_ERROR) {
        if (auto widened = widenLargeIntegers(text)) {
            // May go out of scope before convert runs, since the parsed document keeps its strings
            // in the parser and not in the input.
            const simdjson::padded_string padded(*widened);
            error = parser.parse(padded).get(root);
        }
    }
    if (error) throw JsonError({}, "invalid JSON: " + describe(error));
    return convert(root);
}

}  // namespace

// Takes any view, at the price of one copy into a buffer with padding.
Json parseJson(std::string_view text) {
    const simdjson::padded_string padded(text.data(), text.size());
    return parseWithPadding(padded);
}

// Avoids that copy, so the caller must guarantee jsonPadding readable bytes after `text`. A string
// from Files::read has the room when `spare` is at least that much.
Json parsePaddedJson(std::string_view text) { return parseWithPadding(text); }

// ---------------------------------------------------------------------------
// JsonReader

JsonReader::JsonReader(const Json& value, std::string path) : value_(value), path_(std::move(path)) {
    // Checked once here, so the lookups in the other methods can rely on an object. The message
    // uses `path_` because the parameter has been moved from by now.
    if (!value_.isObject()) throw JsonError(path_, "expected an object");
}

// Members of the root get no leading dot: with an empty path "size" stays "size", and under "plan"
// it becomes "plan.size".
std::string JsonReader::memberPath(std::string_view key) const {
    std::string path;
    path.reserve(path_.size() + 1 + key.size());
    path += path_;
    if (!path_.empty()) path += '.';
    path += key;
    return path;
}

// Names one element of an array member, as in "plan.sizes[2]".
std::string JsonReader::memberPath(std::string_view key, std::size_t index) const {
    return memberPath(key) + '[' + std::to_string(index) + ']';
}

void JsonReader::fail(std::string_view key, const std::string& message) const {
    throw JsonError(memberPath(key), message);
}

// An explicit null is refused like a missing member but reported differently. The code relies on
// fail throwing, since `found` is dereferenced right after the check.
const Json& JsonReader::required(std::string_view key) const {
    const Json* found = value_.find(key);
    if (!found) fail(key, "missing");
    if (found->isNull()) fail(key, "null");
    return *found;
}

// A null counts as absent. The optional accessors use this just to test for presence and then call
// their required counterpart, so a member of the wrong type still throws instead of passing for a
// missing one.
const Json* JsonReader::optional(std::string_view key) const {
    const Json* found = value_.find(key);
    if (!found || found->isNull()) return nullptr;
    return found;
}

namespace {

// Runs one of Json's typed accessors and gives its type fault the path that
// `path()` makes; the path is only built when the read fails.
template <class Read, class Path>
auto readAt(Path path, Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const JsonError& error) {
        // Takes message() and not what(), which could already carry a path in front.
        throw JsonError(path(), error.message());
    }
}

}  // namespace

// required stays outside readAt because its errors already name the member; what remains to be
// given a path is the type fault of the accessor.
bool JsonReader::requiredBool(std::string_view key) const {
    const Json& found = required(key);
    return readAt([&] { return memberPath(key); }, [&] { return found.asBool(); });
}

std::int64_t JsonReader::requiredInt(std::string_view key) const {
    const Json& found = required(key);
    return readAt([&] { return memberPath(key); }, [&] { return found.asInt(); });
}

double JsonReader::requiredDouble(std::string_view key) const {
    const Json& found = required(key);
    return readAt([&] { return memberPath(key); }, [&] { return found.asDouble(); });
}

std::string JsonReader::requiredString(std::string_view key) const {
    const Json& found = required(key);
    return readAt([&] { return memberPath(key); }, [&]() -> const std::string& { return found.asString(); });
}

const Json::Array& JsonReader::requiredArray(std::string_view key) const {
    const Json& found = required(key);
    // The lambda's return type is spelled out because it would otherwise deduce a copy of the
    // array. readAt returns exactly what the lambda does, so the caller gets a reference to the
    // stored array.
    return readAt([&] { return memberPath(key); }, [&]() -> const Json::Array& { return found.asArray(); });
}

// The new reader's constructor does the type check and reports it under the full path given here.
JsonReader JsonReader::requiredObject(std::string_view key) const { return JsonReader(required(key), memberPath(key)); }

std::optional<bool> JsonReader::optionalBool(std::string_view key) const {
    if (!optional(key)) return std::nullopt;
    return requiredBool(key);
}

std::optional<std::int64_t> JsonReader::optionalInt(std::string_view key) const {
    if (!optional(key)) return std::nullopt;
    return requiredInt(key);
}

std::optional<double> JsonReader::optionalDouble(std::string_view key) const {
    if (!optional(key)) return std::nullopt;
    return requiredDouble(key);
}

std::optional<std::string> JsonReader::optionalString(std::string_view key) const {
    if (!optional(key)) return std::nullopt;
    return requiredString(key);
}

// The pointer refers to the stored array, and nullptr means absent or null; an empty array gives a
// valid pointer.
const Json::Array* JsonReader::optionalArray(std::string_view key) const {
    if (!optional(key)) return nullptr;
    return &requiredArray(key);
}

std::optional<JsonReader> JsonReader::optionalObject(std::string_view key) const {
    if (!optional(key)) return std::nullopt;
    return requiredObject(key);
}

// One bad element fails the whole call and is named by its index, as in "sizes[2]: expected an
// integer". A null element is such a failure as well, since asInt refuses it.
std::vector<std::int64_t> JsonReader::requiredIntArray(std::string_view key) const {
    const auto& elements = requiredArray(key);
    std::vector<std::int64_t> values;
    values.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        values.push_back(readAt([&] { return memberPath(key, i); }, [&] { return elements[i].asInt(); }));
    }
    return values;
}

std::vector<std::string> JsonReader::requiredStringArray(std::string_view key) const {
    const auto& elements = requiredArray(key);
    std::vector<std::string> values;
    values.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        values.push_back(
            readAt([&] { return memberPath(key, i); }, [&]() -> const std::string& { return elements[i].asString(); }));
    }
    return values;
}

// Each reader carries its element's indexed path, so a later error inside it reads like
// "items[2].name: missing".
std::vector<JsonReader> JsonReader::requiredObjectArray(std::string_view key) const {
    const auto& elements = requiredArray(key);
    std::vector<JsonReader> readers;
    readers.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) readers.emplace_back(elements[i], memberPath(key, i));
    return readers;
}

std::optional<std::vector<std::string>> JsonReader::optionalStringArray(std::string_view key) const {
    if (!optional(key)) return std::nullopt;
    return requiredStringArray(key);
}

std::optional<std::vector<JsonReader>> JsonReader::optionalObjectArray(std::string_view key) const {
    if (!optional(key)) return std::nullopt;
    return requiredObjectArray(key);
}

// The values come back ordered by key, not in document order. If the object holds a key twice, the
// later value wins. Errors name the inner member, because the path is built by the reader of the
// inner object.
std::map<std::string, std::string> JsonReader::requiredStringMap(std::string_view key) const {
    JsonReader members = requiredObject(key);
    std::map<std::string, std::string> values;
    for (const Json::Member& member : members.value().asObject()) {
        const std::string& name = member.first;
        const Json& value = member.second;
        values.insert_or_assign(name, readAt([&] { return members.memberPath(name); },
                                             [&]() -> const std::string& { return value.asString(); }));
    }
    return values;
}

// Serves an array that is not a member of an object, such as a document's root. With an empty path
// the elements are named "[0]", "[1]" and so on. `path` is needed for each element, so it is
// captured by reference above and never moved from.
std::vector<JsonReader> JsonReader::objectArray(const Json& value, std::string path) {
    const auto& elements = readAt([&] { return path; }, [&]() -> const Json::Array& { return value.asArray(); });
    std::vector<JsonReader> readers;
    readers.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        readers.emplace_back(elements[i], path + '[' + std::to_string(i) + ']');
    }
    return readers;
}

}  // namespace tovira
