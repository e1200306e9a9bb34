/*
 * Builds template values from JSON and writes them as text in three forms: as a template prints
 * them, as they read inside a list, and as JSON. A value's kind is the index of its variant
 * alternative; the methods switch on it and recurse into lists and mappings. output() leaves
 * everything but undefined values and texts to represented(), while json() walks the same tree
 * with its own layout. Quoting works on JinjaText pieces cut from the source, not on a plain
 * string. Mappings are vectors of pairs searched from the front, which keeps their order and makes
 * lookups linear.
 */
#include "llm/jinja_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>


namespace tovira {
namespace {

// Whole numbers below 1e16 keep one decimal, so that a real still reads as a real: 2 gives "2.0".
// The rest take the shortest digits that read back as the same double: 0.1 gives "0.1" and 1e16
// gives "1e+16". NaN and the infinities go first, since the comparisons below are not meant for
// them.
std::string realText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (value == std::trunc(value) && std::fabs(value) < 1e16) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
        return buffer;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A text as a quoted literal: in single quotes unless it holds one and no
// double quote.
JinjaText quoted(const JinjaText& text) {
    // The text it's holds a single quote and no double one, so it becomes "it's" with nothing
    // escaped. A text with both kinds stays in single quotes and has its single ones escaped.
    const std::string& raw = text.text();
    const char quote = raw.find('\'') != std::string::npos && raw.find('"') == std::string::npos ? '"' : '\'';
    JinjaText result(std::string(1, quote));
    // Everything before this index is already in the result; unescaped runs are copied in one
    // piece when the next escape or the end is reached.
    std::size_t copied = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        const char* escape = c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
        // Declared outside the branch because `escape` may point into it until derived() has used
        // it below.
        std::string own;
        if (c == quote) {
            own = std::string("\\") + quote;
            escape = own.c_str();
        }
        if (!escape) continue;
        result.append(text.substr(copied, i - copied));
        result.append(text.substr(i, 1).derived(escape));
        copied = i + 1;
    }
    result.append(text.substr(copied));
    result.append(std::string_view(&quote, 1));
    return result;
}

// Works as quoted() does, in runs between escapes, but with JSON's rules: the quote is a double
// one whatever the text holds, and every control character below 0x20 is escaped.
JinjaText jsonString(const JinjaText& text) {
    const std::string& raw = text.text();
    JinjaText result("\"");
    std::size_t copied = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Unsigned, because where char is signed a UTF-8 byte above 0x7f would be negative, pass
        // the test for control characters and be escaped. As it is, such bytes are copied
        // unchanged.
        const auto c = static_cast<unsigned char>(raw[i]);
        std::string escape;
        if (c == '"') {
            escape = "\\\"";
        } else if (c == '\\') {
            escape = "\\\\";
        } else if (c == '\n') {
            escape = "\\n";
        } else if (c == '\r') {
            escape = "\\r";
        } else if (c == '\t') {
            escape = "\\t";
        } else if (c == '\b') {
            escape = "\\b";
        } else if (c == '\f') {
            escape = "\\f";
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            escape = buffer;
        } else {
            continue;
        }
        result.append(text.substr(copied, i - copied));
        result.append(text.substr(i, 1).derived(escape));
        copied = i + 1;
    }
    result.append(text.substr(copied));
    result.append("\"");
    return result;
}

}  // namespace

// The pointer leads into `members`, so a set() that adds a key may leave it dangling. Of two equal
// keys the first is found.
const JinjaValue* JinjaObject::find(std::string_view key) const {
    for (const auto& [name, value] : members) {
        if (name == key) return &value;
    }
    return nullptr;
}

// An existing key keeps its place and only its value changes; a new key goes to the end.
void JinjaObject::set(std::string key, JinjaValue value) {
    for (auto& [name, existing] : members) {
        if (name == key) {
            existing = std::move(value);
            return;
        }
    }
    members.emplace_back(std::move(key), std::move(value));
}

