/*
 * Builds the export text of a meeting, plain or Markdown, and decides whether a stored translation
 * still fits its source. The function for the chosen kind makes the content blocks or throws when
 * the material is missing; build then puts the header before them and joins the whole. Titles and
 * longer texts from the record pass through escapeMarkdown in Markdown mode, while marks the
 * export adds itself go on after the escaping. What is out of date is found by comparing the
 * textRevision kept with a derived text to the meeting's own.
 */
#include "records/meeting_export.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "base/localized.h"
#include "models/local_ai_error.h"
#include "records/text_equality.h"
#include "records/time_text.h"

namespace tovira {
namespace {

// Day, full month, year, and the hour in the locale's own cycle with its
// minute: the locale decides the order and the separators.
constexpr std::string_view dateLineSkeleton = "yMMMMdjm";

// The separator goes between pieces only: no pieces give an empty text, and a single piece comes
// back unchanged.
std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) text += separator;
        text += pieces[i];
    }
    return text;
}

std::string finished(const std::vector<std::string>& blocks) { return joined(blocks, "\n\n") + "\n"; }

std::vector<std::string> header(const Meeting& meeting, MeetingExport::Kind kind, bool markdown,
                                const Calendar& calendar) {
    std::string title = meeting.title;
    if (markdown) {
        // A heading is one line.
        std::replace(title.begin(), title.end(), '\n', ' ');
        // The heading mark goes on after the escaping; put on before, it would get a backslash
        // itself and no longer make a heading.
        title = "# " + MeetingExport::escapeMarkdown(title);
    }
    return {
        title,
        calendar.format(meeting.createdAt, dateLineSkeleton) + " · " + timeText(meeting.duration),
        MeetingExport::kindLabel(kind),
    };
}

std::vector<std::string> textBlocks(const Meeting& meeting, bool markdown, bool formatted) {
    const std::vector<TranscriptSegment> segments = meeting.effectiveSegments();
    // A readable text is only offered for a conversation that exists.
    if (segments.empty()) throw MeetingExport::ExportError::notAvailable();
    const auto escaped = [markdown](const std::string& text) {
        return markdown ? MeetingExport::escapeMarkdown(text) : text;
    };
    if (formatted) {
        // An absent readableTextRevision equals no number, so a readable text stored without one
        // is refused. With textRevision 3 only a stored 3 passes.
        const bool current = meeting.readableTextRevision == meeting.textRevision;
        if (!current || !meeting.readableText || meeting.readableText->empty()) {
            throw MeetingExport::ExportError::notAvailable();
        }
        return {localized("Форматована версія. Слова збережено; змінено поділ на абзаци."),
                escaped(*meeting.readableText)};
    }
    std::vector<std::string> blocks;
    for (const TranscriptSegment& segment : segments) {
        // The time stamp stays outside the escaping, so its brackets are bare while brackets
        // inside the segment's text get a backslash.
        blocks.push_back("[" + timeText(segment.start) + "]\n" + escaped(segment.text));
    }
    return blocks;
}

// " [Джерела: 1:05, 0:12]" for the stored segments a point rests on; empty
// when none of its ids names one.
std::string sourcesSuffix(const SummaryPoint& point, const std::vector<TranscriptSegment>& segments) {
    std::vector<std::string> times;
    // Times follow the order of the ids, not of the segments. With ids 4, 99 and 2, where no
    // segment is 99, the times of 4 and 2 come out in that order.
    for (std::int64_t id : point.sourceSegmentIDs) {
        auto segment = std::find_if(segments.begin(), segments.end(),
                                    [id](const TranscriptSegment& s) { return s.id == id; });
        if (segment != segments.end()) times.push_back(timeText(segment->start));
    }
    if (times.empty()) return {};
    return " [" + localized("Джерела: %@", joined(times, ", ")) + "]";
}

