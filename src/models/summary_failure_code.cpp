/*
 * Gives each failure code a stored name and a localized sentence, and finds a code again from its
 * name. The two texts are independent: the sentence can be reworded freely, while the name is also
 * matched when parsing. Only the grammar code takes its sentence from a second value, the grammar
 * point.
 */
#include "models/summary_failure_code.h"

#include "base/localized.h"
#include "models/raw_value.h"

namespace tovira {

// Changing a name here also changes what parseSummaryFailureCode accepts, so names stored earlier
// would no longer be recognised.
std::string_view rawValue(SummaryFailureCode code) {
    switch (code) {
    case SummaryFailureCode::format: return "FORMAT";
    case SummaryFailureCode::grammar: return "GRAMMAR";
    case SummaryFailureCode::sourceFacts: return "FACTS";
    case SummaryFailureCode::sourceReferences: return "REFERENCES";
    case SummaryFailureCode::sourceNumbers: return "NUMBERS";
    case SummaryFailureCode::sourceDates: return "DATES";
    case SummaryFailureCode::empty: return "EMPTY";
    case SummaryFailureCode::generationLimit: return "LIMIT";
    }
    return {};
}

std::optional<SummaryFailureCode> parseSummaryFailureCode(std::string_view raw) {
    // The search covers only the codes listed in the array; one left out would still be written by
    // rawValue but not read back.
    return caseWithRawValue(allSummaryFailureCodes, raw);
}

namespace {

std::string grammarSentence(std::optional<SummaryGrammarPoint> point) {
    // Without a point the sentence stays general. This test must precede the switch, which
    // dereferences the optional.
    if (!point) return localized("Не вдалося отримати відповідь у потрібному форматі.");
    switch (*point) {
    case SummaryGrammarPoint::initialization:
        return localized("Не вдалося налаштувати формат відповіді локальної моделі.");
    case SummaryGrammarPoint::state: return localized("Локальна модель порушила формат відповіді.");
    case SummaryGrammarPoint::stop: return localized("Модель не завершила відповідь у потрібному форматі.");
    }
    return {};
}

}  // namespace

std::string sentence(SummaryFailureCode code, std::optional<SummaryGrammarPoint> grammarPoint) {
    switch (code) {
    case SummaryFailureCode::format: return localized("Модель повернула відповідь у неправильному форматі.");
    // The other cases ignore grammarPoint, so passing one with them does not change the sentence.
    case SummaryFailureCode::grammar: return grammarSentence(grammarPoint);
    case SummaryFailureCode::sourceFacts:
        return localized("Не вдалося підтвердити пункти підсумку за вихідним текстом.");
    case SummaryFailureCode::sourceReferences:
        return localized("Модель вказала некоректні посилання на фрагменти тексту.");
    case SummaryFailureCode::sourceNumbers: return localized("Числа або час у відповіді не збігаються з її джерелами.");
    case SummaryFailureCode::sourceDates: return localized("Дату у відповіді не вдалося підтвердити вихідним текстом.");
    case SummaryFailureCode::empty: return localized("Модель не повернула потрібних даних.");
    case SummaryFailureCode::generationLimit: return localized("Модель не завершила відповідь за відведений крок.");
    }
    return {};
}

}  // namespace tovira
