/*
 * Builds the cards that show a meeting summary, one for each section that has points, with a note
 * below when there are no decisions, steps or questions. Static helpers pick the main points, drop
 * empty sections and look up the transcript lines behind a point; body() calls them afresh each
 * time it runs and draws from the results. The views keep no state of their own: the focused point
 * and the done marks come in with the fields, and clicks go out through toggle, setDone and
 * showInConversation. A click therefore changes the picture once the owner supplies new values.
 */
#include "ui/meeting/summary_sections.h"

#include <algorithm>

#include "base/localized.h"
#include "records/app_locale.h"
#include "records/step_due.h"
#include "records/time_text.h"
#include "ui/kit/kit.h"
#include "ui/meeting/paper_card.h"
#include "ui/meeting/section_grid.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

namespace {

// The id of the main point made from the overview's paragraph `index`.
Uuid paragraphID(std::size_t index) {
    // The index fills bytes 15 down to 9, lowest byte last, so index 258 gives 1 in byte 14 and 2
    // in byte 15. The loop stops short of byte 8, which leaves the three fixed bytes as they were
    // set.
    Uuid::Bytes bytes{};
    bytes[0] = 0x0b;  // a marker, so these ids keep apart from random ones
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    for (int i = 0; i < 7; ++i) bytes[15 - i] = static_cast<std::uint8_t>(index >> (8 * i));
    return Uuid(bytes);
}

// Done wins over overdue: a finished step gets the subdued colours even when its label is overdue,
// and the waiting colours are kept for overdue steps still open.
View dueChip(const StepDue::Label& label, bool done) {
    const Color ink = done ? Palette::inkSecondary : label.overdue ? Palette::waitingText : Palette::stepInk;
    const Color soft = done ? Palette::fillSubtle : label.overdue ? Palette::waitingSoft : Palette::stepSoft;
    return Text(label.text)
        .font(Font::system(12, Font::semibold))
        .foreground(ink)
        .lineLimit(1)
        .fixedSize()
        .padding(Edges::horizontal, 8)
        .frame({.height = 22})
        .background(Capsule().fill(soft))
        .accessibilityLabel(localized("Строк: ") + label.text);
}

// Lists a focused point's lines, each after its start time, and ends with the button that leads to
// the conversation. A line without a speaker is shown as bare text; a speaker other than "me" gets
// the others' name and dot colour.
View sourceList(const SummaryPoint& point, const std::vector<TranscriptSegment>& lines, bool isSteps,
                const std::function<void(const SummaryPoint&)>& show) {
    std::vector<View> rows;
    for (const TranscriptSegment& line : lines) {
        Text text(line.text);
        if (line.speaker) {
            const bool me = *line.speaker == "me";
            text = Text::symbol("circle.fill").colored(me ? Palette::ink : Palette::bookmark) +
                   Text(" " + localized(me ? "Я" : "Співрозмовники") + ": ").bold() + Text(line.text);
        }
        rows.push_back(HStack({.alignment = VerticalAlignment::firstTextBaseline, .spacing = 8},
                              {Text(timeText(line.start))
                                   .monospacedDigit()
                                   .foreground(Palette::inkSecondary)
                                   .frame({.width = 38, .alignment = Alignment::leading()}),
                               text.textSelection(true).fixedSize(false, true)}));
    }
    // The action holds its own copies of the callback and the point, because both parameters are
    // references and the click comes after this call has returned.
    rows.push_back(Button(Label(localized("Показати в розмові"), "arrow.right")
                              .fontWeight(Font::semibold)
                              .contentShape(Rectangle()),
                          [show, point] { show(point); })
                       .buttonStyle(PlainButtonStyle())
                       .labelStyle(TrailingIconLabelStyle())
                       .padding({.top = 2}));
    // Under a step the 26 points are the 16 of its box plus the 10 of spacing after it, so the
    // lines start where the step's text starts. The three numbers have to change together.
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6}, rows)
        .font(Font::system(12.5))
        .foreground(Palette::ink)
        .padding({.leading = isSteps ? 26.0 : 0.0});
}

}  // namespace

