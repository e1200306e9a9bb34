/*
 * Builds the about tab from the version, the support address, the updater and the model packages,
 * with static helpers for the texts and the list of credits. A change in the models rebuilds the
 * body, which filters the credits anew. The buttons act through openURL or the updater's
 * controller.
 */
#include "ui/settings/about_settings.h"

#include "base/localized.h"
#include "base/percent_encoding.h"
#include "models/local_model_catalog.h"
#include "ui/kit/kit.h"
#include "ui/style/bubble_mark.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

namespace {

View link(const std::string& title, std::function<void()> open) {
    return Button(Text(title), std::move(open)).buttonStyle(BorderlessButtonStyle());
}

}  // namespace

// Each part falls back on its own: version 1.2 without a build number reads "Версія 1.2 (—) ·
// бета".
std::string AboutSettings::versionLine(const AppVersion& version) {
    return localized("Версія ") + version.shortVersion.value_or("—") + " (" + version.build.value_or("—") + ")" +
           localized(" · бета");
}

std::string AboutSettings::supportMailURL(const std::string& address) {
    // Only the subject is encoded. The address goes in as given, so it must already be fit for a
    // mailto URL.
    return "mailto:" + address + "?subject=" + percentEncoded(localized("Tovira для Mac"));
}

std::vector<ModelPackage> AboutSettings::creditedPackages(const SettingsModels& models) {
    std::vector<ModelPackage> credited;
    for (const ModelPackage& package : models.packages()) {
        // Both conditions must hold to leave a package out: one with another id is credited even
        // while missing, and this one is credited in every state but missing.
        if (package.id == modelPackageIDs::parakeetV3 && models.state(package.id).is(ModelReadiness::Case::missing)) continue;
        credited.push_back(package);
    }
    return credited;
}

View AboutSettings::body(ViewContext& context) const {
    // The models must be set, as they are used without a check here and for the credits; the
    // updater may be null.
    context.keep(models->observe(context.rebuild()));
    // A copy for the button closures, so that they don't depend on this struct after the body
    // returns.
    auto open = openURL;
    // Null without an updater and also when the updater has no controller; both cases lead to the
    // package manager text below.
    UpdaterController* controller = updater ? updater->controller() : nullptr;
    const std::string mail = supportMailURL(supportAddress);
    View header = HStack({.spacing = 14},
                         {View(BubbleMark{.bubble = Palette::accent, .bars = Palette::onAccent}).frame(48, 48),
                          VStack({.alignment = HorizontalAlignment::leading, .spacing = 4},
                                 {Text("Tovira").font(Font::title2().weight(Font::semibold)),
                                  Text(versionLine(version)).foreground(Color::secondaryLabel())})});
    // A build without an update feed has nothing to check: the package
    // manager brings new versions.
    View update = controller
                      ? HStack({Text(localized("Нові версії Tovira перевіряє сам раз на день."))
                                    .foreground(Color::secondaryLabel()),
                                Spacer(), Button(localized("Перевірити зараз"), [controller] {
                                    controller->checkForUpdates();
                                })})
                      : Text(localized("Нові версії Tovira встановлює менеджер пакетів вашої системи."))
                            .foreground(Color::secondaryLabel())
                            .fixedSize(false, true);
    std::vector<View> credits;
    for (const ModelPackage& package : creditedPackages(*models)) {
        // Every purpose other than summary gets the speech recognition text, so a new purpose
        // needs a case of its own here.
        const std::string credit =
            package.purpose == ModelPurpose::summary
                ? localized("Підсумки: Google Gemma 4 у форматі MLX від mlx-community.")
                : localized("Розпізнавання мовлення: Parakeet Ultra від Moondream на основі NVIDIA Parakeet TDT 0.6B "
                            "v3, версія для Core ML від FluidInference.");
        // The link takes its own copy of the URL, because the package belongs to a temporary list
        // that is gone after the loop.
        credits.push_back(
            VStack({.alignment = HorizontalAlignment::leading, .spacing = 4},
                   {Text(package.name + " · " + package.license),
                    Text(credit).foreground(Color::secondaryLabel()).fixedSize(false, true),
                    link(localized("Джерело моделі"), [open, url = package.sourceURL] { open(url); })})
                .padding(Edges::vertical, 2));
    }
    return Form({
        Section({header,
                 Text(localized("Усе обробляється на цьому Mac. Звук, текст і підсумки нікуди не надсилаються."))
                     .foreground(Color::secondaryLabel())
                     .fixedSize(false, true),
                 link(localized("Написати в підтримку: ") + supportAddress, [open, mail] { open(mail); }), update}),
        Section(std::move(credits), Text(localized("Моделі й ліцензії"))),
    });
}

}  // namespace tovira
