/*
 * Draws the tab switch, the bookmark chips and the transcript rows of a meeting. PageTabs writes
 * the pressed tab through its binding, and MarkChips hands the pressed time to its callback.
 * ConversationView watches the player's time and playing state, works out the line being heard
 * once for each body, and lets every row compare its own index with it. A press on a row's clock
 * goes back to the same player, whose time then moves the tint.
 */
#include "ui/meeting/conversation_view.h"

#include "base/localized.h"
#include "records/time_text.h"
#include "ui/kit/kit.h"
#include "ui/meeting/flow_row.h"
#include "ui/meeting/meeting_player.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

namespace {

// A line counts as heard from this little before its start …
constexpr double startLead = 0.05;
// … until this long after its end.
constexpr double endTail = 1.5;

// Both states share one view structure: the unselected tab keeps a clear fill and a shadow of zero
// opacity instead of dropping them. The content shape makes the whole rounded area take the press,
// not just the letters.
View tabButton(const std::string& title, bool selected, std::function<void()> select) {
    View label = Text(title)
                     .font(Font::system(13, selected ? Font::semibold : Font::regular))
                     .foreground(selected ? Palette::ink : Palette::inkSecondary)
                     .monospacedDigit()
                     .padding(Edges::horizontal, 18)
                     .frame({.height = 30})
                     .background(RoundedRectangle(8)
                                     .fill(selected ? Palette::card : Color::clear())
                                     .shadow(Color::black().opacity(selected ? 0.1 : 0), 1, 0, 1))
                     .contentShape(RoundedRectangle(8));
    View button = Button(label, std::move(select)).buttonStyle(PlainButtonStyle());
    return selected ? button.accessibilityAddTraits(AccessibilityTraits::selected) : button;
}

}  // namespace

View PageTabs::body() const {
    const MeetingTab current = tab.get();
    // Captures the binding by value, because a press comes after this body() has returned.
    auto select = [tab = tab](MeetingTab value) { return [tab, value] { tab.set(value); }; };
    return HStack({.spacing = 4},
                  {tabButton(localized("Підсумок"), current == MeetingTab::summary, select(MeetingTab::summary)),
                   tabButton(localized("Розмова · ") + std::to_string(lines), current == MeetingTab::conversation,
                             select(MeetingTab::conversation))})
        .padding(3)
        .background(RoundedRectangle(10).fill(Palette::hairline.opacity(0.5)))
        .accessibilityElement(AccessibilityChildren::contain);
}

View MarkChips::body() const {
    std::vector<View> items;
    items.push_back(Text(localized("Позначки"))
                        .font(Font::system(12, Font::semibold))
                        .foreground(Palette::inkSecondary)
                        .frame({.height = 26})
                        .padding({.trailing = 2}));
    // Chips follow the order of `times`, and a repeated time gets a chip of its own.
    for (double time : times) {
        const std::string clock = timeText(time);
        View label = HStack({.spacing = 4}, {Image("bookmark.fill"), Text(clock)})
                         .font(Font::system(12, Font::semibold))
                         .monospacedDigit()
                         .foreground(Palette::ink)
                         .padding(Edges::horizontal, 10)
                         .frame({.height = 26})
                         .background(Capsule().fill(Palette::highlightSoft))
                         .contentShape(Capsule());
        // Each button holds its own copy of `time` and of the callback, since both are used long
        // after the loop has ended.
        items.push_back(Button(label, [play = play, time] { play(time); })
                            .buttonStyle(PlainButtonStyle())
                            .disabled(!canPlay)
                            .accessibilityLabel(localized("Позначка ") + clock)
                            .help(canPlay ? localized("Відтворити з цього моменту") : ""));
    }
    return FlowRow{.spacing = 6}(std::move(items));
}

