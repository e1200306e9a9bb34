/*
 * Builds the top of the meeting page and handles its copy actions. chips() and menu() derive their
 * contents from the record and the arguments alone, and body() lays them out beside or above the
 * buttons, whichever fits. The button and the menu's copy items run one shared action, which
 * writes to the pasteboard and sets the `copied` state. That state swaps the button's label, and a
 * task keyed by it clears it again.
 */
#include "ui/meeting/meeting_header.h"

#include <algorithm>
#include <memory>

#include "base/localized.h"
#include "platform/pasteboard.h"
#include "records/app_locale.h"
#include "records/duration_text.h"
#include "ui/kit/kit.h"
#include "ui/meeting/meeting_page_actions.h"
#include "ui/style/card_button_style.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

namespace {

// How long "Скопійовано" stands after a copy.
constexpr double copiedFeedback = 1.5;

// The fixed size keeps a chip at its full text width, so chipRows() wraps the chips instead of
// cutting them short. The meeting type is told apart by a tinted fill with no border.
View chipView(const MeetingHeader::Chip& chip) {
    return Text(chip.text)
        .font(Font::system(12, Font::semibold))
        .monospacedDigit()
        .lineLimit(1)
        .padding(Edges::horizontal, 10)
        .frame({.height = 26})
        .background(ZStack({Capsule().fill(chip.isType ? Palette::highlightSoft : Palette::card),
                            Capsule().strokeBorder(chip.isType ? Color::clear() : Palette::hairline.opacity(0.66), 1)}))
        .fixedSize()
        .accessibilityLabel(chip.isType ? localized("Тип зустрічі: ") + chip.text : chip.text);
}

// One line when it fits, else the first two chips above the rest: four chips become two and two,
// three become two and one.
View chipRows(const std::vector<MeetingHeader::Chip>& chips) {
    std::vector<View> all;
    for (const auto& chip : chips) all.push_back(chipView(chip));
    // The minimum keeps the range inside the vector when there are fewer than two chips.
    std::vector<View> first(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, all.size())));
    std::vector<View> rest(all.begin() + static_cast<std::ptrdiff_t>(first.size()), all.end());
    return ViewThatFits(Axis::horizontal,
                        {HStack({.spacing = 6}, all),
                         VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                                {HStack({.spacing = 6}, first), HStack({.spacing = 6}, rest)})});
}

}  // namespace

std::vector<MeetingHeader::Chip> MeetingHeader::chips(const Meeting& meeting, Date now, const Calendar& calendar) {
    // Both years come from the given calendar, so a meeting near midnight at New Year falls in the
    // year that calendar puts it in.
    const bool thisYear = calendar.components(meeting.createdAt).year == calendar.components(now).year;
    std::vector<Chip> chips{
        {calendar.format(meeting.createdAt, thisYear ? "dMMMM" : "dMMMMy") + ", " + calendar.format(meeting.createdAt, "jm"),
         false}};
    if (meeting.duration > 0) chips.push_back({durationText(meeting.duration), false});
    if (std::any_of(meeting.segments.begin(), meeting.segments.end(),
                    [](const TranscriptSegment& segment) { return segment.speaker.has_value(); })) {
        chips.push_back({localized("Я · Співрозмовники"), false});
    }
    // The revisions are equal only while the summary belongs to the present text; after an edit
    // that raises the meeting's revision, a type drawn from the older text is not shown.
    if (meeting.summary && meeting.summary->meetingType && meeting.summary->textRevision == meeting.textRevision) {
        chips.push_back({*meeting.summary->meetingType, true});
    }
    return chips;
}

// The items run after this call has returned, so they hold their own copies of `rewrite` and
// `copy`. `actions` may be null, which leaves out its part of the menu.
std::vector<MenuItem> MeetingHeader::menu(const Meeting& meeting, bool isSummarizing, MeetingPageActions* actions,
                                          const std::function<void(std::optional<std::string>)>& rewrite,
                                          const std::function<void(MeetingCopy)>& copy) {
    std::vector<MenuItem> items;
    // A meeting with no segments gets no copy submenu, whether or not it has a summary.
    if (!meeting.segments.empty()) {
        std::vector<MenuItem> kinds;
        const std::pair<MeetingCopy, const char*> titles[] = {
            {MeetingCopy::text, "Текст за співрозмовниками"},
            {MeetingCopy::summary, "Підсумок"},
            {MeetingCopy::claude, "Для Claude"},
        };
        // A kind that cannot be made stays in the list but disabled, so the submenu keeps the same
        // entries for every meeting that has it.
        for (const auto& [kind, title] : titles) {
            kinds.push_back(MenuItem::button(localized(title), [copy, kind] { copy(kind); })
                                .disabled(!meeting_copy::isAvailable(meeting, kind)));
        }
        items.push_back(MenuItem::submenu(localized("Скопіювати"), std::move(kinds)));
    }
    if (meeting.summary) {
        // The tick follows the meeting's language: "en" ticks English, and anything else ticks
        // Ukrainian.
        const bool english = meeting.language == "en";
        items.push_back(MenuItem::divider());
        items.push_back(MenuItem::submenu(localized("Мова підсумку"),
                                          {MenuItem::button(localized("Автоматично, за мовою розмови"),
                                                            [rewrite] { rewrite(std::string("auto")); }),
                                           MenuItem::divider(),
                                           MenuItem::toggle(localized("Українська"), !english,
                                                            [rewrite] { rewrite(std::string("uk")); }),
                                           MenuItem::toggle("English", english,
                                                            [rewrite] { rewrite(std::string("en")); })})
                            .disabled(isSummarizing));
        // Passes no language at all, unlike "auto" above, which is a choice handed over as a
        // string.
        items.push_back(MenuItem::button(localized("Переписати підсумок"), [rewrite] { rewrite(std::nullopt); })
                            .disabled(isSummarizing));
    }
    if (actions != nullptr) {
        items.push_back(MenuItem::divider());
        for (MenuItem& item : actions->menuItems(meeting)) items.push_back(std::move(item));
    }
    return items;
}

