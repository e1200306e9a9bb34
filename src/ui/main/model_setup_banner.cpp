/*
 * Turns the model manager's state into a strip with one of two faces: a progress bar with its
 * percentage, or a description, an optional failure and a button. `body` watches the manager,
 * `look` reduces it to plain values, and `content` draws from those values alone, so the drawing
 * needs no manager. The static helpers take packages and states as arguments, and `packages`
 * supplies the selection they work on. Pressing the button hands that selection back to the
 * manager.
 */
#include "ui/main/model_setup_banner.h"

#include <cmath>
#include <utility>

#include "base/localized.h"
#include "models/byte_count_text.h"
#include "ui/kit/kit.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;
using kit::Text;

namespace {

// Null when the manager has no state for the package, which callers take as neither working nor
// failed. The pointer leads into `states` and must not outlive that map's entry.
const ModelReadiness* stateOf(const ModelManager::States& states, const ModelPackage& package) {
    const auto found = states.find(package.id);
    return found == states.end() ? nullptr : &found->second;
}

}  // namespace

std::vector<ModelPackage> ModelSetupBanner::packages() const {
    std::vector<ModelPackage> selected;
    // This order carries through: it sets how the names read in the description and which failure
    // is found first.
    for (const ModelPurpose purpose : {ModelPurpose::speech, ModelPurpose::summary}) {
        if (auto package = models.get().package(purpose)) selected.push_back(std::move(*package));
    }
    return selected;
}

ModelSetupBanner::Look ModelSetupBanner::look() const {
    const ModelManager& manager = models.get();
    // Read once, so that the working flag, the description and the failure all speak of the same
    // selection.
    const std::vector<ModelPackage> selected = packages();
    return {.isWorking = isWorking(selected, manager.states().get()),
            .progress = manager.selectedProgress(),
            .description = description(selected, manager.selectedBytes()),
            .failure = failure(selected, manager.states().get())};
}

// One busy package is enough, even if the other has failed; the strip then shows progress and
// holds the failure back until nothing is working.
bool ModelSetupBanner::isWorking(const std::vector<ModelPackage>& packages, const ModelManager::States& states) {
    for (const ModelPackage& package : packages) {
        const ModelReadiness* state = stateOf(states, package);
        if (state && (state->is(ModelReadiness::Case::downloading) || state->is(ModelReadiness::Case::preparing))) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> ModelSetupBanner::failure(const std::vector<ModelPackage>& packages,
                                                     const ModelManager::States& states) {
    for (const ModelPackage& package : packages) {
        const ModelReadiness* state = stateOf(states, package);
        if (state && state->is(ModelReadiness::Case::failed)) return state->message();
    }
    return std::nullopt;
}

std::string ModelSetupBanner::title(bool isWorking) {
    return localized(isWorking ? "Завантажуємо моделі" : "Підготуйте Tovira");
}

std::string ModelSetupBanner::progressLine(double progress) {
    // Truncated, so 0.999 gives 99 and 100 appears only at 1. The integer type is the one `%lld`
    // expects.
    const auto percent = static_cast<long long>(std::trunc(progress * 100));
    return localized("%lld%% · Можна вже записувати: обробка почнеться, щойно моделі будуть готові.", percent);
}

// Two packages read as "A і B"; a single one stands without the joining word.
std::string ModelSetupBanner::description(const std::vector<ModelPackage>& packages, std::int64_t bytes) {
    std::string names;
    for (const ModelPackage& package : packages) {
        if (!names.empty()) names += localized(" і ");
        names += package.name;
    }
    return localized("Текст і підсумок створюються на цьому Mac. Для цього один раз завантажуються моделі: %@, %@.",
                     names, byteCountText(bytes, ByteCountStyle::file));
}

std::string ModelSetupBanner::buttonTitle(bool failed) {
    return localized(failed ? "Спробувати ще раз" : "Завантажити");
}

View ModelSetupBanner::body(ViewContext& context) const {
    const ModelManager& manager = models.get();
    // The selected ids are watched beside the states because choosing another model changes the
    // packages shown even when no state moves.
    context.watch(manager.states());
    context.watch(manager.selectedSpeechID());
    context.watch(manager.selectedSummaryID());
    // The manager owns the jobs, so the preparation outlives the banner,
    // which goes once the models are ready.
    return content(look(), [models = models, selected = packages()] { models.get().prepareAll(selected); });
}

// `download` is used just when the button is drawn, so it goes unused while working.
View ModelSetupBanner::content(const Look& look, std::function<void()> download) {
    std::vector<View> column{Text(title(look.isWorking)).font(Font::headline())};
    if (look.isWorking) {
        column.push_back(ProgressView(look.progress).frame({.maxWidth = 360}));
        column.push_back(
            Text(progressLine(look.progress)).font(Font::callout()).foreground(Palette::inkSecondary));
    } else {
        column.push_back(Text(look.description)
                             .font(Font::callout())
                             .foreground(Palette::inkSecondary)
                             .lineLimit(3));
        // A failure adds its message below the description, which stays, and also changes the
        // button's label to a retry.
        if (look.failure) {
            column.push_back(Text(*look.failure).font(Font::callout()).foreground(Color::systemRed()).lineLimit(2));
        }
    }

    std::vector<View> row{
        Image("arrow.down.circle").font(Font::title2()).foreground(Palette::ink),
        VStack({.alignment = HorizontalAlignment::leading, .spacing = 6}, std::move(column)),
        Spacer(0),
    };
    // While working there is no button, so the strip offers no second start of the same
    // preparation.
    if (!look.isWorking) {
        // The window's tint is its ink, light in the dark look: the label
        // takes the ink's opposite so that it shows on either.
        row.push_back(Button(Text(buttonTitle(look.failure.has_value())).foreground(Palette::inkInverse), std::move(download))
                          .buttonStyle(BorderedProminentButtonStyle()));
    }
    return HStack({.alignment = VerticalAlignment::top, .spacing = 14}, std::move(row))
        .padding(16)
        .background(Palette::card)
        .overlay(Divider(), Alignment::bottom());
}

}  // namespace tovira
