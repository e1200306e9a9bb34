/*
 * Turns the model manager's packages into a radio picker with status rows. Each build filters,
 * orders and labels the catalog; a pick goes to the manager as a package id, and the manager's
 * observer asks for the next build. The status rows come from the package the manager holds as
 * selected for each purpose, so they follow the pick.
 */
#include "ui/settings/model_settings.h"

#include <algorithm>

#include "base/localized.h"
#include "models/byte_count_text.h"
#include "models/local_model_catalog.h"
#include "ui/kit/kit.h"
#include "ui/settings/model_status_row.h"

namespace tovira {

using namespace kit;
using kit::Text;

std::vector<ModelPackage> ModelSettings::summaryChoices(const std::vector<ModelPackage>& packages, bool canRunLarge,
                                                        const std::string& selectedID) {
    std::vector<ModelPackage> choices;
    for (const ModelPackage& package : packages) {
        if (package.purpose != ModelPurpose::summary) continue;
        // The selected package stays in even on a smaller machine; without that the picker's value
        // would match none of its options.
        if (!canRunLarge && package.id == modelPackageIDs::gemmaE4B && package.id != selectedID) continue;
        choices.push_back(package);
    }
    // The test is true only for the larger package against a different one, so that package moves
    // to the front and the others, equal to each other, keep catalog order: A, large, B becomes
    // large, A, B.
    std::stable_sort(choices.begin(), choices.end(), [](const ModelPackage& a, const ModelPackage& b) {
        return a.id == modelPackageIDs::gemmaE4B && b.id != modelPackageIDs::gemmaE4B;
    });
    return choices;
}

std::string ModelSettings::choiceLabel(const ModelPackage& package) {
    // Every package other than the larger one gets the "faster" label, so a third summary package
    // would get it too.
    return localized(package.id == modelPackageIDs::gemmaE4B ? "Точніше · " : "Швидше · ") + package.name + " · " +
           byteCountText(package.estimatedBytes, ByteCountStyle::file);
}

View ModelSettings::body(ViewContext& context) const {
    context.keep(models->observe(context.rebuild()));
    SettingsModels* manager = models;
    std::vector<PickerOption<std::string>> choices;
    for (const ModelPackage& package : summaryChoices(manager->packages(), canRunLarge, manager->selectedSummaryID())) {
        choices.push_back({package.id, choiceLabel(package)});
    }
    const Binding<std::string> selection([manager] { return manager->selectedSummaryID(); },
                                         [manager](const std::string& id) { manager->selectSummaryModel(id); });
    std::vector<View> summaryRows{
        Picker<std::string>(localized("Модель підсумків"), selection, std::move(choices))
            .pickerStyle(PickerStyle::radioGroup)};
    // With no selected summary package the section holds the picker alone.
    if (auto summary = manager->package(ModelPurpose::summary)) {
        summaryRows.push_back(ModelStatusRow{manager, *summary});
    }
    std::vector<View> sections{
        Section(std::move(summaryRows), Text(localized("Підсумки")),
                Text(localized(canRunLarge ? "Точніша модель знаходить більше домовленостей, але пише підсумок "
                                             "довше: близько хвилини на пів години розмови."
                                           : "Точнішій моделі потрібен Mac із 16 ГБ пам'яті.")))};
    if (auto speech = manager->package(ModelPurpose::speech)) {
        sections.push_back(Section({ModelStatusRow{manager, *speech}}, Text(localized("Розпізнавання мовлення"))));
    }
    return Form(std::move(sections));
}

}  // namespace tovira
