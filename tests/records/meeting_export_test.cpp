/*
 * Checks how a meeting is turned into plain text or Markdown for export, and when that is refused.
 * The fixture holds one small meeting; most tests change it, build it in both forms and compare
 * the entire text, with header() supplying the blocks that the kinds share. Revision numbers and
 * stored source text tie the summary, the readable text and the translation to the transcript, and
 * a mismatch leads to a note or a refusal. The tests at the end cover Markdown escaping and the
 * lookup of interface texts without the fixture.
 */
#include "records/meeting_export.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/localized.h"
#include "base/log.h"
#include "models/local_ai_error.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

using Kind = MeetingExport::Kind;

// The id is random, so an expected text can't depend on it. A point without sources is exported
// without a source list.
SummaryPoint point(std::string text, std::vector<std::int64_t> sources = {}) {
    return SummaryPoint{.id = Uuid::random(), .text = std::move(text), .sourceSegmentIDs = std::move(sources)};
}

// A meeting with a title, a date, a length and two segments, but no summary, readable text or
// translation. Tests add what they need, and gtest builds a new fixture for every test, so changes
// to `meeting` don't leak from one test to another.
class MeetingExportTest : public ::testing::Test {
protected:
    MeetingExportTest() {
        meeting.title = "Бюджет";
        meeting.createdAt = *Iso8601::parse("2026-03-11T12:05:09Z");
        // Just over an hour, so that the date line has an hours part: 3600 + 2 * 60 + 5 seconds is
        // 1:02:05.
        meeting.duration = 3725;
        // Revision 2 leaves room for a summary that is behind the text (1) and one that is ahead
        // of it (3).
        meeting.textRevision = 2;
        // The ids differ from the positions, so code that took a source id for an index would fail
        // these tests. The starts of 12 and 65 seconds appear as 0:12 and 1:05.
        meeting.segments = {
            {.id = 3, .start = 12, .end = 20, .text = "Почнемо з бюджету", .speaker = "me"},
            {.id = 7, .start = 65, .end = 70, .text = "Двісті тисяч", .speaker = "others"},
        };
    }

    // `markdown` picks the form of the output. `formatted` asks for the readable text in place of
    // the segments.
    std::string build(Kind kind, bool markdown, bool formatted = false) const {
        return MeetingExport::build(meeting, kind, markdown, formatted, kyiv);
    }

    // An empty summary that counts as current, since it copies the meeting's revision at the time
    // of the call. A test that wants a stale one changes textRevision afterwards.
    MeetingSummary summary() const {
        return MeetingSummary{.textRevision = meeting.textRevision, .modelID = "gemma-4-e2b-4bit"};
    }

    // The interface in Ukrainian whatever the environment of the test says.
    const Localized ukrainian;
    // Has to stay below `ukrainian`: members are initialized in the order they are declared, and
    // this one is built from it.
    Localized::Override strings{ukrainian};
    const Calendar kyiv{"uk_UA", "Europe/Kyiv"};
    Meeting meeting;
};

// The fixture's date line. CLDR writes a narrow no-break space before the
// Ukrainian year mark "р.".
const std::string dateLine = "11 березня 2026\u202Fр. о 14:05 · 1:02:05";

// The fixture's three header blocks in either form.
std::string header(const std::string& label, bool markdown) {
    // Only the title differs between the forms. The label gets no heading mark in Markdown either.
    return (markdown ? "# Бюджет\n\n" : "Бюджет\n\n") + dateLine + "\n\n" + label;
}