// Searches from the end for the last line that has started, so `segments` must be in order of
// start. With lines at 0–4 and 10–12 seconds, time 5 gives index 0 (4 + 1.5 reaches 5), time 6
// gives none, and time 9.96 gives index 1, as 10 is within 9.96 + 0.05.
std::optional<std::size_t> ConversationView::currentSegment(const std::vector<TranscriptSegment>& segments,
                                                            double time, bool isPlaying) {
    // A player at rest at 0 has nothing being heard, so the first line is not tinted. A pause
    // further in keeps its line, and playing from 0 may tint the first one.
    if (!isPlaying && time <= 0) return std::nullopt;
    for (std::size_t i = segments.size(); i-- > 0;) {
        if (segments[i].start <= time + startLead) {
            if (segments[i].end + endTail >= time) return i;
            // The latest line to start decides alone: once it is over, no earlier line is tried,
            // even one that runs longer.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// `index` must be within `segments`. A missing speaker counts as a value of its own: known to
// unknown and unknown to known both begin a turn, while two unknown lines in a row do not.
bool ConversationView::beginsTurn(const std::vector<TranscriptSegment>& segments, std::size_t index) {
    if (index == 0) return true;
    const auto& previous = segments[index - 1].speaker;
    const auto& speaker = segments[index].speaker;
    if (!previous || !speaker) return previous.has_value() || speaker.has_value();
    return *previous != *speaker;
}

View ConversationView::body(ViewContext& context) const {
    // `player` must be set by now, as it is read without a check, and must live as long as the
    // rows, whose buttons call it.
    const double time = context.watch(player->time());
    const bool playing = context.watch(player->isPlaying());
    const std::optional<std::size_t> current = currentSegment(segments, time, playing);
    // One read-only copy for the key and row closures, which the lazy stack may call after this
    // body() has returned; capturing the vector itself would copy the whole conversation into
    // each.
    auto shared = std::make_shared<const std::vector<TranscriptSegment>>(segments);
    auto row = [shared, current, marked = marked, player = player, canPlay = canPlay](std::size_t index) -> View {
        const TranscriptSegment& segment = (*shared)[index];
        const bool turn = beginsTurn(*shared, index);
        // The line being heard wins over a marked one. An empty `current` equals no index, so then
        // only the marks tint.
        const Color background = current == index          ? Palette::highlightSoft
                                 : marked.contains(segment.id) ? Palette::stepSoft
                                                               : Color::clear();
        const std::string clock = timeText(segment.start);
        View timeButton = Button(Text(clock)
                                     .font(Font::system(12, Font::medium))
                                     .monospacedDigit()
                                     .foreground(Palette::inkSecondary)
                                     .frame({.width = 44, .alignment = Alignment::leading()})
                                     .contentShape(Rectangle()),
                                 [player, start = segment.start] { player->play(start); })
                              .buttonStyle(PlainButtonStyle())
                              .disabled(!canPlay)
                              .help(localized("Прослухати з ") + clock);
        std::vector<View> lines;
        // A turn that passes to an unknown speaker gets the gap above it but no label.
        if (turn && segment.speaker) {
            // Any speaker other than "me" shows as the others. Two different such speakers still
            // begin separate turns, under the same label.
            const bool me = *segment.speaker == "me";
            lines.push_back(HStack({.spacing = 6}, {Circle().fill(me ? Palette::ink : Palette::bookmark).frame(7, 7),
                                                    Text(localized(me ? "Я" : "Співрозмовники"))
                                                        .font(Font::system(12, Font::bold))
                                                        .foreground(Palette::ink)}));
        }
        lines.push_back(Text(segment.text)
                            .font(Font::system(14))
                            .lineSpacing(3.5)
                            .foreground(Palette::ink)
                            .textSelection(true)
                            .fixedSize(false, true));
        View body = HStack({.alignment = VerticalAlignment::firstTextBaseline, .spacing = 14},
                           {timeButton, VStack({.alignment = HorizontalAlignment::leading, .spacing = 3}, lines),
                            Spacer(0)})
                        .padding({.top = 7, .leading = 12, .bottom = 7, .trailing = 12})
                        .background(RoundedRectangle(10).fill(background));
        // Added outside the background, so the gap between turns stays untinted. The first row has
        // none, as the list's own padding is already above it.
        return turn && index > 0 ? body.padding({.top = 10}) : body;
    };
    // Rows are keyed by segment id rather than by index, so ids must be unique within the
    // conversation.
    return LazyVStack({.alignment = HorizontalAlignment::leading, .spacing = 0}, shared->size(),
                      [shared](std::size_t index) { return Key((*shared)[index].id); }, row)
        .padding(10)
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(RoundedRectangle(18).fill(Palette::card).shadow(Color::gray(0.09, 0.06), 1, 0, 1));
}

}  // namespace tovira
