/*
 * Turns a transfer failure code into a sentence for the user and keeps a longer text with the
 * network detail for what(). The constructor builds that longer text once from description() and
 * stores it, so what() only hands out a pointer and has nothing left that could throw.
 */
#include "platform/url_error.h"

#include <utility>

#include "base/localized.h"

namespace tovira {

URLError::URLError(Code code, std::string detail) : code_(code), detail_(std::move(detail)) {
    what_ = description();
    // A detail "reset" is appended as " (reset)"; an empty one adds no empty brackets.
    if (!detail_.empty()) what_ += " (" + detail_ + ")";
}

std::string URLError::description() const {
    switch (code_) {
    case Code::unknown: return localized("Не вдалося завантажити файл.");
    case Code::cancelled: return localized("Завантаження скасовано.");
    case Code::badURL: return localized("Некоректна адреса завантаження.");
    case Code::unsupportedURL: return localized("Адреса завантаження не підтримується.");
    case Code::timedOut: return localized("Сервер не відповідає. Перевірте з'єднання з інтернетом.");
    case Code::cannotFindHost: return localized("Не вдалося знайти сервер. Перевірте з'єднання з інтернетом.");
    case Code::cannotConnectToHost: return localized("Не вдалося під'єднатися до сервера.");
    case Code::networkConnectionLost: return localized("З'єднання з мережею перервалося.");
    case Code::badServerResponse: return localized("Сервер повернув некоректну відповідь.");
    case Code::secureConnectionFailed: return localized("Не вдалося встановити захищене з'єднання із сервером.");
    case Code::serverCertificateUntrusted: return localized("Сертифікат сервера недійсний або ненадійний.");
    case Code::tooManyRedirects: return localized("Забагато переспрямувань.");
    case Code::cannotWriteToFile: return localized("Не вдалося записати завантажений файл.");
    case Code::dataNotAllowed: return localized("Завантаження моделей через мережу з обмеженим трафіком вимкнено.");
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new Code has no message here.
    return {};
}

}  // namespace tovira
