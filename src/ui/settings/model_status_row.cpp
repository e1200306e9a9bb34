/*
 * Maps one package's readiness to a text or progress line and, where there is something to do, a
 * button. It reads the state once per build and observes nothing, so its owner must rebuild it
 * when the readiness changes.
 */
#include "ui/settings/model_status_row.h"

#include "base/localized.h"
#include "models/byte_count_text.h"
#include "ui/kit/kit.h"

namespace tovira {

using namespace kit;
using kit::Text;
using Case = ModelReadiness::Case;

std::string downloadTitle(const ModelPackage& package) {
    return localized("Завантажити · ") + byteCountText(package.estimatedBytes, ByteCountStyle::file);
}

View ModelStatusRow::body() const {
    const ModelReadiness state = models->state(package.id);
    SettingsModels* manager = models;
    // The closures copy the package, so a click does not depend on this row still existing.
    const ModelPackage row = package;
    View line;
    View button;
    // Nothing is left to do when the job ends: the outcome shows through the readiness at the next
    // build.
    const auto download = [manager, row] { manager->prepareAndWait(row, [] {}); };
    switch (state.kind()) {
    case Case::downloading:
        // Until a fraction is known the bar stands at 0.
        line = ProgressView(state.fraction().value_or(0)).frame({.maxWidth = 240});
        button = Button(localized("Скасувати"), [manager, row] { manager->cancel(row); });
        break;
    case Case::failed:
        line = Text(state.message().value_or("")).foreground(Color::systemRed()).fixedSize(false, true);
        button = Button(downloadTitle(package), download);
        break;
    case Case::missing:
        line = Text(state.displayText()).foreground(Color::secondaryLabel());
        button = Button(downloadTitle(package), download);
        break;
    case Case::preparing:
    // The button stays an empty view in both cases, so preparation cannot be cancelled from here.
    case Case::ready: line = Text(state.displayText()).foreground(Color::secondaryLabel()); break;
    }
    return HStack({VStack({.alignment = HorizontalAlignment::leading, .spacing = 2}, {Text(package.name), line}),
                   Spacer(), button});
}

}  // namespace tovira
