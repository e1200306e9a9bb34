/*
 * Builds the storage tab from the figures held in the binding and asks the measurer for new ones
 * in the form's task. Each body call reads the binding once; the measurer's callback writes it
 * later, on the main queue. The meetings size turns optional on the way, so that unmeasured
 * differs from zero bytes.
 */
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

// Takes the parent of the first package's path, so a folder inside the id counts: "a/b" gives
// root/a, while a plain "b" gives root. Later packages are not looked at.
std::optional<std::filesystem::path> StorageSettings::modelsFolder(const SettingsModels& models) {
    if (models.packages().empty()) return std::nullopt;
    return (models.root() / models.packages().front().id).parent_path();
}

// Zero is a measured size and is formatted. An empty value gives the ellipsis whatever the cause,
// so a missing models folder or unknown free space shows it after measuring too.
std::string StorageSettings::sizeText(std::optional<std::int64_t> bytes) {
    return bytes ? byteCountText(*bytes, ByteCountStyle::file) : "…";
}

View StorageSettings::body() const {
    const StorageValues shown = values.get();
    const std::filesystem::path meetings = meetingsFolder;
    const std::optional<std::filesystem::path> modelsRoot = modelsFolder(*models);
    // Copied to locals so that the closures below hold the pointers and paths themselves and not
    // this struct.
    StorageMeasurer* measuring = measurer;
    const Workspace* desktop = workspace;
    View folder = Text(meetings.string()).lineLimit(1).truncationMode(TruncationMode::middle).textSelection(true);
    return Form({
                    Section({labelled("Папка", folder), labelled("Займають", Text(sizeText(shown.meetingsBytes))),
                             HStack({Spacer(), Button(localized("Показати у Finder"), [desktop, meetings] {
                                         desktop->activateFileViewerSelecting(meetings);
                                     })})},
                            Text(localized("Зустрічі"))),
                    Section({labelled("Моделі", Text(sizeText(shown.modelsBytes))),
                             labelled("Вільно на диску", Text(sizeText(shown.freeBytes)))},
                            std::nullopt,
                            Text(localized("Аудіо зустрічі стискається, щойно готовий текст: година розмови займає "
                                           "близько 50 МБ."))),
                })
        .task([measuring, meetings, modelsRoot, store = values](TaskScope&) {
            // The binding writes to nothing once the window's state is gone.
            measuring->measure(meetings, modelsRoot, [store](StorageFigures figures) {
                store.set({figures.meetingsBytes, figures.modelsBytes, figures.freeBytes});
            });
        });
}

}  // namespace tovira
