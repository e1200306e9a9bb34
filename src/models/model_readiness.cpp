/*
 * Reads the payload and the display text out of a readiness value, whose variant holds one state
 * at a time.
 */
#include "models/model_readiness.h"

#include "base/localized.h"

namespace tovira {

std::optional<double> ModelReadiness::fraction() const {
    if (const auto* downloading = std::get_if<Downloading>(&value_)) return downloading->fraction;
    return std::nullopt;
}

std::optional<std::string> ModelReadiness::message() const {
    if (const auto* failed = std::get_if<Failed>(&value_)) return failed->message;
    return std::nullopt;
}

std::string ModelReadiness::displayText() const {
    // kind() casts the variant's index, so Case and Value must list their states in the same
    // order: Failed is index 1, hence Case::failed.
    switch (kind()) {
    case Case::downloading: return localized("Завантажується");
    case Case::failed: return localized("Не вдалося підготувати");
    case Case::missing: return localized("Не завантажено");
    case Case::preparing: return localized("Перевіряємо");
    case Case::ready: return localized("Працює без інтернету");
    }
    return {};
}

}  // namespace tovira