const JinjaValue* JinjaArguments::find(std::size_t index, std::string_view name) const {
    // Position wins: with one positional argument, find(0, "x") returns it even if a keyword x was
    // passed too.
    if (index < positional.size()) return &positional[index];
    for (const auto& [key, value] : keywords) {
        if (key == name) return &value;
    }
    return nullptr;
}

// The members are taken as they come, without merging equal keys.
JinjaValue JinjaValue::object(std::vector<std::pair<std::string, JinjaValue>> members) {
    auto result = std::make_shared<JinjaObject>();
    result->members = std::move(members);
    return JinjaValue(std::move(result));
}

JinjaValue JinjaValue::fromJson(const Json& value) {
    switch (value.type()) {
    case Json::Type::null: return none();
    case Json::Type::boolean: return JinjaValue(value.asBool());
    case Json::Type::integer: return JinjaValue(value.asInt());
    case Json::Type::real: return JinjaValue(value.asDouble());
    // The flag marks the text as data. Keys of objects are plain strings and carry no such mark.
    case Json::Type::string: return JinjaValue(JinjaText(value.asString(), true));
    case Json::Type::array: {
        JinjaList list;
        for (const Json& element : value.asArray()) list.push_back(fromJson(element));
        return JinjaValue(std::move(list));
    }
    case Json::Type::object: {
        std::vector<std::pair<std::string, JinjaValue>> members;
        for (const auto& [key, member] : value.asObject()) members.emplace_back(key, fromJson(member));
        return object(std::move(members));
    }
    }
    return {};
}

// Anything that is not a number gives 0, which can't be told from a real 0, so callers check
// isNumber() first, as operator== does.
double JinjaValue::numeric() const {
    switch (kind()) {
    case Kind::boolean: return asBool() ? 1 : 0;
    case Kind::integer: return static_cast<double>(asInt());
    case Kind::real: return asReal();
    default: return 0;
    }
}

bool JinjaValue::truthy() const {
    switch (kind()) {
    case Kind::undefined:
    case Kind::none: return false;
    case Kind::boolean: return asBool();
    case Kind::integer: return asInt() != 0;
    // NaN differs from 0 and so counts as true.
    case Kind::real: return asReal() != 0;
    case Kind::text: return !asText().empty();
    case Kind::list: return !asList().empty();
    case Kind::object: return !asObject()->members.empty();
    case Kind::function: return true;
    }
    return false;
}

JinjaText JinjaValue::output() const {
    switch (kind()) {
    case Kind::undefined: return {};
    case Kind::text: return asText();
    default: return represented();
    }
}

JinjaText JinjaValue::represented() const {
    switch (kind()) {
    case Kind::undefined: return {};
    case Kind::none: return JinjaText("None");
    case Kind::boolean: return JinjaText(asBool() ? "True" : "False");
    case Kind::integer: return JinjaText(std::to_string(asInt()));
    case Kind::real: return JinjaText(realText(asReal()));
    case Kind::text: return quoted(asText());
    case Kind::list: {
        JinjaText result("[");
        for (std::size_t i = 0; i < asList().size(); ++i) {
            if (i > 0) result.append(", ");
            result.append(asList()[i].represented());
        }
        result.append("]");
        return result;
    }
    case Kind::object: {
        JinjaText result("{");
        bool first = true;
        for (const auto& [key, value] : asObject()->members) {
            if (!first) result.append(", ");
            first = false;
            // Keys get the same quoting as texts, so a member reads 'a': 1.
            result.append(quoted(JinjaText(key)));
            result.append(": ");
            result.append(value.represented());
        }
        result.append("}");
        return result;
    }
    case Kind::function: return JinjaText("<function>");
    }
    return {};
}

