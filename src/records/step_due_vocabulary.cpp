/*
 * Builds the word and phrase tables for due dates in three languages and hands out one shared,
 * read-only copy of them. build() fills the tables from string literals and passes the multi-word
 * expressions through phrases(), which cuts them into words. The tables hold views, not copies,
 * which works because string literals live as long as the program. Lookups compare exact bytes, so
 * each inflected form needs an entry of its own. Some words stand in several tables, so finding a
 * word in one table does not settle its role.
 */
#include "records/step_due_vocabulary.h"

#include <string_view>

namespace tovira {
namespace {

// A phrase is written as one text with single spaces between its words.
StepDueVocabulary::Phrases phrases(std::initializer_list<std::string_view> texts) {
    // The views in the result point into the characters of the texts passed in, so those must
    // outlive it; literals do.
    StepDueVocabulary::Phrases result;
    for (std::string_view text : texts) {
        std::vector<std::string_view> words;
        // "end of day" gives up "end", "of" and "day" in three passes. Two spaces in a row would
        // add an empty word, and an empty text gives a phrase without words.
        while (!text.empty()) {
            const std::size_t space = text.find(' ');
            words.push_back(text.substr(0, space));
            // The last word has no space after it. Without this check npos + 1 would wrap to 0,
            // substr would return the same text again and the loop would never end.
            text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        }
        result.push_back(std::move(words));
    }
    return result;
}

// Assigns every field of the vocabulary. A field left out would stay empty without any error, and
// its words would simply not be found.
StepDueVocabulary build() {
    StepDueVocabulary v;
    v.timePrepositions = {"о", "об", "at"};
    // The time prepositions plus "к", which is also a date preposition, as are "в" and "у" in the
    // weak list below.
    v.hourPrepositions = {"о", "об", "at", "к"};
    v.weakHourPrepositions = {"в", "у"};
    // "дня" is also a day unit, so in "2 дня" the word alone does not tell an afternoon hour from
    // a count of days.
    v.pmWords = {"pm", "вечора", "вечера", "дня"};
    v.amWords = {"am", "ранку", "утра"};
    // "oclock" is "o'clock" with its apostrophe dropped; the usual spelling would match no token.
    v.hourWords = {"годині", "година", "години", "годин", "час", "часа", "часов", "oclock"};
    v.minuteWords = {"хвилин", "минут", "minutes"};
    v.dayOfMonthWords = {"числа", "число", "числу"};
    v.datePrepositions = {"до", "на", "з",  "із",    "від",  "по",    "к",      "в",
                          "у",  "by", "on", "the", "until", "till", "before", "after"};
    v.nextWords = {"наступного", "наступної", "наступний",  "наступну",  "next",
                   "следующий",  "следующую", "следующего", "следующей"};
    v.thisWords = {"цього", "цієї", "цю", "цей", "this", "этот", "эту", "этого", "этой"};
    v.dayUnits = {"день", "дні", "днів", "дня", "дней", "day", "days"};
    // "недели" and "week" are also in nonDateUnits, so they can follow a count as well as an
    // ordinal.
    v.weekUnits = {"тиждень", "тижні", "тижнів", "неделю", "недели", "недель", "week", "weeks"};
    v.monthUnits = {"місяць", "місяці", "місяців", "месяц", "месяца", "месяцев", "month", "months"};
    // Ordinals that count something other than days: "до 3-го кварталу".
    v.nonDateUnits = {"кварталу", "квартала", "кварталі", "півріччя", "полугодия", "етапу",  "этапа",
                      "поверху",  "этажа",    "спринту",  "спринта",  "релізу",    "релиза", "версії",
                      "версии",   "пункту",   "пункта",   "розділу",  "раздела",   "тижня",  "недели",
                      "класу",    "класса",   "курсу",    "курса",    "рівня",     "уровня", "раунду",
                      "раунда",   "quarter",  "stage",    "phase",    "floor",     "sprint", "release",
                      "version",  "item",     "section",  "week",     "round",     "level"};

    // Numbered like the weekday that StepDue::label() reads from the calendar, where (weekday + 5)
    // % 7 gives the days since Monday: 2 becomes 0 and Sunday's 1 becomes 6. The map keeps one
    // entry per word, so a word must not be listed with two values.
    v.weekdayWords = {
        {"понеділок", 2}, {"понеділка", 2}, {"понеділку", 2}, {"понедельник", 2}, {"понедельника", 2},
        {"monday", 2},    {"вівторок", 3},  {"вівторка", 3},  {"вівторку", 3},    {"вторник", 3},
        {"вторника", 3},  {"tuesday", 3},   {"середа", 4},    {"середу", 4},      {"середи", 4},
        {"середі", 4},    {"среду", 4},     {"wednesday", 4}, {"четвер", 5},      {"четверга", 5},
        {"четвергу", 5},  {"четверг", 5},   {"thursday", 5},  {"пятниця", 6},     {"пятницю", 6},
        {"пятниці", 6},   {"пятница", 6},   {"пятницу", 6},   {"пятницы", 6},     {"friday", 6},
        {"субота", 7},    {"суботу", 7},    {"суботи", 7},    {"суботі", 7},      {"суббота", 7},
        {"субботу", 7},   {"субботы", 7},   {"saturday", 7},  {"неділя", 1},      {"неділю", 1},
        {"неділі", 1},    {"воскресенье", 1}, {"воскресенья", 1}, {"sunday", 1},
    };
    // "tonight" names the day only; it sets no clock time.
    v.relativeDayWords = {{"сьогодні", 0}, {"сегодня", 0},     {"today", 0},       {"tonight", 0},
                          {"завтра", 1},   {"tomorrow", 1},    {"післязавтра", 2}, {"послезавтра", 2}};
    // Genitive forms only: a due date is "до 15 березня", never "березень".
    v.monthWords = {
        {"січня", 1},     {"лютого", 2},   {"березня", 3},   {"квітня", 4},   {"травня", 5},    {"червня", 6},
        {"липня", 7},     {"серпня", 8},   {"вересня", 9},   {"жовтня", 10},  {"листопада", 11}, {"грудня", 12},
        {"января", 1},    {"февраля", 2},  {"марта", 3},     {"апреля", 4},   {"мая", 5},       {"июня", 6},
        {"июля", 7},      {"августа", 8},  {"сентября", 9},  {"октября", 10}, {"ноября", 11},   {"декабря", 12},
        {"january", 1},   {"february", 2}, {"march", 3},     {"april", 4},    {"may", 5},       {"june", 6},
        {"july", 7},      {"august", 8},   {"september", 9}, {"october", 10}, {"november", 11}, {"december", 12},
        {"jan", 1},       {"feb", 2},      {"mar", 3},       {"apr", 4},      {"jun", 6},       {"jul", 7},
        {"aug", 8},       {"sep", 9},      {"sept", 9},      {"oct", 10},     {"nov", 11},      {"dec", 12},
    };
    // Days 21 to 29 and 31 are a tens word followed by one of these.
    v.ordinalWords = {
        {"першого", 1},         {"другого", 2},          {"третього", 3},         {"четвертого", 4},
        {"пятого", 5},          {"шостого", 6},          {"сьомого", 7},          {"восьмого", 8},
        {"девятого", 9},        {"десятого", 10},        {"одинадцятого", 11},    {"дванадцятого", 12},
        {"тринадцятого", 13},   {"чотирнадцятого", 14},  {"пятнадцятого", 15},    {"шістнадцятого", 16},
        {"сімнадцятого", 17},   {"вісімнадцятого", 18},  {"девятнадцятого", 19},  {"двадцятого", 20},
        {"тридцятого", 30},     {"первого", 1},          {"второго", 2},          {"третьего", 3},
        {"шестого", 6},         {"седьмого", 7},         {"одиннадцатого", 11},   {"двенадцатого", 12},
        {"тринадцатого", 13},   {"четырнадцатого", 14},  {"пятнадцатого", 15},    {"шестнадцатого", 16},
        {"семнадцатого", 17},   {"восемнадцатого", 18},  {"девятнадцатого", 19},  {"двадцатого", 20},
        {"тридцатого", 30},     {"first", 1},            {"second", 2},           {"third", 3},
        {"fourth", 4},          {"fifth", 5},            {"sixth", 6},            {"seventh", 7},
        {"eighth", 8},          {"ninth", 9},            {"tenth", 10},           {"eleventh", 11},
        {"twelfth", 12},        {"thirteenth", 13},      {"fourteenth", 14},      {"fifteenth", 15},
        {"sixteenth", 16},      {"seventeenth", 17},     {"eighteenth", 18},      {"nineteenth", 19},
        {"twentieth", 20},      {"thirtieth", 30},
    };
    // Kept apart from the ordinals because these forms are not a day by themselves: "двадцять"
    // with "першого" makes 20 + 1 = 21, while day 20 alone is "двадцятого" in ordinalWords.
    v.tensWords = {{"двадцять", 20}, {"тридцять", 30}, {"двадцать", 20},
                   {"тридцать", 30}, {"twenty", 20},   {"thirty", 30}};
    // No word for nine in any of the three languages, and none above ten.
    v.cardinalWords = {
        {"один", 1}, {"одну", 1},   {"одна", 1},   {"два", 2},   {"дві", 2},     {"две", 2},    {"три", 3},
        {"чотири", 4}, {"четыре", 4}, {"пять", 5},  {"шість", 6}, {"шесть", 6},   {"сім", 7},    {"семь", 7},
        {"вісім", 8}, {"восемь", 8}, {"десять", 10}, {"one", 1},  {"two", 2},     {"three", 3},  {"four", 4},
        {"five", 5}, {"six", 6},    {"seven", 7},  {"eight", 8}, {"ten", 10},    {"a", 1},      {"an", 1},
    };

    // No phrase in this list is the beginning of another, so at a given word at most one can
    // match, whichever is tried first. "eod" becomes a phrase of one word.
    v.endOfDayPhrases = phrases(
        {"до кінця дня", "до кінця робочого дня", "до конца дня", "end of the day", "end of day", "eod"});
    v.endOfWeekPhrases = phrases({"до кінця тижня", "до конца недели", "end of the week", "end of week"});
    v.endOfMonthPhrases = phrases({"до кінця місяця", "до конца месяца", "end of the month", "end of month"});
    v.nextDayPhrases =
        phrases({"наступного дня", "наступний день", "следующего дня", "следующий день", "the next day"});
    // These carry case forms that the single-word lists lack, such as "наступному" and "неделе",
    // so removing a phrase can lose a wording that nextWords and weekUnits do not cover.
    v.nextWeekPhrases =
        phrases({"наступного тижня", "наступному тижні", "next week", "следующей неделе", "следующую неделю"});
    v.thisWeekPhrases = phrases({"цього тижня", "цьому тижні", "this week", "этой неделе", "эту неделю"});
    return v;
}

}  // namespace

const StepDueVocabulary& StepDueVocabulary::shared() {
    // Built on the first call. The language lets one thread run the initialization while others
    // arriving meanwhile wait, so no caller sees a half-filled table, and the returned reference
    // stays valid until the program exits.
    static const StepDueVocabulary vocabulary = build();
    return vocabulary;
}

}  // namespace tovira