TEST_F(MeetingExportTest, TheDateLineFollowsTheCalendar) {
    struct Case {
        std::string locale;
        std::string zone;
        std::string createdAt;
        double duration;
        std::string expected;
    };
    // Fractions of a second are cut, not rounded, so 59.9 gives 0:59. Below an hour the hours part
    // is left out.
    const std::vector<Case> cases = {
        {"uk_UA", "Europe/Kyiv", "2026-03-11T12:05:09Z", 3725, "11 березня 2026\u202Fр. о 14:05 · 1:02:05"},
        {"uk_UA", "UTC", "2026-03-11T12:05:09Z", 59.9, "11 березня 2026\u202Fр. о 12:05 · 0:59"},
        // Kyiv moves its clocks from 03:00 to 04:00 on 29 March 2026.
        {"uk_UA", "Europe/Kyiv", "2026-03-29T00:30:00Z", 0, "29 березня 2026\u202Fр. о 02:30 · 0:00"},
        {"uk_UA", "Europe/Kyiv", "2026-03-29T01:30:00Z", 0, "29 березня 2026\u202Fр. о 04:30 · 0:00"},
        // The day is Kyiv's, not UTC's.
        {"uk_UA", "Europe/Kyiv", "2026-12-31T22:30:00Z", 90, "1 січня 2027\u202Fр. о 00:30 · 1:30"},
        // A twelve-hour locale gets its abbreviated day period after a narrow
        // no-break space, as CLDR writes it.
        {"en_US", "Europe/Kyiv", "2026-03-11T12:05:09Z", 65, "March 11, 2026 at 2:05\u202FPM · 1:05"},
        {"en_GB", "Europe/Kyiv", "2026-03-11T12:05:09Z", 65, "11 March 2026 at 14:05 · 1:05"},
    };
    for (const Case& c : cases) {
        meeting.createdAt = *Iso8601::parse(c.createdAt);
        meeting.duration = c.duration;
        const std::string text = MeetingExport::build(meeting, Kind::text, false, false, Calendar(c.locale, c.zone));
        // Cuts the text before the label, which leaves the title and the date line. Were the label
        // not found, the whole text would be compared and the case would fail.
        EXPECT_EQ(text.substr(0, text.find("\n\nТекст")), "Бюджет\n\n" + c.expected) << c.locale << " " << c.createdAt;
    }
}

TEST_F(MeetingExportTest, TheTitleIsOneEscapedHeadingInMarkdownAndUnchangedInPlainText) {
    struct Case {
        std::string title;
        std::string markdown;
        std::string plain;
    };
    // A Markdown heading ends at the line break, so a break in the title becomes a space. Leading
    // spaces are dropped and special characters escaped, while plain text keeps the title as it
    // is. An empty title still leaves its heading mark.
    const std::vector<Case> cases = {
        {"Перший\nдругий", "# Перший другий", "Перший\nдругий"},
        {"  #3 *план* [чернетка]", "# \\#3 \\*план\\* \\[чернетка\\]", "  #3 *план* [чернетка]"},
        {"1. Вступ", "# 1\\. Вступ", "1. Вступ"},
        {"", "# ", ""},
    };
    for (const Case& c : cases) {
        meeting.title = c.title;
        // The two extra characters take in the blank line after the title, so a title line with
        // something left over at its end can't pass as a match.
        EXPECT_EQ(build(Kind::text, true).substr(0, c.markdown.size() + 2), c.markdown + "\n\n") << c.title;
        EXPECT_EQ(build(Kind::text, false).substr(0, c.plain.size() + 2), c.plain + "\n\n") << c.title;
    }
}

TEST_F(MeetingExportTest, TheConversationIsOneBlockPerEffectiveSegmentWithoutSpeakers) {
    // The start of 3725.9 seconds is cut to 1:02:05. The text has two lines, to show that escaping
    // looks at the start of each.
    meeting.segments.push_back({.id = 9, .start = 3725.9, .end = 3730, .text = "*так*\n  - ні", .speaker = "me"});
    // Overrides are keyed by the segment id written as text. The new words replace those of
    // segment 7, which keeps its time of 1:05.
    meeting.segmentOverrides = {{"7", "Двісті_тисяч"}};
    EXPECT_EQ(build(Kind::text, false),
              header("Текст", false) +
                  "\n\n[0:12]\nПочнемо з бюджету\n\n[1:05]\nДвісті_тисяч\n\n[1:02:05]\n*так*\n  - ні\n");
    // In Markdown the second line loses its indent and its dash is escaped, so it can't turn into
    // a list item.
    EXPECT_EQ(build(Kind::text, true),
              header("Текст", true) +
                  "\n\n[0:12]\nПочнемо з бюджету\n\n[1:05]\nДвісті\\_тисяч\n\n[1:02:05]\n\\*так\\*\n\\- ні\n");
}

