#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tovira {

// Reading or writing JSON failed. `path` names where, for example
// "segments[3].start"; the message names the kind of fault.
class JsonError : public std::runtime_error {
public:
    JsonError(std::string path, const std::string& message);
    const std::string& path() const { return path_; }
    // The fault alone, without the path that what() puts in front of it.
    const std::string& message() const { return message_; }

private:
    std::string path_;
    std::string message_;
};

// A JSON value. Objects keep their members in insertion order (the
// declaration order of the record that made them); the writer sorts them when
// asked. Integers and reals stay apart so integers are written as integers.
class Json {
public:
    using Array = std::vector<Json>;
    using Member = std::pair<std::string, Json>;
    using Object = std::vector<Member>;
    enum class Type { null, boolean, integer, real, string, array, object };

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool value) : value_(value) {}
    Json(int value) : value_(static_cast<std::int64_t>(value)) {}
    Json(std::int64_t value) : value_(value) {}
    Json(double value) : value_(value) {}
    Json(std::string value) : value_(std::move(value)) {}
    Json(std::string_view value) : value_(std::string(value)) {}
    Json(const char* value) : value_(std::string(value)) {}
    Json(Array value) : value_(std::move(value)) {}
    Json(Object value) : value_(std::move(value)) {}

    static Json array() { return Json(Array{}); }
    static Json object() { return Json(Object{}); }

    Type type() const { return static_cast<Type>(value_.index()); }
    bool isNull() const { return type() == Type::null; }
    bool isBool() const { return type() == Type::boolean; }
    bool isInteger() const { return type() == Type::integer; }
    bool isNumber() const { return type() == Type::integer || type() == Type::real; }
    bool isString() const { return type() == Type::string; }
    bool isArray() const { return type() == Type::array; }
    bool isObject() const { return type() == Type::object; }

    // Typed access; a value of another type throws JsonError (with an empty
    // path). asDouble accepts integers; asInt accepts a real with no fraction
    // that fits in 64 bits.
    bool asBool() const;
    std::int64_t asInt() const;
    double asDouble() const;
    const std::string& asString() const;
    const Array& asArray() const;
    Array& asArray();
    const Object& asObject() const;
    Object& asObject();

    // Objects: set replaces a member in place or appends it, and returns this
    // object so that calls chain; find gives the member's value or null when
    // absent (or when this is not an object).
    Json& set(std::string key, Json value);
    // Records leave absent optionals out rather than writing them as null.
    template <class T>
    Json& setIfPresent(std::string key, const std::optional<T>& value) {
        if (value) set(std::move(key), Json(*value));
        return *this;
    }
    const Json* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    bool remove(std::string_view key);

    // Arrays.
    void push(Json value) { asArray().push_back(std::move(value)); }

    // Structural equality; objects compare as sets of members (order ignored),
    // an integer equals a real of the same value.
    friend bool operator==(const Json& a, const Json& b);

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, Object> value_;
};

struct JsonWriteOptions {
    bool pretty = false;         // two-space indent, one member or element a line, "key" : value
    bool sortedKeys = false;     // ascending byte order of the UTF-8 keys, at every level
    bool escapeSlashes = true;   // "/" written as "\/"
};

// Writes `value`. A real that is not finite cannot be written: JsonError, and
// nothing is produced. Reals are written in their shortest form that reads
// back to the same double.
std::string writeJson(const Json& value, const JsonWriteOptions& options = {});

// Parses one JSON document (the whole text; trailing garbage fails).
// Throws JsonError naming the fault.
Json parseJson(std::string_view text);

// The readable bytes parsePaddedJson needs past the end of its text.
inline constexpr std::size_t jsonPadding = 64;
// parseJson over a text that is followed by jsonPadding readable bytes (a
// string with that much spare capacity, as Files::read keeps on request):
// the parser reads it where it is, without copying it first.
Json parsePaddedJson(std::string_view text);

// Reading a record out of a JSON object with required and optional members.
// Every failure throws JsonError whose path names the member, for example
// "summary.actions[2].text: missing", "stage: expected a string".
class JsonReader {
public:
    // `value` must outlive the reader. Throws when `value` is not an object.
    explicit JsonReader(const Json& value, std::string path = {});

    const std::string& path() const { return path_; }

    // A required member: missing or null throws.
    const Json& required(std::string_view key) const;
    // An optional member: missing or null gives nullptr.
    const Json* optional(std::string_view key) const;

    bool requiredBool(std::string_view key) const;
    std::int64_t requiredInt(std::string_view key) const;
    double requiredDouble(std::string_view key) const;
    std::string requiredString(std::string_view key) const;
    const Json::Array& requiredArray(std::string_view key) const;
    JsonReader requiredObject(std::string_view key) const;

    std::optional<bool> optionalBool(std::string_view key) const;
    std::optional<std::int64_t> optionalInt(std::string_view key) const;
    std::optional<double> optionalDouble(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    const Json::Array* optionalArray(std::string_view key) const;
    std::optional<JsonReader> optionalObject(std::string_view key) const;

    // Arrays whose elements all have one type. An element of another type
    // fails with its own path: "sourceSegmentIDs[1]: expected an integer".
    std::vector<std::int64_t> requiredIntArray(std::string_view key) const;
    std::vector<std::string> requiredStringArray(std::string_view key) const;
    std::vector<JsonReader> requiredObjectArray(std::string_view key) const;
    std::optional<std::vector<std::string>> optionalStringArray(std::string_view key) const;
    std::optional<std::vector<JsonReader>> optionalObjectArray(std::string_view key) const;

    // An object used as a map from text to text; every member must be a text.
    std::map<std::string, std::string> requiredStringMap(std::string_view key) const;

    // The elements of an array that is not a member of anything (a file that
    // holds one array), each as an object; their paths are "[0]", "[1]", …
    // below `path`.
    static std::vector<JsonReader> objectArray(const Json& value, std::string path = {});

    // The path of a member or of an array element below this object, for
    // nested readers and error messages: memberPath("segments", 3) is
    // "segments[3]".
    std::string memberPath(std::string_view key) const;
    std::string memberPath(std::string_view key, std::size_t index) const;

    // Throws JsonError for `key` with `message` (for faults found by the
    // caller, such as an unknown stage name).
    [[noreturn]] void fail(std::string_view key, const std::string& message) const;

    const Json& value() const { return value_; }

private:
    const Json& value_;
    std::string path_;
};

}  // namespace tovira
