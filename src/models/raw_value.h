#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace tovira {

// The case of `cases` whose rawValue is `raw`, exactly as written; none for
// any other text. For the enumerations stored and printed by name.
template <class Enum, std::size_t count>
std::optional<Enum> caseWithRawValue(const std::array<Enum, count>& cases, std::string_view raw) {
    for (Enum value : cases) {
        if (rawValue(value) == raw) return value;
    }
    return std::nullopt;
}

}  // namespace tovira