TEST_F(MeetingExportTest, TheFormattedConversationIsTheCurrentReadableTextUnderItsNote) {
    meeting.readableText = "Почнемо з бюджету.\n\n*Двісті* тисяч.";
    // The readable text is exported only while its revision equals that of the transcript.
    meeting.readableTextRevision = meeting.textRevision;
    const std::string note = "Форматована версія. Слова збережено; змінено поділ на абзаци.";
    EXPECT_EQ(build(Kind::text, false, true),
              header("Текст", false) + "\n\n" + note + "\n\nПочнемо з бюджету.\n\n*Двісті* тисяч.\n");
    // The note stands between the label and the text. Escaping leaves the blank line between the
    // paragraphs alone.
    EXPECT_EQ(build(Kind::text, true, true),
              header("Текст", true) + "\n\n" + note + "\n\nПочнемо з бюджету.\n\n\\*Двісті\\* тисяч.\n");
}

TEST_F(MeetingExportTest, WhatIsMissingIsNotAvailable) {
    struct Case {
        std::string name;
        std::function<void(Meeting&)> change;
        Kind kind;
        bool formatted;
    };
    // Rows that call this first start from a readable text that could be exported, so the change
    // they make next is what causes the refusal.
    const auto currentReadableText = [](Meeting& m) {
        m.readableText = "Текст.";
        m.readableTextRevision = m.textRevision;
    };
    const std::vector<Case> cases = {
        {"audio", [](Meeting&) {}, Kind::audio, false},
        {"audio even with everything", [&](Meeting& m) {
             // Audio has no text form, so it is refused whatever else the meeting holds.
             currentReadableText(m);
             m.summary = summary();
         }, Kind::audio, true},
        {"no segments", [](Meeting& m) { m.segments.clear(); }, Kind::text, false},
        {"no segments though the readable text is current", [&](Meeting& m) {
             // Without segments there is no text export, not even of a readable text whose
             // revision matches.
             currentReadableText(m);
             m.segments.clear();
         }, Kind::text, true},
        {"no readable text", [](Meeting&) {}, Kind::text, true},
        {"readable text behind", [&](Meeting& m) {
             currentReadableText(m);
             m.readableTextRevision = m.textRevision - 1;
         }, Kind::text, true},
        {"readable text of no revision", [&](Meeting& m) {
             currentReadableText(m);
             // A missing revision is treated like a wrong one: the text can't be shown to be
             // current.
             m.readableTextRevision.reset();
         }, Kind::text, true},
        {"empty readable text", [&](Meeting& m) {
             currentReadableText(m);
             m.readableText = "";
         }, Kind::text, true},
        {"no summary", [](Meeting&) {}, Kind::summary, false},
        {"no translation", [](Meeting&) {}, Kind::translation, false},
        {"empty translation", [](Meeting& m) {
             // The translation exists and names its languages, but its text is empty, which counts
             // as nothing to export.
             m.translation = MeetingTranslation{.sourceKind = "text", .sourceLanguage = "uk", .targetLanguage = "en"};
         }, Kind::translation, false},
    };
    for (const Case& c : cases) {
        // Works on a copy, so that the change of one row doesn't reach the next.
        Meeting changed = meeting;
        c.change(changed);
        for (bool markdown : {false, true}) {
            try {
                MeetingExport::build(changed, c.kind, markdown, c.formatted, kyiv);
                // Reached only when build returned a text instead of throwing.
                ADD_FAILURE() << c.name << " was exported";
            } catch (const MeetingExport::ExportError& error) {
                EXPECT_EQ(error.kind(), MeetingExport::ExportError::Case::notAvailable) << c.name;
                EXPECT_EQ(error.description(), "Цей матеріал поки недоступний для експорту.");
            }
        }
    }
}

