#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tovira::kit {

// A value reduced to a 64-bit fingerprint: the identity of a view (`id`, the
// rows of a lazy list) and the values that `onChange`, `task` and `animation`
// watch. Two keys are equal when they were made from equal values of the same
// kind; the fingerprint is strong enough that distinct values never meet in
// practice. A key of no value (an empty optional) equals only another one.
class Key {
public:
    constexpr Key() = default;
    Key(bool value) : hash_(mix(kindBool, value ? 1 : 0)) {}
    template <class T>
        requires(std::integral<T> && !std::same_as<T, bool>)
    Key(T value) : hash_(mix(kindInteger, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)))) {}
    template <class T>
        requires std::is_enum_v<T>
    Key(T value) : Key(static_cast<std::int64_t>(value)) {}
    Key(double value);
    Key(std::string_view text);
    Key(const char* text) : Key(std::string_view(text)) {}
    Key(const std::string& text) : Key(std::string_view(text)) {}
    template <class T>
        requires std::constructible_from<Key, const T&>
    Key(const std::optional<T>& value) : hash_(value ? mix(kindOptional, Key(*value).hash_) : 0) {}

    // Several values as one key, in order.
    template <class... Parts>
    static Key of(const Parts&... parts) {
        Key key;
        key.hash_ = kindTuple;
        ((key.hash_ = mix(key.hash_, Key(parts).hash_)), ...);
        return key;
    }
    static Key fromHash(std::uint64_t hash) {
        Key key;
        key.hash_ = hash;
        return key;
    }

    std::uint64_t hash() const { return hash_; }
    friend bool operator==(const Key&, const Key&) = default;

    // A well-spread combination of two 64-bit values.
    static std::uint64_t mix(std::uint64_t a, std::uint64_t b);

private:
    static constexpr std::uint64_t kindBool = 0x9e3779b97f4a7c15ULL;
    static constexpr std::uint64_t kindInteger = 0xbf58476d1ce4e5b9ULL;
    static constexpr std::uint64_t kindOptional = 0x94d049bb133111ebULL;
    static constexpr std::uint64_t kindTuple = 0x2545f4914f6cdd1dULL;

    std::uint64_t hash_ = 0;
};

}  // namespace tovira::kit

template <>
struct std::hash<tovira::kit::Key> {
    std::size_t operator()(const tovira::kit::Key& key) const noexcept { return key.hash(); }
};
