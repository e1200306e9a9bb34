/*
 * Hashes a package over the same nine fields its defaulted equality compares, so equal packages
 * hash alike; a field left out of the comparison must stay out here too.
 */
#include "models/model_package.h"

#include <string_view>

std::size_t std::hash<tovira::ModelPackage>::operator()(const tovira::ModelPackage& package) const noexcept {
    std::size_t seed = 0;
    // Depends on the running seed, so order counts.
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    const std::hash<std::string_view> text;
    mix(text(package.id));
    mix(text(package.name));
    mix(static_cast<std::size_t>(package.purpose));
    mix(text(package.repository));
    mix(text(package.variant));
    mix(std::hash<std::int64_t>{}(package.estimatedBytes));
    mix(static_cast<std::size_t>(package.recommended));
    mix(text(package.sourceURL));
    mix(text(package.license));
    return seed;
}
