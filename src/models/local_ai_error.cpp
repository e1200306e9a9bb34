/*
 * Builds errors that pair a case with an optional payload and turn them into text for the user.
 * The factories go through one private constructor, which also stores the text for what(). The
 * accessors look at the type the payload holds, not at the case, which works because no two cases
 * share a payload type.
 */
#include "models/local_ai_error.h"

#include <utility>

#include "base/localized.h"
#include "models/byte_count_text.h"

namespace tovira {

// description() reads `case_` and `payload_` while the object is still being built, so `what_`
// must stay declared after both: members are initialized in declaration order.
LocalAIError::LocalAIError(Case kind, Payload payload)
    : case_(kind), payload_(std::move(payload)), what_(description()) {}

LocalAIError LocalAIError::invalidArtifact(std::string detail) {
    return LocalAIError(Case::invalidArtifact, std::move(detail));
}

LocalAIError LocalAIError::noSpace(std::int64_t bytesNeeded) { return LocalAIError(Case::noSpace, bytesNeeded); }

LocalAIError LocalAIError::summaryFailure(SummaryDiagnostic diagnostic) {
    return LocalAIError(Case::summaryFailure, diagnostic);
}

LocalAIError LocalAIError::notEnoughMemory(std::int64_t needed, std::int64_t available) {
    return LocalAIError(Case::notEnoughMemory, Memory{needed, available});
}

// Returns a copy, or nothing when the payload is of another type, so it may be called on an error
// of any case.
std::optional<std::string> LocalAIError::detail() const {
    if (const auto* value = std::get_if<std::string>(&payload_)) return *value;
    return std::nullopt;
}

std::optional<std::int64_t> LocalAIError::bytesNeeded() const {
    if (const auto* value = std::get_if<std::int64_t>(&payload_)) return *value;
    return std::nullopt;
}

std::optional<SummaryDiagnostic> LocalAIError::diagnostic() const {
    if (const auto* value = std::get_if<SummaryDiagnostic>(&payload_)) return *value;
    return std::nullopt;
}

std::optional<LocalAIError::Memory> LocalAIError::memory() const {
    if (const auto* value = std::get_if<Memory>(&payload_)) return *value;
    return std::nullopt;
}

// Looks up the text at each call, so it can differ from what() if the language has changed since.
// The switch has no default, which lets a compiler warn when a new case lacks a message.
std::string LocalAIError::description() const {
    switch (case_) {
    case Case::invalidArtifact:
        return localized("Файли не пройшли перевірку (%@). Завантажте їх ще раз.", detail().value_or(""));
    // Disk space is counted in decimal units: 5,000,000,000 bytes read as 5 ГБ.
    case Case::noSpace:
        return localized("Не вистачає місця. Потрібно %@.",
                         byteCountText(bytesNeeded().value_or(0), ByteCountStyle::file));
    case Case::summaryFailure: return diagnostic().value_or(SummaryDiagnostic{}).message();
    // Memory is counted in units of 1024: 4,294,967,296 bytes read as 4 ГБ.
    case Case::notEnoughMemory: {
        const Memory counts = memory().value_or(Memory{});
        return localized(
            "Не вистачає пам'яті для підсумку: потрібно %@, доступно %@. Закрийте інші застосунки й "
            "спробуйте ще раз. Запис і текст збережено.",
            byteCountText(counts.needed, ByteCountStyle::memory),
            byteCountText(counts.available, ByteCountStyle::memory));
    }
    case Case::notPrepared: return localized("Спершу підготуйте Tovira в налаштуваннях.");
    case Case::unsupportedPackage: return localized("Цей пакет не підтримується.");
    case Case::modelInUse: return localized("Модель зараз працює. Спершу зупиніть обробку.");
    case Case::noAudio: return localized("Аудіо недоступне.");
    case Case::noSpeech: return localized("У записі не знайдено мовлення. Аудіо збережено.");
    case Case::invalidSummary: return localized("Не вдалося скласти підсумок. Запис і текст збережено.");
    case Case::invalidTranslation: return localized("Не вдалося перекласти. Оригінал збережено, спробуйте ще раз.");
    case Case::changedTranscript: return localized("Текст змінився під час обробки. Спробуйте ще раз.");
    case Case::inputTooLong: return localized("Фрагмент завеликий для обробки.");
    case Case::outputTooLong: return localized("Модель не встигла завершити відповідь. Спробуйте ще раз.");
    }
    // Reached only by a value outside the enumeration, since each case above returns.
    return {};
}

}  // namespace tovira