TEST_F(MeetingExportTest, ACurrentSummaryNamesTheTimesOfItsSources) {
    MeetingSummary s = summary();
    // The overview is a fallback: it is written only when overviewPoints holds no value.
    s.overview = "Не пишеться, бо є список головного";
    // Times follow the order of the ids, not of the conversation, so 7 and 3 give "1:05, 0:12". No
    // segment has the id 99, so it is passed over.
    s.overviewPoints = std::vector{point("Бюджет *200* тисяч", {7, 3, 99}), point("Без джерел")};
    // With its only source unknown, the point gets no brackets at all rather than an empty pair.
    s.decisions = {point("Запуск у квітні", {99})};
    // The line break inside a point is kept. Plain text also keeps the indent, while Markdown
    // drops it and escapes the dash so that no nested list appears.
    s.actions = {point("Надіслати план\n  - з бюджетом", {3})};
    s.questions = {point("Хто веде?", {12})};
    meeting.summary = s;
    meeting.segments.push_back({.id = 12, .start = 3725, .end = 3730, .text = "Хто?"});
    // Only the first segment of an id counts, and times come from the stored
    // segments whatever the user edited.
    meeting.segments.push_back({.id = 7, .start = 200, .end = 210, .text = "Повтор"});
    meeting.segmentOverrides = {{"7", "Змінено"}};

    EXPECT_EQ(build(Kind::summary, false),
              header("Підсумок", false) +
                  "\n\n"
                  "Головне\n• Бюджет *200* тисяч [Джерела: 1:05, 0:12]\n• Без джерел\n\n"
                  "Рішення\n• Запуск у квітні\n\n"
                  "Наступні кроки\n• Надіслати план\n  - з бюджетом [Джерела: 0:12]\n\n"
                  "Відкриті питання\n• Хто веде? [Джерела: 1:02:05]\n");
    // Sections get a heading mark and points a dash here, where plain text has a bare heading and
    // a bullet.
    EXPECT_EQ(build(Kind::summary, true),
              header("Підсумок", true) +
                  "\n\n"
                  "## Головне\n- Бюджет \\*200\\* тисяч [Джерела: 1:05, 0:12]\n- Без джерел\n\n"
                  "## Рішення\n- Запуск у квітні\n\n"
                  "## Наступні кроки\n- Надіслати план\n\\- з бюджетом [Джерела: 0:12]\n\n"
                  "## Відкриті питання\n- Хто веде? [Джерела: 1:02:05]\n");
}

TEST_F(MeetingExportTest, SummarySectionsAndTheirNote) {
    struct Case {
        std::string name;
        std::function<void(MeetingSummary&)> change;
        std::string plain;     // after the header
        std::string markdown;  // after the header
    };
    const std::vector<Case> cases = {
        {"overview without a list of main points", [](MeetingSummary& s) {
             // The overview stands without a heading of its own, and in Markdown its second
             // paragraph is escaped so that it doesn't become one.
             s.overview = "Перше\n\n# Друге";
             s.questions = {point("Коли?", {3})};
         },
         "Перше\n\n# Друге\n\nВідкриті питання\n• Коли? [Джерела: 0:12]\n",
         "Перше\n\n\\# Друге\n\n## Відкриті питання\n- Коли? [Джерела: 0:12]\n"},
        {"an empty list of main points hides the overview", [](MeetingSummary& s) {
             s.overview = "Не пишеться";
             // A list that is present but empty differs from no list: it still hides the overview,
             // and it writes no heading either.
             s.overviewPoints = std::vector<SummaryPoint>{};
             s.decisions = {point("Так")};
         },
         "Рішення\n• Так\n", "## Рішення\n- Так\n"},
        {"nothing at all", [](MeetingSummary&) {}, "", ""},
        {"behind the text: the note and no sources", [](MeetingSummary& s) {
             // Revision 1 against the meeting's 2. The note comes first, and the point loses its
             // times although segments 3 and 7 both exist.
             s.textRevision = 1;
             s.overview = "Головне";
             s.actions = {point("Зробити", {3, 7})};
         },
         "Підсумок потребує оновлення після зміни тексту.\n\nГоловне\n\nНаступні кроки\n• Зробити\n",
         "Підсумок потребує оновлення після зміни тексту.\n\nГоловне\n\n## Наступні кроки\n- Зробити\n"},
        {"ahead of the text is not current either", [](MeetingSummary& s) {
             // The revisions have to be equal, so a higher number is as stale as a lower one.
             s.textRevision = 3;
             s.decisions = {point("Так", {3})};
         },
         "Підсумок потребує оновлення після зміни тексту.\n\nРішення\n• Так\n",
         "Підсумок потребує оновлення після зміни тексту.\n\n## Рішення\n- Так\n"},
    };
    for (const Case& c : cases) {
        MeetingSummary s = summary();
        c.change(s);
        meeting.summary = s;
        // A summary with nothing in it ends right after the label with one line break, with no
        // blank line before a body that isn't there.
        const auto after = [](const std::string& body) { return body.empty() ? "\n" : "\n\n" + body; };
        EXPECT_EQ(build(Kind::summary, false), header("Підсумок", false) + after(c.plain)) << c.name;
        EXPECT_EQ(build(Kind::summary, true), header("Підсумок", true) + after(c.markdown)) << c.name;
    }
}