// A listed set of points wins even when it is empty, and the overview's text is then left unused.
// Otherwise the overview is cut at each pair of newlines. Pieces are not trimmed, so a third
// newline in a row stays at the start of the next paragraph.
std::vector<SummaryPoint> SummarySections::mainPoints(const MeetingSummary& summary) {
    if (summary.overviewPoints) return *summary.overviewPoints;
    std::vector<SummaryPoint> points;
    std::string_view rest = summary.overview;
    while (true) {
        const std::size_t at = rest.find("\n\n");
        const std::string_view piece = rest.substr(0, at);
        // Empty pieces use up no index: two paragraphs with four newlines between them get the ids
        // of 0 and 1. An empty overview gives no points at all.
        if (!piece.empty()) points.push_back({.id = paragraphID(points.size()), .text = std::string(piece)});
        if (at == std::string_view::npos) break;
        rest = rest.substr(at + 2);
    }
    return points;
}

// The last two values of each entry are isCounted and isSteps. Just the next steps get boxes and
// due chips, and the main points go without a count.
std::vector<SummarySections::Section> SummarySections::sections(const MeetingSummary& summary) {
    std::vector<Section> all = {
        {localized("Головне"), "text.alignleft", Palette::mainInk, Palette::mainSoft, mainPoints(summary), false, false},
        {localized("Рішення"), "checkmark", Palette::decisionInk, Palette::decisionSoft, summary.decisions, true, false},
        {localized("Наступні кроки"), "list.bullet", Palette::stepInk, Palette::stepSoft, summary.actions, true, true},
        {localized("Відкриті питання"), "questionmark.circle", Palette::questionInk, Palette::questionSoft,
         summary.questions, true, false},
    };
    // Filtering after the list is built keeps the fixed order: a summary with an overview and
    // actions alone gives the main points, then the next steps.
    std::erase_if(all, [](const Section& section) { return section.points.empty(); });
    return all;
}

// The main points do not count here, so the note in body() can stand below a card of main points.
bool SummarySections::hasNoFindings(const MeetingSummary& summary) {
    return summary.decisions.empty() && summary.actions.empty() && summary.questions.empty();
}

// Ids with no matching segment are skipped, so the result can be shorter than the point's list or
// empty. An id named twice gives its line twice. Each id is searched from the start of the
// segments, and body() does this for every point it draws.
std::vector<TranscriptSegment> SummarySections::sourceLines(const SummaryPoint& point,
                                                            const std::vector<TranscriptSegment>& segments) {
    std::vector<TranscriptSegment> lines;
    for (std::int64_t id : point.sourceSegmentIDs) {
        auto found = std::find_if(segments.begin(), segments.end(),
                                  [id](const TranscriptSegment& segment) { return segment.id == id; });
        if (found != segments.end()) lines.push_back(*found);
    }
    return lines;
}

