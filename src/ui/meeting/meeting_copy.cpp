/*
 * Turns a meeting record into text for the clipboard and into a Markdown document. The
 * conversation copy, the chatbot request and the export all take their lines from
 * transcriptLines(), which gets its runs from speakerRuns(), so the three break the conversation
 * at the same places. The summary copy instead builds titled blocks of points. Nothing is kept
 * between calls: each reads the record and returns a new string.
 */
#include "ui/meeting/meeting_copy.h"

#include <algorithm>

#include "base/text.h"
#include "records/duration_text.h"
#include "records/meeting_export.h"
#include "records/time_text.h"

namespace tovira {
namespace {

// One joined stretch of speech. `start` is that of its first line and does not move as more are
// added; an empty `speaker` means unknown.
struct SpeakerRun {
    std::optional<std::string> speaker;
    double start = 0;
    std::string text;
};

// A run takes another line while it holds at most this many characters.
constexpr std::size_t runLimit = 599;

// The limit is tested before a line is added, so a run may end above it: at 599 characters it
// still takes a line of 50 and ends at 650 with the space. The next line then opens a new run with
// its own start, even for the same speaker. Lines with no speaker join each other.
std::vector<SpeakerRun> speakerRuns(const std::vector<TranscriptSegment>& segments) {
    std::vector<SpeakerRun> runs;
    for (const TranscriptSegment& segment : segments) {
        std::string trimmed = Text::trimmingWhitespaceAndNewlines(segment.text);
        // Skipped before the speakers are compared, so a blank line of another speaker does not
        // split a run.
        if (trimmed.empty()) continue;
        if (!runs.empty() && runs.back().speaker == segment.speaker &&
            Text::characterCount(runs.back().text) <= runLimit) {
            runs.back().text += " " + trimmed;
        } else {
            runs.push_back({segment.speaker, segment.start, std::move(trimmed)});
        }
    }
    return runs;
}

std::string headerLine(const Meeting& meeting) { return meeting.title + " · " + durationText(meeting.duration); }

// Puts the separator between parts only, so callers add their own final newline. No parts give an
// empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result += separator;
        result += parts[i];
    }
    return result;
}

// The main points as the copy and the summary tab read them: the listed
// points, else the paragraphs of the overview.
std::vector<std::string> mainPointTexts(const MeetingSummary& summary) {
    std::vector<std::string> texts;
    // A list that is present but empty still counts and gives no points; the overview is read only
    // when there is no list.
    if (summary.overviewPoints) {
        for (const SummaryPoint& point : *summary.overviewPoints) texts.push_back(point.text);
        return texts;
    }
    // Walks a view over the overview and copies out each piece. Four newlines in a row leave an
    // empty piece, which is dropped; three leave one newline at the head of the next piece.
    std::string_view rest = summary.overview;
    while (true) {
        const std::size_t at = rest.find("\n\n");
        // When no break is left, `at` is npos and substr takes all the rest; the loop then ends
        // below.
        const std::string_view piece = rest.substr(0, at);
        if (!piece.empty()) texts.emplace_back(piece);
        if (at == std::string_view::npos) break;
        rest = rest.substr(at + 2);
    }
    return texts;
}

std::vector<std::string> pointTexts(const std::vector<SummaryPoint>& points) {
    std::vector<std::string> texts;
    for (const SummaryPoint& point : points) texts.push_back(point.text);
    return texts;
}

// Without a summary the result is the header line alone.
std::string summaryText(const Meeting& meeting) {
    std::vector<std::string> blocks{headerLine(meeting)};
    if (meeting.summary) {
        const MeetingSummary& summary = *meeting.summary;
        const std::pair<const char*, std::vector<std::string>> sections[] = {
            {"Головне", mainPointTexts(summary)},
            {"Рішення", pointTexts(summary.decisions)},
            {"Наступні кроки", pointTexts(summary.actions)},
            {"Відкриті питання", pointTexts(summary.questions)},
        };
        for (const auto& [title, points] : sections) {
            // A section with no points is left out together with its title.
            if (points.empty()) continue;
            std::string block = title;
            for (const std::string& point : points) block += "\n• " + point;
            blocks.push_back(std::move(block));
        }
    }
    return joined(blocks, "\n\n") + "\n";
}

