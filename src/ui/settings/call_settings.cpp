/*
 * Lays out the call section: the switch for all offers, a row with a switch for each application,
 * and a footer on what is read. The result is a SetupSection, which draws the panel around the
 * rows.
 */
#include "ui/settings/call_settings.h"

#include "base/localized.h"
#include "ui/kit/kit.h"
#include "ui/recording/setup_section.h"

namespace tovira {

using namespace kit;
using kit::Text;

View CallSettings::body() const {
    const std::string offersTitle = localized("Пропонувати запис, коли починається дзвінок");
    std::vector<View> content{
        HStack({Text(offersTitle), Spacer(12), Toggle(offersTitle, offers).labelsHidden().accessibilityLabel(offersTitle)})};
    // With no applications the divider is left out too, and isOn is not called; with at least one,
    // isOn must be set.
    if (!apps.empty()) {
        content.push_back(Divider());
        const bool enabled = offers.get();
        for (const CallAppItem& app : apps) {
            View icon = app.icon ? View(Image::file(*app.icon).resizable())
                                 : Image("app.dashed").resizable().foreground(Color::secondaryLabel());
            // The row's identity comes from the application's id and not from its position, so it
            // holds when the list changes order.
            content.push_back(HStack({.spacing = 10}, {icon.frame(20, 20), Text(app.name), Spacer(12),
                                                       Toggle(app.name, isOn(app.id)).labelsHidden().accessibilityLabel(app.name)})
                                  .controlSize(ControlSize::small)
                                  .disabled(!enabled)
                                  .id(Key(app.id)));
        }
    }
    std::string footer = localized(
        "Tovira бачить лише, які застосунки користуються мікрофоном, і нічого не слухає, доки ви не натиснете "
        "«Записати».");
    if (readsTitles) footer += localized(" Щоб упізнати Meet чи Teams у браузері, читає назву його вікна.");
    return SetupSection{.title = localized("Дзвінки"), .footer = footer, .content = std::move(content)};
}

}  // namespace tovira
