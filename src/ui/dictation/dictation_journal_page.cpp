/*
 * Filters and groups dictations by day, and draws the journal page from the result. The page
 * stacks a header, a card when dictation is not ready, one card of rows per day, and a text when
 * there are no days. The rows get their callbacks, icon and formatted time from the page, so they
 * need neither the store nor the calendar. The one state kept here is a row's short-lived mark
 * that its text was copied.
 */
#include "ui/dictation/dictation_journal_page.h"

#include <memory>

#include "base/localized.h"
#include "base/text.h"
#include "dictation/dictation_controller.h"
#include "ui/dictation/note_card.h"
#include "records/app_locale.h"
#include "records/day_title.h"
#include "ui/kit/kit.h"
#include "ui/style/palette.h"

namespace tovira {

std::vector<DictationJournalPage::Day> groupByDay(const std::vector<Dictation>& dictations, const std::string& query,
                                                  Date now, const Calendar& calendar) {
    std::vector<DictationJournalPage::Day> days;
    const std::string locale = appLocale();
    for (const Dictation& entry : dictations) {
        // An empty query lets everything through. An entry without an application name is matched
        // as if the name were empty, so its text decides. Filtering comes before the title is
        // made, so a day with no matches gets no heading.
        if (!query.empty() && !tovira::Text::localizedStandardContains(entry.text, query, locale) &&
            !tovira::Text::localizedStandardContains(entry.appName.value_or(""), query, locale)) {
            continue;
        }
        std::string title = dayTitle(entry.date, now, calendar);
        // A title is compared with the last group alone, so the entries must arrive with each
        // day's items together. Two from today followed by one from yesterday give two groups of 2
        // and 1; today, yesterday, today would give three groups, with today's heading twice.
        if (days.empty() || days.back().title != title) days.push_back({std::move(title), {}});
        days.back().items.push_back(entry);
    }
    return days;
}

using namespace kit;

namespace {

// The tip and the accessibility label are separate because the copy button changes its label after
// copying while its tip stays the same.
View iconButton(const std::string& symbol, const std::string& tip, const std::string& label,
                std::function<void()> action) {
    return Button(Image(symbol).frame(28, 24).contentShape(Rectangle()), std::move(action))
        .buttonStyle(PlainButtonStyle())
        .help(tip)
        .accessibilityLabel(label);
}

// The page calls this for any status but on, so passing the first check means that the permission
// is missing. The handler is copied into the button because the click comes after this function
// has returned, and it is tested there because calling an empty std::function throws.
View statusCard(DictationJournalPage::Status status, const std::function<void()>& openSettings) {
    if (status == DictationJournalPage::Status::off) {
        return NoteCard{HStack({.spacing = 8},
                               {kit::Text(localized("Диктовку вимкнено.")), Spacer(),
                                Button(kit::Text(localized("Увімкнути в налаштуваннях")),
                                       [openSettings] {
                                           if (openSettings) openSettings();
                                       })
                                    .buttonStyle(BorderlessButtonStyle())
                                    .foreground(Palette::accent)})};
    }
    // What is missing is the X server's to give, not a setting anywhere on
    // the desktop: the card says what to do and offers no button that could
    // do nothing.
    return NoteCard{kit::Text(localized("Щоб Tovira чув клавішу в інших застосунках і вставляв текст, увімкніть його в "
                                        "Системних параметрах → Приватність і безпека → %@.",
                                        accessibilityPermissionName()))
                        .fixedSize(false, true)};
}

}  // namespace

View DictationRow::body(ViewContext& context) const {
    State<bool> copied = context.state("copied", false);
    // Shared by the button and the context menu. It holds its own copies of the handler and the
    // text, as it runs after this body has returned.
    const std::function<void()> copyEntry = [copy = copy, text = dictation.text, copied] {
        if (copy) copy(text);
        copied.set(true);
    };
    std::string application = dictation.appName.value_or(localized("Невідомий застосунок"));
    // An entry whose text did not reach the application says so after the name, as in "Safari · не
    // вставлено"; the suffix also follows the substitute for an unknown name.
    if (!dictation.inserted) application += " · " + localized("не вставлено");
    View appIcon = icon ? View(Image::file(*icon).resizable()) : View(Image("app.dashed"));

    View content = HStack(
        {.alignment = VerticalAlignment::firstTextBaseline, .spacing = 12},
        {kit::Text(time)
             .font(Font::system(12))
             .monospacedDigit()
             .foreground(Palette::inkSecondary)
             .frame(FrameOptions{.width = 42, .alignment = Alignment::leading()}),
         VStack({.alignment = HorizontalAlignment::leading, .spacing = 5},
                {kit::Text(dictation.text)
                     .font(Font::system(14.5))
                     .lineSpacing(2)
                     .foreground(Palette::ink)
                     .textSelection(true)
                     .fixedSize(false, true),
                 HStack({.spacing = 5}, {appIcon.frame(14, 14), kit::Text(application)})
                     .font(Font::system(12))
                     .foreground(Palette::inkSecondary)}),
         Spacer(8),
         HStack({.spacing = 2},
                {iconButton(*copied ? "checkmark" : "doc.on.doc", localized("Скопіювати текст"),
                            localized(*copied ? "Скопійовано" : "Скопіювати текст"), copyEntry),
                 iconButton("trash", localized("Видалити з журналу"), localized("Видалити з журналу"),
                            remove ? remove : [] {})})
             .font(Font::system(13))
             .foreground(Palette::inkSecondary)});
    return content.padding(EdgeInsets{.top = 10, .leading = 16, .bottom = 10, .trailing = 16})
        .contextMenu({MenuItem::button(localized("Скопіювати текст"), copyEntry), MenuItem::divider(),
                      MenuItem::button(localized("Видалити з журналу"), remove ? remove : [] {}).destructive()})
        .task(Key(*copied), [copied](TaskScope& scope) {
            if (*copied) scope.sleep(copiedFeedback, [copied] { copied.set(false); }, [copied] { copied.set(false); });
        });
}

View DictationJournalPage::body(ViewContext& context) const {
    std::vector<View> items;
    items.push_back(VStack(
        {.alignment = HorizontalAlignment::leading, .spacing = 6},
        {kit::Text(localized("Диктовки")).font(Font::system(26, Font::bold)).foreground(Palette::ink),
         kit::Text(localized("Утримуйте %@, говоріть і відпустіть: текст з’явиться там, де курсор, у будь-якому застосунку.",
                        keyText(key)))
             .font(Font::system(13))
             .foreground(Palette::inkSecondary)
             .fixedSize(false, true)}));
    // The card comes in addition to the entries: the journal stays readable and searchable while
    // dictation is off or lacks its permission.
    if (status != Status::on) {
        items.push_back(statusCard(status, context.environment().openSettings));
    }

    for (const Day& day : days) {
        std::vector<View> rows;
        for (const Dictation& entry : day.items) {
            // A divider goes before each row except the first. Its inset of 70 is the row's 16 of
            // padding, 42 for the time and 12 of spacing, so the line starts where the dictated
            // text does.
            if (!rows.empty()) rows.push_back(Divider().padding(EdgeInsets{.leading = 70}));
            rows.push_back(DictationRow{
                .dictation = entry,
                .remove = [remove = remove, id = entry.id] {
                    if (remove) remove(id);
                },
                .copy = copy,
                .icon = icon ? icon(entry.bundleID) : std::nullopt,
                .time = calendar ? calendar->format(entry.date, "jmm") : std::string()});
        }
        items.push_back(VStack(
            {.alignment = HorizontalAlignment::leading, .spacing = 8},
            {kit::Text(day.title).font(Font::system(13, Font::bold)).foreground(Palette::inkSecondary),
             VStack({.alignment = HorizontalAlignment::leading, .spacing = 0}, std::move(rows))
                 .padding(EdgeInsets{.top = 4, .bottom = 4})
                 .frame(FrameOptions{.maxWidth = infinity, .alignment = Alignment::leading()})
                 .background(RoundedRectangle(16).fill(Palette::card).shadow(Color::black().opacity(0.04), 1, 0, 1))}));
    }
    // Tests the groups, not the stored entries, so a search without matches ends up here too;
    // emptyText lets the caller tell that case from a journal with no entries yet.
    if (days.empty()) {
        items.push_back(kit::Text(emptyText.value_or(localized("Тут з’являтимуться ваші диктовки: що, коли й у який "
                                                          "застосунок вставлено. Звук не зберігається.")))
                            .font(Font::system(14))
                            .foreground(Palette::inkSecondary)
                            .fixedSize(false, true)
                            .padding(EdgeInsets{.top = 8}));
    }
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 18}, std::move(items))
        .padding(EdgeInsets{.top = 28, .leading = 40, .bottom = 32, .trailing = 40})
        .frame(FrameOptions{.maxWidth = 800, .alignment = Alignment::leading()})
        .frame(FrameOptions{.maxWidth = infinity});
}

}  // namespace tovira