View MeetingHeader::body(ViewContext& context) const {
    // Set by a copy of any kind, so one made from the menu also shows on the button.
    const State<bool> copied = context.state("copied", false);
    // Shown only when the clipboard really took the text: a clipboard that
    // refused it must not read as copied.
    // The record is shared, not copied: the action travels with the button
    // and every copy item of the menu, and a long meeting has thousands of lines.
    auto copy = [copied, meeting = std::make_shared<const Meeting>(meeting), pasteboard = pasteboard](MeetingCopy kind) {
        // The text is made at the press rather than with the view, so drawing the header does not
        // build the transcript for each kind.
        if (pasteboard != nullptr && pasteboard->copyString(meeting_copy::text(*meeting, kind))) copied.set(true);
    };

    View title = Text(meeting.title)
                     .font(Font::system(30, Font::bold))
                     .tracking(-0.7)
                     .textSelection(true)
                     .fixedSize(false, true)
                     .accessibilityAddTraits(AccessibilityTraits::header);
    // The class name is needed: the variable being declared is already in scope here and would
    // hide the method.
    View chips = chipRows(MeetingHeader::chips(meeting, context.clock().now(), appCalendar()));
    View column = VStack({.alignment = HorizontalAlignment::leading, .spacing = 10}, {title, chips});

    std::vector<View> buttons;
    if (!meeting.segments.empty()) {
        // Both labels are always laid out, one of them at zero opacity, so the button keeps the
        // width of the wider one and nothing beside it moves when they swap.
        View label = ZStack({Text(localized("Скопіювати для Claude")).opacity(*copied ? 0 : 1),
                             Label(localized("Скопійовано"), "checkmark").opacity(*copied ? 1 : 0)});
        buttons.push_back(Button(label, [copy] { copy(MeetingCopy::claude); })
                              .buttonStyle(CardButtonStyle(std::nullopt, false))
                              .fixedSize()
                              .accessibilityLabel(localized(*copied ? "Скопійовано" : "Скопіювати для Claude"))
                              .help(localized("Текст розмови з готовим запитом на підсумок, щоб вставити в Claude")));
    }
    // Stands outside the test for segments, so the menu is there even when the copy button is not.
    buttons.push_back(Menu(Image("ellipsis").font(Font::system(14, Font::bold)),
                           menu(meeting, isSummarizing, actions, rewrite, copy))
                          .buttonStyle(CardButtonStyle(34, false))
                          .menuIndicatorHidden()
                          .fixedSize()
                          .accessibilityLabel(localized("Ще дії"))
                          .help(localized("Ще дії із зустріччю")));

    // The ideal width of 300 stands in for the title's own, which would be the length of its text
    // on one line. The wide form is thus chosen when 300 + 6 + 10 and the buttons fit, and a long
    // title wraps rather than forcing the narrow form.
    View wide = HStack({.alignment = VerticalAlignment::top, .spacing = 10},
                       {column.frame({.minWidth = 300, .idealWidth = 300, .maxWidth = infinity,
                                      .alignment = Alignment::leading()})
                            .padding({.trailing = 6}),
                        HStack({.spacing = 10}, buttons)});
    View narrow = VStack({.alignment = HorizontalAlignment::leading, .spacing = 14},
                         {column, HStack({.spacing = 10}, buttons)});
    // The key is the flag itself, so the task starts anew when the flag changes. A second copy
    // within the 1.5 seconds leaves it true and does not extend the wait; the run after it turns
    // false does nothing.
    return ViewThatFits(Axis::horizontal, {wide, narrow}).task(Key(*copied), [copied](TaskScope& scope) {
        if (*copied) scope.sleep(copiedFeedback, [copied] { copied.set(false); });
    });
}

}  // namespace tovira
