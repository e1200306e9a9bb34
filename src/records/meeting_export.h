#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "base/calendar.h"
#include "records/app_locale.h"
#include "records/meeting.h"

namespace tovira {

// A meeting as a self-contained text of one kind, plain or Markdown: a header
// (title; date and length; kind) and the kind's blocks, each separated by a
// blank line, the whole ended by one line feed. Everything is read from the
// record as it stands; nothing is stored or cached.
class MeetingExport {
public:
    MeetingExport() = delete;

    enum class Kind {
        audio,        // never exportable as text
        text,         // the conversation, or its formatted readable version
        summary,
        translation,  // the stored translation
    };

    // The export of a kind whose material the meeting does not have (yet).
    class ExportError : public std::exception {
    public:
        enum class Case { notAvailable };

        static ExportError notAvailable() { return ExportError(Case::notAvailable); }

        Case kind() const { return case_; }
        // The message for the user, localized.
        std::string description() const;
        // The description as it read when the error was made.
        const char* what() const noexcept override { return what_.c_str(); }

    private:
        explicit ExportError(Case kind);

        Case case_;
        std::string what_;
    };

    // The export text of `kind`. `formatted` matters only for Kind::text: it
    // asks for the readable version, which counts only while it was made from
    // the meeting's current text revision. The date line follows `calendar`'s
    // locale and time zone (the user's, through appCalendar(), in the
    // application). Throws ExportError::notAvailable for audio, for a text
    // export without segments (or, formatted, without a current readable
    // text), for a summary export without a summary and for a translation
    // export without translation text. A stale summary or translation is
    // exported with a note saying so.
    static std::string build(const Meeting& meeting, Kind kind, bool markdown, bool formatted,
                             const Calendar& calendar = appCalendar());

    // "Аудіо", "Текст", "Підсумок", "Переклад", localized.
    static std::string kindLabel(Kind kind);

    // escapeMarkdownLine applied to every line of `text`; empty lines stay.
    static std::string escapeMarkdown(std::string_view text);

    // Whether the stored translation no longer matches the text it was made
    // from. A source text that cannot be built counts as stale; never throws.
    // False without a translation.
    static bool translationIsStale(const Meeting& meeting);
};

// One line made safe to paste into Markdown: leading spaces and tabs are
// dropped; each of \ ` * _ [ ] < | ~ $ gets a backslash in front; a line that
// then begins with # > - + = gets one more in front, and one that begins with
// digits and "." or ")" gets one before that mark, so it is not read as a
// heading, quote, list item or rule. Trailing spaces stay.
std::string escapeMarkdownLine(std::string_view line);

// The text a translation of `sourceKind` was made from: for "text" the
// meeting's transcript text; for "summary" the overview and the titled point
// lists of decisions, next steps and questions, without bullets. Throws
// LocalAIError::invalidSummary for "summary" without a summary and for any
// other source kind.
std::string translationSourceText(const Meeting& meeting, std::string_view sourceKind);

}  // namespace tovira