// A current summary with neither overview nor points gives no blocks, and the export is then the
// header alone.
std::vector<std::string> summaryBlocks(const Meeting& meeting, bool markdown) {
    if (!meeting.summary) throw MeetingExport::ExportError::notAvailable();
    const MeetingSummary& summary = *meeting.summary;
    // Sources point into the segments the summary was made from; once the
    // text has changed they may name other lines, so they are left out.
    const bool current = summary.textRevision == meeting.textRevision;

    std::vector<std::string> blocks;
    if (!current) blocks.push_back(localized("Підсумок потребує оновлення після зміни тексту."));

    // An empty list writes no heading. Sources are looked up in the stored segments, which is
    // enough here because edits replace only the text, never the id or the start.
    const auto section = [&](std::string_view title, const std::vector<SummaryPoint>& points) {
        if (points.empty()) return;
        std::string block = markdown ? "## " + localized(title) : localized(title);
        for (const SummaryPoint& point : points) {
            block += markdown ? "\n- " + MeetingExport::escapeMarkdown(point.text) : "\n• " + point.text;
            if (current) block += sourcesSuffix(point, meeting.segments);
        }
        blocks.push_back(std::move(block));
    };

    // The overview text is a fallback for a summary without overviewPoints; a list that is present
    // but empty counts as present.
    if (summary.overviewPoints) {
        section("Головне", *summary.overviewPoints);
    } else if (!summary.overview.empty()) {
        blocks.push_back(markdown ? MeetingExport::escapeMarkdown(summary.overview) : summary.overview);
    }
    section("Рішення", summary.decisions);
    section("Наступні кроки", summary.actions);
    section("Відкриті питання", summary.questions);
    return blocks;
}

// An empty translation text counts as none. Otherwise the language line comes first, then the note
// if the translation is stale, then the text.
std::vector<std::string> translationBlocks(const Meeting& meeting, bool markdown) {
    if (!meeting.translation || meeting.translation->text.empty()) {
        throw MeetingExport::ExportError::notAvailable();
    }
    const MeetingTranslation& translation = *meeting.translation;
    std::vector<std::string> blocks{translation.sourceLanguage + " → " + translation.targetLanguage};
    if (MeetingExport::translationIsStale(meeting)) {
        blocks.push_back(localized("Переклад потребує оновлення після зміни джерела."));
    }
    blocks.push_back(markdown ? MeetingExport::escapeMarkdown(translation.text) : translation.text);
    return blocks;
}

// These marks are escaped wherever they stand in a line; those that matter only at its start are
// handled in escapeMarkdownLine.
bool isMarkdownSpecial(char c) {
    constexpr std::string_view specials = "\\`*_[]<|~$";
    return specials.find(c) != std::string_view::npos;
}

// Compares with the ASCII range because std::isdigit is undefined for negative values, which bytes
// of UTF-8 text have where char is signed.
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// description() reads case_, so case_ must be set first. Members are initialised in the order of
// their declaration, which puts case_ before what_.
MeetingExport::ExportError::ExportError(Case kind) : case_(kind), what_(description()) {}

std::string MeetingExport::ExportError::description() const {
    switch (case_) {
        case Case::notAvailable:
            return localized("Цей матеріал поки недоступний для експорту.");
    }
    return {};
}

std::string MeetingExport::build(const Meeting& meeting, Kind kind, bool markdown, bool formatted,
                                 const Calendar& calendar) {
    std::vector<std::string> content;
    switch (kind) {
        case Kind::audio:
            throw ExportError::notAvailable();
        case Kind::text:
            content = textBlocks(meeting, markdown, formatted);
            break;
        case Kind::summary:
            content = summaryBlocks(meeting, markdown);
            break;
        case Kind::translation:
            content = translationBlocks(meeting, markdown);
            break;
    }
    std::vector<std::string> blocks = header(meeting, kind, markdown, calendar);
    // The strings are moved, not copied, so content must not be read after this.
    blocks.insert(blocks.end(), std::make_move_iterator(content.begin()), std::make_move_iterator(content.end()));
    return finished(blocks);
}

