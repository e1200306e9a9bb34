#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovira {

// A 128-bit universally unique identifier. The records store it as text in
// upper case ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"); either case is read.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil identifier, all zeros.
    constexpr Uuid() = default;
    explicit constexpr Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A random (version 4) identifier from the kernel's random source.
    static Uuid random();
    // Exactly 36 characters, hex groups of 8-4-4-4-12 joined by "-", in either
    // case; anything else (braces, missing hyphens, other lengths) is none.
    static std::optional<Uuid> parse(std::string_view text);

    std::string text() const;
    const Bytes& bytes() const { return bytes_; }

    friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
    friend constexpr std::strong_ordering operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_{};
};

}  // namespace tovira

template <>
struct std::hash<tovira::Uuid> {
    std::size_t operator()(const tovira::Uuid& uuid) const noexcept;
};
