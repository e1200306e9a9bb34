#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "llm/jinja_value.h"

namespace tovira {

// The built-in operations of the template language, with the semantics chat
// templates are written for (those of the language's Python host: negative
// indices, floor division, text slices by characters). Each throws
// JinjaError for values of the wrong kind.

// container[key]; undefined when there is no such member or element.
JinjaValue jinjaItem(const JinjaValue& container, const JinjaValue& key);
// container.name: a mapping's member, undefined for anything else.
JinjaValue jinjaAttribute(const JinjaValue& container, std::string_view name);
JinjaValue jinjaSlice(const JinjaValue& sequence, std::optional<std::int64_t> start, std::optional<std::int64_t> stop,
                      std::optional<std::int64_t> step);
// What a for loop walks: a list's elements, a mapping's keys, a text's
// characters; nothing for undefined and none.
JinjaList jinjaElements(const JinjaValue& value);
// `item in container`.
bool jinjaContains(const JinjaValue& container, const JinjaValue& item);
// Order of numbers or of texts: negative, zero or positive.
int jinjaCompare(const JinjaValue& a, const JinjaValue& b);
// "+", "-", "*", "/", "//", "%", "**" and "~" (concatenation as text).
JinjaValue jinjaArithmetic(std::string_view op, const JinjaValue& a, const JinjaValue& b);

// A method of a text or mapping ("strip", "startswith", "split", "items",
// "get", …); none when `object` has no method of that name.
std::optional<JinjaValue> jinjaMethod(const JinjaValue& object, std::string_view name,
                                      const JinjaArguments& arguments);
JinjaValue jinjaFilter(std::string_view name, const JinjaValue& value, const JinjaArguments& arguments);
bool jinjaTest(std::string_view name, const JinjaValue& value, const JinjaArguments& arguments);

// raise_exception(message), range(…) and namespace(…).
std::vector<std::pair<std::string, JinjaValue>> jinjaGlobals();

}  // namespace tovira