View SummarySections::body(ViewContext& context) const {
    // Read once, so that all due chips of one drawing are measured against the same moment.
    const Date now = context.clock().now();
    const Calendar calendar = appCalendar();
    std::vector<View> cards;
    for (const Section& section : sections(summary)) {
        std::vector<View> header{
            Image(section.symbol)
                .font(Font::system(13, Font::bold))
                .foreground(section.ink)
                .frame(28, 28)
                .background(RoundedRectangle(9).fill(section.soft)),
            Text(section.title).font(Font::system(16, Font::bold)).foreground(Palette::ink),
            Spacer(8),
        };
        if (section.isCounted) {
            header.push_back(Text(localized("%lld", static_cast<long long>(section.points.size())))
                                 .font(Font::system(12, Font::semibold))
                                 .monospacedDigit()
                                 .foreground(section.ink));
        }
        std::vector<View> rows;
        for (const SummaryPoint& point : section.points) {
            const std::vector<TranscriptSegment> lines = sourceLines(point, segments);
            const bool isFocused = focused == point.id;
            // A step with no stored mark counts as open, and a mark on a point outside the steps
            // is ignored.
            const bool done = section.isSteps && point.isDone.value_or(false);
            std::vector<View> line;
            if (section.isSteps) {
                // The callback gets the state wanted after the click, not the present one. The
                // guide puts the box's baseline 5 points below its middle, at 13 for a box 16
                // high, which lines it up with the first line of text even when the step wraps.
                line.push_back(Button(StepBox{done}, [setDone = setDone, point, done] { setDone(point, !done); })
                                   .buttonStyle(PlainButtonStyle())
                                   .alignmentGuide(VerticalAlignment::firstTextBaseline,
                                                   [](Size size) { return size.height / 2 + 5; })
                                   .accessibilityLabel(localized(done ? "Позначити як не виконане"
                                                                      : "Позначити як виконане")));
            }
            // The unbounded width makes the text take the room left in the row, which pushes the
            // due chip and the time button to the trailing edge.
            line.push_back(Text(point.text)
                               .strikethrough(done, Palette::inkSecondary)
                               .font(Font::system(14))
                               .lineSpacing(3.5)
                               .foreground(done ? Palette::inkSecondary : Palette::ink)
                               .textSelection(true)
                               .fixedSize(false, true)
                               .frame({.maxWidth = infinity, .alignment = Alignment::leading()}));
            if (section.isSteps) {
                // Parsing gets the meeting's date, while the label gets the present moment. A step
                // in which no due date is found has no chip.
                if (auto due = StepDue::parse(point.text, meetingDate, calendar)) {
                    line.push_back(dueChip(due->label(now, calendar), done));
                }
            }
            // The time is that of the first line the point names, which need not be the earliest.
            // Without lines there is no button, and so no way to focus the point from here.
            if (!lines.empty()) {
                line.push_back(TimeButton{lines.front().start, isFocused, [toggle = toggle, point] { toggle(point); }});
            }
            std::vector<View> column{HStack({.alignment = VerticalAlignment::firstTextBaseline, .spacing = 10}, line)};
            if (isFocused && !lines.empty()) column.push_back(sourceList(point, lines, section.isSteps, showInConversation));
            // The point and the lines it rests on read as one block.
            rows.push_back(VStack({.alignment = HorizontalAlignment::leading, .spacing = 8}, column)
                               .textSelectionGroup()
                               .padding({.top = 5, .leading = 10, .bottom = 5, .trailing = 10})
                               .background(RoundedRectangle(10).fill(isFocused ? Palette::highlightSoft : Color::clear()))
                               .padding({.top = 0, .leading = -10, .bottom = 0, .trailing = -10})
                               .id(Key(point.id.text())));
        }
        // The localized title is the card's key, so the section titles have to differ from one
        // another in each language.
        cards.push_back(PaperCard{VStack({.alignment = HorizontalAlignment::leading, .spacing = 4},
                                         {HStack({.spacing = 10}, header)
                                              .accessibilityElement(AccessibilityChildren::combine)
                                              .accessibilityAddTraits(AccessibilityTraits::header),
                                          VStack({.alignment = HorizontalAlignment::leading, .spacing = 0}, rows)})}
                            .body()
                            .id(Key(section.title)));
    }
    std::vector<View> body{SectionGrid{.spacing = 16, .narrowest = 280}(std::move(cards))};
    if (hasNoFindings(summary)) {
        body.push_back(Text(localized("Рішень, кроків і відкритих питань у цій розмові не знайдено."))
                           .font(Font::system(13))
                           .foreground(Palette::inkSecondary));
    }
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 14}, body);
}

View TimeButton::body() const {
    std::vector<View> parts;
    if (isFocused) parts.push_back(Image("play.fill").font(Font::system(8, Font::bold)));
    parts.push_back(Text(timeText(time)));
    // Kept as a string because the spoken title needs the time as well as the visible text.
    const std::string clock = timeText(time);
    View label = HStack({.spacing = 5}, parts)
                     .font(Font::system(12, isFocused ? Font::bold : Font::semibold))
                     .monospacedDigit()
                     .foreground(isFocused ? Palette::onAccent : Palette::inkSecondary)
                     .padding(Edges::horizontal, isFocused ? 10 : 4)
                     .frame({.height = 26})
                     .background(Capsule().fill(isFocused ? Palette::accent : Color::clear()))
                     .contentShape(Capsule());
    // The plus binds tighter than the choice, so the time is added to the title of the unfocused
    // button alone.
    const std::string title = isFocused ? localized("Сховати репліки") : localized("Прослухати з ") + clock;
    return Button(label, action)
        .buttonStyle(PlainButtonStyle())
        .fixedSize()
        .accessibilityLabel(title)
        .help(isFocused ? title : title + localized(" і показати репліки"));
}

// Draws the box and takes no clicks itself; the button around it in body() does. The rectangular
// content shape covers the full 16 by 16 square, corners included.
View StepBox::body() const {
    return ZStack({RoundedRectangle(4.5).fill(done ? Palette::ink : Palette::card),
                   RoundedRectangle(4.5).strokeBorder(done ? Color::clear() : Palette::control, 1.5),
                   done ? View(Image("checkmark").font(Font::system(9.5, Font::heavy)).foreground(Palette::inkInverse))
                        : View()})
        .frame(16, 16)
        .contentShape(Rectangle());
}

}  // namespace tovira
