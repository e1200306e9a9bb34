#include "ui/settings/storage_settings.h"

#include "base/localized.h"
#include "models/byte_count_text.h"
#include "ui/kit/kit.h"

namespace tovira {

using namespace kit;
using kit::Text;

namespace {

View labelled(const std::string& label, View value) {
    return HStack({Text(localized(label)), Spacer(12), value.foreground(Color::secondaryLabel())});
}

}  // namespace

std::optional<std::filesystem::path> StorageSettings::modelsFolder(const SettingsModels& models) {
    if (models.packages().empty()) return std::nullopt;
    return (models.root() / models.packages().front().id).parent_path();
}

std::string StorageSettings::sizeText(std::optional<std::int64_t> bytes) {
    return bytes ? byteCountText(*bytes, ByteCountStyle::file) : "…";
}

View StorageSettings::body(ViewContext& context) const {
    using Bytes = std::optional<std::int64_t>;
    const State<Bytes> meetingsBytes = context.state("meetingsBytes", Bytes());
    const State<Bytes> modelsBytes = context.state("modelsBytes", Bytes());
    const State<Bytes> freeBytes = context.state("freeBytes", Bytes());

    const std::filesystem::path meetings = meetingsFolder;
    const std::optional<std::filesystem::path> modelsRoot = modelsFolder(*models);
    StorageMeasurer* measuring = measurer;
    const Workspace* desktop = workspace;
    View folder = Text(meetings.string()).lineLimit(1).truncationMode(TruncationMode::middle).textSelection(true);
    return Form({
                    Section({labelled("Папка", folder), labelled("Займають", Text(sizeText(*meetingsBytes))),
                             HStack({Spacer(), Button(localized("Показати у Finder"), [desktop, meetings] {
                                         desktop->activateFileViewerSelecting(meetings);
                                     })})},
                            Text(localized("Зустрічі"))),
                    Section({labelled("Моделі", Text(sizeText(*modelsBytes))),
                             labelled("Вільно на диску", Text(sizeText(*freeBytes)))},
                            std::nullopt,
                            Text(localized("Аудіо зустрічі стискається, щойно готовий текст: година розмови займає "
                                           "близько 50 МБ."))),
                })
        .task([measuring, meetings, modelsRoot, meetingsBytes, modelsBytes, freeBytes](TaskScope&) {
            // The handles write to nothing once the tab's state is gone.
            measuring->measure(meetings, modelsRoot, [meetingsBytes, modelsBytes, freeBytes](StorageFigures figures) {
                meetingsBytes.set(figures.meetingsBytes);
                modelsBytes.set(figures.modelsBytes);
                freeBytes.set(figures.freeBytes);
            });
        });
}

}  // namespace tovira