TEST_F(MeetingExportTest, TheTranslationShowsItsLanguagesAndWhetherItIsStale) {
    // Current for now: both the revision and the source text match the meeting.
    meeting.translation = MeetingTranslation{
        .sourceKind = "text",
        .sourceLanguage = "uk",
        .targetLanguage = "en",
        .text = "Let's start with the budget.\n\n*Two hundred* thousand",
        .textRevision = meeting.textRevision,
        .sourceText = meeting.transcriptText(),
    };
    EXPECT_EQ(build(Kind::translation, false),
              header("Переклад", false) +
                  "\n\nuk → en\n\nLet's start with the budget.\n\n*Two hundred* thousand\n");
    EXPECT_EQ(build(Kind::translation, true),
              header("Переклад", true) +
                  "\n\nuk → en\n\nLet's start with the budget.\n\n\\*Two hundred\\* thousand\n");

    // An override changes the transcript text but not textRevision, so only the comparison with
    // the stored source text can notice it. The stale translation is still exported, with a note
    // above it.
    meeting.segmentOverrides = {{"3", "Почнімо з бюджету"}};
    EXPECT_EQ(build(Kind::translation, false),
              header("Переклад", false) +
                  "\n\nuk → en\n\nПереклад потребує оновлення після зміни джерела.\n\n"
                  "Let's start with the budget.\n\n*Two hundred* thousand\n");
}

TEST_F(MeetingExportTest, ATranslationIsStaleOnceItsSourceMovesOn) {
    struct Case {
        std::string name;
        std::function<void(Meeting&)> change;
        bool stale;
    };
    // Records the transcript as it is at the moment of the call, so a row has to call this before
    // it makes its change.
    const auto fromText = [](Meeting& m) {
        m.translation = MeetingTranslation{.sourceKind = "text", .text = "Hi", .textRevision = m.textRevision,
                                           .sourceText = m.transcriptText()};
    };
    const auto fromSummary = [this](Meeting& m) {
        MeetingSummary s = summary();
        s.overview = "Головне";
        s.decisions = {point("Так")};
        // The summary has to be in the meeting before the source text is taken from it, because
        // translationSourceText throws when there is none.
        m.summary = s;
        m.translation = MeetingTranslation{.sourceKind = "summary", .text = "Main", .textRevision = m.textRevision,
                                           .sourceText = translationSourceText(m, "summary")};
    };
    const std::vector<Case> cases = {
        {"no translation", [](Meeting&) {}, false},
        {"the current transcript text", fromText, false},
        {"an edited segment", [&](Meeting& m) {
             // The revision still matches here; the words of segment 7 don't.
             fromText(m);
             m.segmentOverrides = {{"7", "Триста тисяч"}};
         }, true},
        {"another text revision", [&](Meeting& m) {
             fromText(m);
             // The reverse of the row above: the source text still matches, but the revision is
             // one behind.
             m.translation->textRevision = m.textRevision - 1;
         }, true},
        {"no source text", [&](Meeting& m) {
             fromText(m);
             m.translation->sourceText.reset();
         }, true},
        {"the same source in another Unicode spelling", [&](Meeting& m) {
             // An "e" followed by a combining accent and the single letter "é" differ in bytes but
             // are the same text in Unicode, so a plain comparison of bytes would wrongly report a
             // change.
             m.segments = {{.id = 1, .text = "cafe\u0301"}};
             fromText(m);
             m.segments = {{.id = 1, .text = "caf\u00e9"}};
         }, false},
        {"the current summary", fromSummary, false},
        {"the summary's own revision differs", [&](Meeting& m) {
             fromSummary(m);
             // The summary's words and the translation's own revision still match, so only a check
             // of the summary's revision can tell.
             m.summary->textRevision = m.textRevision + 1;
         }, true},
        {"a changed summary point", [&](Meeting& m) {
             fromSummary(m);
             // Here both revisions match and only the words have moved on.
             m.summary->decisions[0].text = "Ні";
         }, true},
        {"the summary is gone", [&](Meeting& m) {
             fromSummary(m);
             // The answer is "stale", not an exception, although translationSourceText throws for
             // a meeting without a summary. The unknown kind below is handled the same way.
             m.summary.reset();
         }, true},
        {"an unknown source kind", [&](Meeting& m) {
             fromText(m);
             m.translation->sourceKind = "audio";
         }, true},
    };
    for (const Case& c : cases) {
        Meeting changed = meeting;
        c.change(changed);
        EXPECT_EQ(MeetingExport::translationIsStale(changed), c.stale) << c.name;
    }
}

