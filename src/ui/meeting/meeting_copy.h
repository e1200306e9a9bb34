#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/meeting.h"

namespace tovira {

// What a meeting can be copied as: the conversation, the summary, or the
// conversation wrapped in a request for an outside chatbot. In the order the
// header's copy submenu lists them.
enum class MeetingCopy { text, summary, claude };

namespace meeting_copy {

inline constexpr MeetingCopy allCases[] = {MeetingCopy::text, MeetingCopy::summary, MeetingCopy::claude};

std::string rawValue(MeetingCopy kind);
std::optional<MeetingCopy> fromRawValue(std::string_view raw);

// Whether `kind` can be made for `meeting`: the conversation kinds need a
// display segment (a blank one counts), the summary kind a summary.
bool isAvailable(const Meeting& meeting, MeetingCopy kind);

// The text to put on the clipboard. Pure; reads only the record.
std::string text(const Meeting& meeting, MeetingCopy kind);

}  // namespace meeting_copy

// The conversation as one line per speaker run, "[clock] label: text": runs
// join consecutive non-blank lines of one speaker while the run's text has at
// most 599 characters.
std::vector<std::string> transcriptLines(const Meeting& meeting, std::string_view meLabel,
                                         std::string_view otherLabel);

// The Markdown file of "Зберегти як Markdown…": the summary part, then the
// conversation under "## Розмова".
std::string markdownExport(const Meeting& meeting);

}  // namespace tovira
