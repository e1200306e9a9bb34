/*
 * Lays out the today page as one column: the date and heading, the hero, then the newest meetings
 * or a hint when there are none. The page only reads its own value: the recording state,
 * permissions and callbacks are passed on to TodayHero, and each card becomes a button around a
 * TodayCard. Clicks leave through `record`, `fix` and `open`, so what they do is up to whoever
 * filled in the page.
 */
#include "ui/main/today_page.h"

#include <utility>

#include "base/localized.h"
#include "records/app_locale.h"
#include "ui/kit/kit.h"
#include "ui/main/card_columns.h"
#include "ui/main/today_card.h"
#include "ui/main/today_hero.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

View TodayPage::body() const {
    View recent;
    // Both branches assign `recent`, which lets the column below place the hint and the cards in
    // the same way.
    if (cards.empty()) {
        recent = Text(localized("Тут будуть останні зустрічі: назва, тривалість і що вирішили."))
                     .font(Font::system(13))
                     .foreground(Palette::inkSecondary)
                     .padding(18)
                     .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
                     .background(RoundedRectangle(18).fill(Palette::card.opacity(0.6)));
    } else {
        std::vector<View> buttons;
        for (const Card& card : cards) {
            // The closure copies `open` and the meeting's id, since it runs after body() has
            // returned and must not hold on to the loop's reference.
            buttons.push_back(Button(View(TodayCard{card}),
                                     [open = open, id = card.id] {
                                         // Without a handler the click does nothing; calling an
                                         // empty std::function would throw.
                                         if (open) open(id);
                                     })
                                  .buttonStyle(PlainButtonStyle())
                                  .help(localized("Відкрити зустріч"))
                                  .identifier("card." + card.id.text()));
        }
        recent = CardColumns{.spacing = 16, .columns = 3, .narrowest = 190}(std::move(buttons));
    }
    // The two closing frames work in order: the first caps the column at 1100, the second takes
    // the full width and keeps the column at the leading edge. The padding is inside the cap, so
    // the content gets at most 1100 - 34 - 34 = 1032.
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 22},
                  {
                      VStack({.alignment = HorizontalAlignment::leading, .spacing = 4},
                             {
                                 Text(dateText(date, appCalendar()))
                                     .font(Font::system(13, Font::medium))
                                     .foreground(Palette::inkSecondary),
                                 Text(localized("Сьогодні"))
                                     .font(Font::system(34, Font::bold))
                                     .tracking(-0.8)
                                     .accessibilityAddTraits(AccessibilityTraits::header),
                             }),
                      View(TodayHero{.recording = recording,
                                     .microphone = microphone,
                                     .microphoneName = microphoneName,
                                     .otherApps = otherApps,
                                     .modelsReady = modelsReady,
                                     .record = record,
                                     .fix = fix}),
                      Text(localized("Останні зустрічі"))
                          .font(Font::system(19, Font::bold))
                          .tracking(-0.3)
                          .accessibilityAddTraits(AccessibilityTraits::header),
                      recent,
                  })
        .padding(EdgeInsets{.top = 22, .leading = 34, .bottom = 28, .trailing = 34})
        .frame({.maxWidth = 1100, .alignment = Alignment::leading()})
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .foreground(Palette::ink);
}

}  // namespace tovira