TEST_F(MeetingExportTest, TranslationSourceTexts) {
    meeting.segmentOverrides = {{"7", "Триста тисяч"}};
    // The transcript is joined by blank lines, with the user's override in place of the stored
    // words and without times.
    EXPECT_EQ(translationSourceText(meeting, "text"), "Почнемо з бюджету\n\nТриста тисяч");

    MeetingSummary s = summary();
    // Main points are not part of the source text. Only the overview is, as the second expected
    // text shows.
    s.overviewPoints = std::vector{point("Не входить")};
    s.decisions = {point("Запуск у квітні"), point("Бюджет 200")};
    s.questions = {point("Хто веде?")};
    meeting.summary = s;
    // Sections without points leave no heading behind. The questions are headed "Питання" here,
    // while the export uses "Відкриті питання".
    EXPECT_EQ(translationSourceText(meeting, "summary"), "Рішення\nЗапуск у квітні\nБюджет 200\n\nПитання\nХто веде?");
    meeting.summary->overview = "Головне";
    meeting.summary->actions = {point("Надіслати план")};
    EXPECT_EQ(translationSourceText(meeting, "summary"),
              "Головне\n\nРішення\nЗапуск у квітні\nБюджет 200\n\nНаступні кроки\nНадіслати план\n\nПитання\nХто веде?");

    meeting.summary = summary();
    // A summary that exists but is empty gives an empty text; only a missing one is an error.
    EXPECT_EQ(translationSourceText(meeting, "summary"), "");

    // The kind has to match exactly, including the case of its letters.
    for (const char* kind : {"audio", "Text", ""}) {
        EXPECT_THROW(translationSourceText(meeting, kind), LocalAIError) << kind;
    }
    meeting.summary.reset();
    // The kind of the error matters here, so it is caught rather than checked by type alone.
    try {
        translationSourceText(meeting, "summary");
        ADD_FAILURE() << "a summary source without a summary";
    } catch (const LocalAIError& error) {
        EXPECT_EQ(error.kind(), LocalAIError::Case::invalidSummary);
    }
}

TEST(MarkdownEscaping, Lines) {
    struct Case {
        std::string line;
        std::string expected;
    };
    // Some characters are escaped wherever they stand, such as * and _. Others, such as # and -,
    // matter only at the start of a line, and there only the first is escaped: "===" gives one
    // backslash. Digits at the start get theirs before a dot or a closing bracket, so "12) "
    // changes and "12" doesn't; only ASCII digits count. Leading blanks are dropped, trailing ones
    // kept.
    const std::vector<Case> cases = {
        {"Звичайний рядок", "Звичайний рядок"},
        {"\\ ` * _ [ ] < | ~ $", "\\\\ \\` \\* \\_ \\[ \\] \\< \\| \\~ \\$"},
        {"a\\b", "a\\\\b"},
        {"> & ! ( ) { } # + - = . ,", "\\> & ! ( ) { } # + - = . ,"},
        {"*жирний*", "\\*жирний\\*"},
        {"# Заголовок", "\\# Заголовок"},
        {"   # Заголовок", "\\# Заголовок"},
        {"\t \t> цитата", "\\> цитата"},
        {"- пункт", "\\- пункт"},
        {"+ пункт", "\\+ пункт"},
        {"===", "\\==="},
        {"--", "\\--"},
        {"1. Перше", "1\\. Перше"},
        {"3.5 години", "3\\.5 години"},
        {"12) дванадцяте", "12\\) дванадцяте"},
        {"  2026.", "2026\\."},
        {"12", "12"},
        {"1,5", "1,5"},
        {"v1. не номер", "v1. не номер"},
        {". без цифр", ". без цифр"},
        {") без цифр", ") без цифр"},
        {"١. не ASCII", "١. не ASCII"},
        {"   ", ""},
        {"\t", ""},
        {"", ""},
        {"кінець  ", "кінець  "},
        {"а # не на початку", "а # не на початку"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapeMarkdownLine(c.line), c.expected) << c.line;
    }
}