std::string chatbotText(const Meeting& meeting) {
    // Only "en" gives the English request and labels; any other language gives the Ukrainian ones.
    const bool english = meeting.language == "en";
    std::string text = english
        ? "Below is an automatic transcript of a meeting. Write a summary:\n1. Main points, briefly.\n2. Decisions: only "
          "ones actually made.\n3. Next steps: who does what; a deadline only if one was named.\n4. Open "
          "questions.\n\nThe transcript may have misheard words and names; don't add anything that isn't in it."
        : "Нижче — автоматична розшифровка зустрічі. Склади підсумок:\n1. Головне — коротко, по суті.\n2. Рішення — "
          "лише ті, що справді ухвалили.\n3. Наступні кроки — хто і що зробить; строк — лише якщо його назвали.\n4. "
          "Відкриті питання.\n\nУ розшифровці можуть бути помилки в словах та іменах; не додавай того, чого в ній "
          "немає.";
    const std::vector<TranscriptSegment> segments = meeting.effectiveSegments();
    const bool hasSpeaker = std::any_of(segments.begin(), segments.end(),
                                        [](const TranscriptSegment& segment) { return segment.speaker.has_value(); });
    // The labels are explained only when some line has a speaker, as lines without one carry no
    // label.
    if (hasSpeaker) {
        text += english ? " \"Me\" is me; \"Others\" are the other people on the call."
                        : " «Я» — це я, «Співрозмовники» — інші учасники дзвінка.";
    }
    text += english ? " Answer in English." : " Відповідай українською.";
    std::vector<std::string> parts{headerLine(meeting)};
    // These labels must match the names quoted in the request above, or the explanation would
    // point at names the transcript does not use.
    for (std::string& line : english ? transcriptLines(meeting, "Me", "Others")
                                     : transcriptLines(meeting, "Я", "Співрозмовники")) {
        parts.push_back(std::move(line));
    }
    return text + "\n\n<transcript>\n" + joined(parts, "\n\n") + "\n</transcript>\n";
}

}  // namespace

namespace meeting_copy {

// The return after the switch covers a value outside the enum. fromRawValue() searches through
// these strings, so each must stay distinct.
std::string rawValue(MeetingCopy kind) {
    switch (kind) {
        case MeetingCopy::text: return "text";
        case MeetingCopy::summary: return "summary";
        case MeetingCopy::claude: return "claude";
    }
    return "text";
}

// Needs an exact match. A new kind must be added to allCases too, or its string would not be found
// here.
std::optional<MeetingCopy> fromRawValue(std::string_view raw) {
    for (MeetingCopy kind : allCases) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

bool isAvailable(const Meeting& meeting, MeetingCopy kind) {
    if (kind == MeetingCopy::summary) return meeting.summary.has_value();
    return !meeting.segments.empty();
}

// Does not ask isAvailable() itself: a summary copy of a meeting without one is just the header
// line.
std::string text(const Meeting& meeting, MeetingCopy kind) {
    switch (kind) {
        case MeetingCopy::summary: return summaryText(meeting);
        case MeetingCopy::claude: return chatbotText(meeting);
        case MeetingCopy::text: break;
    }
    std::vector<std::string> parts{headerLine(meeting)};
    for (std::string& line : transcriptLines(meeting, "Я", "Співрозмовники")) parts.push_back(std::move(line));
    return joined(parts, "\n\n") + "\n";
}

}  // namespace meeting_copy

std::vector<std::string> transcriptLines(const Meeting& meeting, std::string_view meLabel,
                                         std::string_view otherLabel) {
    std::vector<std::string> lines;
    for (const SpeakerRun& run : speakerRuns(meeting.effectiveSegments())) {
        std::string line = "[" + timeText(run.start) + "] ";
        // Any speaker other than "me" gets `otherLabel`. An unknown speaker gets no label, and the
        // text follows the clock directly.
        if (run.speaker) line += std::string(*run.speaker == "me" ? meLabel : otherLabel) + ": ";
        lines.push_back(line + run.text);
    }
    return lines;
}

std::string markdownExport(const Meeting& meeting) {
    std::string text;
    // When the export reports that it cannot build the summary part, the title alone takes its
    // place, so the conversation is still written. Other exceptions pass to the caller.
    try {
        text = MeetingExport::build(meeting, MeetingExport::Kind::summary, true, false);
    } catch (const MeetingExport::ExportError&) {
        text = "# " + MeetingExport::escapeMarkdown(meeting.title) + "\n";
    }
    text += "\n## Розмова\n\n";
    std::vector<std::string> lines;
    for (const std::string& line : transcriptLines(meeting, "Я", "Співрозмовники")) {
        // The whole line is escaped, with its clock and label, so that characters with a meaning
        // in Markdown are read as text.
        lines.push_back(MeetingExport::escapeMarkdown(line));
    }
    return text + joined(lines, "\n\n") + "\n";
}

}  // namespace tovira