// `depth` is the nesting level of this value; its members stand one level deeper and its closing
// bracket on its own level. With an indent of 2, a member of the outermost mapping is indented by
// 2 spaces, an element of a list inside it by 4, and that list's bracket by 2 again.
JinjaText JinjaValue::json(int indent, int depth) const {
    const auto newline = [&](int level) {
        // Without an indent this is empty, so the same appends below give the one-line form.
        return indent > 0 ? "\n" + std::string(static_cast<std::size_t>(indent * level), ' ') : std::string();
    };
    // With an indent a line break follows the comma, and a space there would trail at the end of
    // the line.
    const std::string separator = indent > 0 ? "," : ", ";
    switch (kind()) {
    case Kind::undefined:
    case Kind::none: return JinjaText("null");
    case Kind::boolean: return JinjaText(asBool() ? "true" : "false");
    case Kind::integer: return JinjaText(std::to_string(asInt()));
    case Kind::real: {
        const std::string text = realText(asReal());
        // JSON proper has no such numbers; these names are the ones many JSON readers accept as an
        // extension.
        return JinjaText(text == "nan" ? "NaN" : text == "inf" ? "Infinity" : text == "-inf" ? "-Infinity" : text);
    }
    case Kind::text: return jsonString(asText());
    case Kind::list: {
        // Returned early, so that an empty list stays "[]" even with an indent instead of being
        // split over two lines.
        if (asList().empty()) return JinjaText("[]");
        JinjaText result("[");
        for (std::size_t i = 0; i < asList().size(); ++i) {
            if (i > 0) result.append(separator);
            result.append(newline(depth + 1));
            result.append(asList()[i].json(indent, depth + 1));
        }
        result.append(newline(depth) + "]");
        return result;
    }
    case Kind::object: {
        if (asObject()->members.empty()) return JinjaText("{}");
        JinjaText result("{");
        bool first = true;
        for (const auto& [key, value] : asObject()->members) {
            if (!first) result.append(separator);
            first = false;
            result.append(newline(depth + 1));
            result.append(jsonString(JinjaText(key)));
            result.append(": ");
            result.append(value.json(indent, depth + 1));
        }
        result.append(newline(depth) + "}");
        return result;
    }
    case Kind::function: return JinjaText("null");
    }
    return {};
}

std::string JinjaValue::kindName() const {
    // Indexed by kind, so the order must match Kind, which in turn must match the alternatives of
    // Storage. A new kind has to be put in the same place in all three.
    static const char* const names[] = {"undefined", "none",   "boolean", "integer", "real",
                                        "text",      "list",   "mapping", "function"};
    return names[static_cast<int>(kind())];
}

bool operator==(const JinjaValue& a, const JinjaValue& b) {
    if (a.isNumber() && b.isNumber()) {
        // Compared as integers, since doubles can't tell 9007199254740993 from 9007199254740992.
        // Other pairs of numbers go through numeric(), which makes true equal to 1 and 1 equal to
        // 1.0.
        if (a.kind() == JinjaValue::Kind::integer && b.kind() == JinjaValue::Kind::integer) return a.asInt() == b.asInt();
        return a.numeric() == b.numeric();
    }
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case JinjaValue::Kind::undefined:
    case JinjaValue::Kind::none: return true;
    case JinjaValue::Kind::text: return a.asText() == b.asText();
    case JinjaValue::Kind::list: return a.asList() == b.asList();
    case JinjaValue::Kind::object: {
        const auto& left = a.asObject()->members;
        const auto& right = b.asObject()->members;
        // The loop looks up only the left side's keys, so without this test extra members on the
        // right would go unseen. The order of members does not matter.
        if (left.size() != right.size()) return false;
        for (const auto& [key, value] : left) {
            const JinjaValue* other = b.asObject()->find(key);
            if (!other || !(*other == value)) return false;
        }
        return true;
    }
    // Functions can't be compared by content, so identity decides: copies of one value share the
    // function and are equal, two values made separately are not.
    case JinjaValue::Kind::function: return &a.asFunction() == &b.asFunction();
    default: return false;
    }
}

}  // namespace tovira
