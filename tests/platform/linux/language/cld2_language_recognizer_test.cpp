/*
 * Checks which language the recognizer names for a text, given the languages the caller accepts.
 * Similar sample texts in several languages are run against two lists, a wide one for whole
 * conversations and a narrow one for answers. The tests pin down that the result is a code from
 * the list or nothing, so a text in another language is not forced onto the nearest accepted one.
 */
#include "platform/linux/language/cld2_language_recognizer.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {
namespace {

constexpr std::array<std::string_view, 7> conversationLanguages = {"uk", "en", "ru", "pl", "de", "fr", "es"};
// Polish is in the list above but not here, so the same Polish text gives "pl" with one list and
// nothing with the other.
constexpr std::array<std::string_view, 3> answerLanguages = {"uk", "ru", "en"};

const std::string ukrainian =
    "Добрий день, колеги. Сьогодні ми обговоримо бюджет на наступний квартал і плани щодо запуску нового "
    "продукту. Олена підготує звіт до п'ятниці, а Петро надішле договір клієнтові.";
const std::string russian =
    "Добрый день, коллеги. Сегодня мы обсудим бюджет на следующий квартал и планы по запуску нового продукта. "
    "Елена подготовит отчёт к пятнице, а Пётр отправит договор клиенту.";
const std::string english =
    "Good afternoon, everyone. Today we will discuss the budget for the next quarter and the plans for launching "
    "the new product. Olena will prepare the report by Friday, and Petro will send the contract to the client.";
const std::string polish =
    "Dzień dobry wszystkim. Dzisiaj omówimy budżet na następny kwartał oraz plany dotyczące wprowadzenia nowego "
    "produktu. Olena przygotuje raport do piątku.";
const std::string german =
    "Guten Tag zusammen. Heute besprechen wir das Budget für das nächste Quartal und die Pläne für die Einführung "
    "des neuen Produkts. Olena bereitet den Bericht bis Freitag vor.";
const std::string french =
    "Bonjour à tous. Aujourd'hui, nous allons discuter du budget du prochain trimestre et des projets de lancement "
    "du nouveau produit. Olena préparera le rapport d'ici vendredi.";
const std::string spanish =
    "Buenos días a todos. Hoy vamos a hablar del presupuesto para el próximo trimestre y de los planes para lanzar "
    "el nuevo producto. Olena preparará el informe para el viernes.";
// Belarusian is in neither list. It shares its script and many words with Ukrainian and Russian,
// which makes it the likeliest to be mistaken for one of them.
const std::string belarusian =
    "Добры дзень, калегі. Сёння мы абмяркуем бюджэт на наступны квартал і планы запуску новага прадукту.";

TEST(Cld2LanguageRecognizer, TellsTheLanguageOfAConversation) {
    const Cld2LanguageRecognizer recognizer;
    struct Case {
        const char* name;
        // A reference is enough, as the sample strings live as long as the program.
        const std::string& text;
        std::optional<std::string> language;
    };
    const std::vector<Case> cases = {
        {"Ukrainian", ukrainian, "uk"}, {"Russian", russian, "ru"}, {"English", english, "en"},
        {"Polish", polish, "pl"},       {"German", german, "de"},   {"French", french, "fr"},
        {"Spanish", spanish, "es"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recognizer.dominantLanguage(c.text, conversationLanguages), c.language) << c.name;
    }
}

TEST(Cld2LanguageRecognizer, AnswersOnlyAmongTheLanguagesAskedFor) {
    const Cld2LanguageRecognizer recognizer;
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> language;
    };
    // The short steps give the recognizer only a few words to go by. Digits, brackets and dashes
    // carry no language, so they give nothing, just like the empty text. The byte FF cannot occur
    // in UTF-8, and it must not cost the valid text around it its answer.
    const std::vector<Case> cases = {
        {"Ukrainian", ukrainian, "uk"},
        {"Russian", russian, "ru"},
        {"English", english, "en"},
        {"Polish is none of them", polish, std::nullopt},
        {"nor is Belarusian", belarusian, std::nullopt},
        {"a short next step", "Надіслати договір клієнту", "uk"},
        {"a short Russian step", "Отправить письмо клиенту", "ru"},
        {"Ukrainian with English terms",
         "Обговорили roadmap і Jira tickets на наступний sprint, Олена оновить backlog.", "uk"},
        {"the empty text", "", std::nullopt},
        {"no letters", "12 34 (03:44) — …", std::nullopt},
        {"a bad byte", "Надіслати договір \xff клієнту до п'ятниці", "uk"},
    };
    for (const Case& c : cases) EXPECT_EQ(recognizer.dominantLanguage(c.text, answerLanguages), c.language) << c.name;
    // With no language accepted there is no possible answer, however clear the text.
    EXPECT_EQ(recognizer.dominantLanguage(english, {}), std::nullopt);
}

}  // namespace
}  // namespace tovira