TEST(MarkdownEscaping, EveryLineOnItsOwnWithEmptyLinesKept) {
    // The start of a line is looked for after every break, so both "#" and "1." are escaped. The
    // break at the end stays as well.
    EXPECT_EQ(MeetingExport::escapeMarkdown("Перше\n\n  # Друге\n1. третє\n"), "Перше\n\n\\# Друге\n1\\. третє\n");
    EXPECT_EQ(MeetingExport::escapeMarkdown("\n\n"), "\n\n");
    EXPECT_EQ(MeetingExport::escapeMarkdown(""), "");
}

TEST(MeetingExportTexts, AreLookedUpInTheInterfaceLanguage) {
    testing::TempDir folder;
    // The Ukrainian texts are the keys. "Джерела: %@" holds the place for the whole list of times,
    // so the word and its colon are translated together.
    folder.write("en.json", R"({
        "Підсумок": "Summary", "Текст": "Text", "Аудіо": "Audio", "Переклад": "Translation",
        "Головне": "Main points", "Рішення": "Decisions", "Наступні кроки": "Next steps",
        "Відкриті питання": "Open questions", "Джерела: %@": "Sources: %@",
        "Підсумок потребує оновлення після зміни тексту.": "The summary needs updating.",
        "Цей матеріал поки недоступний для експорту.": "Not available for export yet."
    })");
    const Localized english(folder.path(), "en", Logger(std::make_shared<CapturingLogSink>(), "test"));
    const Localized::Override strings(english);

    EXPECT_EQ(MeetingExport::kindLabel(Kind::audio), "Audio");
    EXPECT_EQ(MeetingExport::kindLabel(Kind::text), "Text");
    EXPECT_EQ(MeetingExport::kindLabel(Kind::summary), "Summary");
    EXPECT_EQ(MeetingExport::kindLabel(Kind::translation), "Translation");
    EXPECT_EQ(MeetingExport::ExportError::notAvailable().description(), "Not available for export yet.");

    Meeting meeting;
    meeting.title = "Budget";
    meeting.createdAt = *Iso8601::parse("2026-03-11T12:05:09Z");
    meeting.textRevision = 1;
    meeting.segments = {{.id = 1, .start = 5, .end = 6, .text = "Hello"}};
    meeting.summary = MeetingSummary{.decisions = {point("Ship", {1})}, .textRevision = 1};
    // No duration is set on this meeting, and the date line shows 0:00. The interface language and
    // the calendar's locale are separate: the labels come from en.json, the date from en_GB.
    EXPECT_EQ(MeetingExport::build(meeting, Kind::summary, true, false, Calendar("en_GB", "Europe/Kyiv")),
              "# Budget\n\n11 March 2026 at 14:05 · 0:00\n\nSummary\n\n## Decisions\n- Ship [Sources: 0:05]\n");
    // One behind the meeting's revision 1, so the translated note appears and the point loses its
    // source time.
    meeting.summary->textRevision = 0;
    EXPECT_EQ(MeetingExport::build(meeting, Kind::summary, false, false, Calendar("en_GB", "Europe/Kyiv")),
              "Budget\n\n11 March 2026 at 14:05 · 0:00\n\nSummary\n\nThe summary needs updating.\n\nDecisions\n• Ship\n");
    // A translation's source text is what it was made from, whatever the
    // interface language is now.
    EXPECT_EQ(translationSourceText(meeting, "summary"), "Рішення\nShip");
}

}  // namespace
}  // namespace tovira
