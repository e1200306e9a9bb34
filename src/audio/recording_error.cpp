/*
 * Builds the localized message for each kind of recording error, once at construction for what()
 * and again on each call of description().
 */
#include "audio/recording_error.h"

#include <utility>

#include "base/localized.h"

namespace tovira {

// `what_` is declared last, so description() reads a case, step and status that are already set.
RecordingError::RecordingError(Case kind, std::string step, std::int32_t status)
    : case_(kind), step_(std::move(step)), status_(status), what_(description()) {}

std::string RecordingError::description() const {
    switch (case_) {
        // Only the two device cases put the step and status into their text.
        case Case::coreAudio: return localized("Не вдалося записати звук застосунків (%@, %lld).", step_, status_);
        case Case::microphone: return localized("Не вдалося увімкнути мікрофон (%@, %lld).", step_, status_);
        case Case::format: return localized("Невідомий формат звуку.");
        case Case::noMicrophone:
            return localized("Не знайдено мікрофон. Підключіть його або виберіть у Системних параметрах → Звук.");
        case Case::microphoneDenied:
            return localized(
                "Немає доступу до мікрофона. Дозвольте його в Системних параметрах → Приватність і безпека.");
    }
    return {};
}

}  // namespace tovira