std::string MeetingExport::kindLabel(Kind kind) {
    switch (kind) {
        case Kind::audio:
            return localized("Аудіо");
        case Kind::text:
            return localized("Текст");
        case Kind::summary:
            return localized("Підсумок");
        case Kind::translation:
            return localized("Переклад");
    }
    return {};
}

// Each line feed is kept: "a\n\nb" is handled as the lines "a", "" and "b", and a line feed at the
// end leaves one last empty line.
std::string MeetingExport::escapeMarkdown(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        escaped += escapeMarkdownLine(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        escaped += '\n';
        start = end + 1;
    }
    return escaped;
}

// Equal revisions are not enough: the source text is built again and compared, so that a changed
// point in a summary is noticed even when no revision number moved.
bool MeetingExport::translationIsStale(const Meeting& meeting) {
    if (!meeting.translation) return false;
    const MeetingTranslation& translation = *meeting.translation;
    if (translation.textRevision != meeting.textRevision) return true;
    // Without the stored source there is nothing to compare with, so the translation counts as
    // stale.
    if (!translation.sourceText) return true;
    try {
        if (!sameText(translationSourceText(meeting, translation.sourceKind), *translation.sourceText)) return true;
    } catch (const LocalAIError&) {
        return true;
    }
    if (translation.sourceKind == "summary") {
        // A translated summary can match its source and still be behind the conversation: with the
        // meeting and the translation at revision 5 but the summary made from 4, it is stale.
        return meeting.summary && meeting.summary->textRevision != translation.textRevision;
    }
    return false;
}

std::string escapeMarkdownLine(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    // A line of spaces and tabs alone becomes empty. Past this point the line has at least one
    // character, which escaped.front() below needs.
    if (first == std::string_view::npos) return {};
    line.remove_prefix(first);

    // Every mark is ASCII, and no byte of a multi-byte UTF-8 sequence is, so
    // the line can be walked byte by byte.
    std::string escaped;
    escaped.reserve(line.size() + line.size() / 8 + 2);
    for (char c : line) {
        if (isMarkdownSpecial(c)) escaped += '\\';
        escaped += c;
    }

    constexpr std::string_view blockMarks = "#>-+=";
    // No mark is in both sets, so a first character already escaped above shows up here as a
    // backslash and gets no second one. "- a*b" becomes "\- a\*b".
    if (blockMarks.find(escaped.front()) != std::string_view::npos) return "\\" + escaped;

    std::size_t digits = 0;
    while (digits < escaped.size() && isAsciiDigit(escaped[digits])) ++digits;
    // For "12. Plan" digits is 2 and the backslash goes in at that place, giving "12\. Plan". A
    // bare "2024" has no mark after it and stays as it is.
    if (digits > 0 && digits < escaped.size() && (escaped[digits] == '.' || escaped[digits] == ')')) {
        escaped.insert(digits, 1, '\\');
    }
    return escaped;
}

// translationIsStale compares this text with the one stored in the translation, so changing a
// title, a separator or the order here makes stored summary translations that contain it count as
// stale.
std::string translationSourceText(const Meeting& meeting, std::string_view sourceKind) {
    if (sourceKind == "text") return meeting.transcriptText();
    if (sourceKind != "summary" || !meeting.summary) throw LocalAIError::invalidSummary();

    const MeetingSummary& summary = *meeting.summary;
    std::vector<std::string> parts;
    if (!summary.overview.empty()) parts.push_back(summary.overview);
    // The titles are part of the text the translation was made from, so they
    // are never localized.
    const auto section = [&parts](std::string title, const std::vector<SummaryPoint>& points) {
        if (points.empty()) return;
        for (const SummaryPoint& point : points) title += "\n" + point.text;
        parts.push_back(std::move(title));
    };
    section("Рішення", summary.decisions);
    section("Наступні кроки", summary.actions);
    // This title differs from the heading the export gives the same list, and the two must not be
    // unified: this one is part of the compared text.
    section("Питання", summary.questions);
    return joined(parts, "\n\n");
}

}  // namespace tovira
