#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.h"
#include "llm/jinja_text.h"

namespace tovira {

class JinjaValue;

using JinjaList = std::vector<JinjaValue>;

// A mapping in the order its members were made, as the template language's
// dictionaries keep it. A namespace is one whose members the template may set.
struct JinjaObject {
    std::vector<std::pair<std::string, JinjaValue>> members;
    bool isNamespace = false;

    const JinjaValue* find(std::string_view key) const;
    void set(std::string key, JinjaValue value);
};

// The arguments of a call: positional ones, then keyword ones by name.
struct JinjaArguments {
    std::vector<JinjaValue> positional;
    std::vector<std::pair<std::string, JinjaValue>> keywords;

    // The argument at `index` or named `name`, or none when neither was given.
    const JinjaValue* find(std::size_t index, std::string_view name) const;
};

using JinjaFunction = std::function<JinjaValue(const JinjaArguments&)>;

// A value of the template language: undefined (a name or member that is not
// there), none, a boolean, an integer, a real, a text, a list, a mapping or
// something callable (a macro, raise_exception). Lists and mappings are
// shared, not copied, when a value is.
class JinjaValue {
public:
    enum class Kind { undefined, none, boolean, integer, real, text, list, object, function };

    JinjaValue() = default;
    static JinjaValue none() { return JinjaValue(Storage(std::in_place_index<1>, nullptr)); }
    JinjaValue(bool value) : storage_(std::in_place_index<2>, value) {}
    // Texts are made with text(), so that a literal never turns into a boolean.
    JinjaValue(const char*) = delete;
    JinjaValue(std::int64_t value) : storage_(std::in_place_index<3>, value) {}
    JinjaValue(int value) : storage_(std::in_place_index<3>, static_cast<std::int64_t>(value)) {}
    JinjaValue(double value) : storage_(std::in_place_index<4>, value) {}
    JinjaValue(JinjaText value) : storage_(std::in_place_index<5>, std::move(value)) {}
    JinjaValue(JinjaList value)
        : storage_(std::in_place_index<6>, std::make_shared<const JinjaList>(std::move(value))) {}
    JinjaValue(std::shared_ptr<JinjaObject> value) : storage_(std::in_place_index<7>, std::move(value)) {}
    JinjaValue(JinjaFunction value)
        : storage_(std::in_place_index<8>, std::make_shared<const JinjaFunction>(std::move(value))) {}
    static JinjaValue text(std::string value) { return JinjaValue(JinjaText(std::move(value))); }
    static JinjaValue object(std::vector<std::pair<std::string, JinjaValue>> members);

    // A JSON value as template data: its texts count as data.
    static JinjaValue fromJson(const Json& value);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isUndefined() const { return kind() == Kind::undefined; }
    bool isNumber() const { return kind() == Kind::integer || kind() == Kind::real || kind() == Kind::boolean; }

    bool asBool() const { return std::get<2>(storage_); }
    std::int64_t asInt() const { return std::get<3>(storage_); }
    double asReal() const { return std::get<4>(storage_); }
    const JinjaText& asText() const { return std::get<5>(storage_); }
    const JinjaList& asList() const { return *std::get<6>(storage_); }
    const std::shared_ptr<JinjaObject>& asObject() const { return std::get<7>(storage_); }
    const JinjaFunction& asFunction() const { return *std::get<8>(storage_); }

    // Numbers as reals (booleans count 0 and 1, as the language has it).
    double numeric() const;
    bool truthy() const;
    // What `{{ value }}` writes: a text as it is, undefined as nothing, none
    // as "None", booleans as "True" and "False", lists and mappings as the
    // language writes them ("['a', 1]").
    JinjaText output() const;
    // The value as written inside a list: texts quoted.
    JinjaText represented() const;
    // The value as JSON, with ", " and ": " between members or, with an
    // indent, one member a line; non-ASCII characters as they are.
    JinjaText json(int indent, int depth = 0) const;
    // A name for the kind, for error messages.
    std::string kindName() const;

    friend bool operator==(const JinjaValue& a, const JinjaValue& b);

private:
    using Storage = std::variant<std::monostate, std::nullptr_t, bool, std::int64_t, double, JinjaText,
                                 std::shared_ptr<const JinjaList>, std::shared_ptr<JinjaObject>,
                                 std::shared_ptr<const JinjaFunction>>;
    explicit JinjaValue(Storage storage) : storage_(std::move(storage)) {}

    Storage storage_;
};

}  // namespace tovira
