/*
 * Connects the journal page to live data. The body watches the stored entries and, if there is a
 * controller, its switch, permission and key, then turns them into plain values and callbacks for
 * the page. Deleting goes back to the store, and a failure lands in a view state that drives the
 * alert. Application icons are resolved through a cache shared by all journals in the process.
 */
#include "ui/dictation/dictation_journal.h"

#include <filesystem>
#include <map>

#include "base/localized.h"
#include "records/meeting_storage_error.h"
#include "ui/kit/kit.h"
#include "ui/style/palette.h"

namespace tovira {

using namespace kit;

namespace {

namespace fs = std::filesystem;

// The workspace names an image file, or else an icon it could not find.
std::optional<std::string> imageFile(const std::string& icon) {
    std::error_code error;
    // A bare icon name is rejected first, as it would otherwise be looked up relative to the
    // working directory. The error_code overload makes a missing or unreadable path yield none
    // instead of throwing.
    if (!fs::path(icon).is_absolute() || !fs::is_regular_file(icon, error)) return std::nullopt;
    return icon;
}

}  // namespace

std::optional<std::string> applicationIcon(const Workspace& workspace, const std::optional<std::string>& identifier) {
    static std::map<std::string, std::optional<std::string>> icons;
    const std::string key = identifier.value_or("");
    // Failed lookups are cached as well, so an application without an icon is not searched for
    // again; one that gains an icon later keeps none until the next run. A missing identifier
    // shares the empty key.
    if (const auto found = icons.find(key); found != icons.end()) return found->second;
    std::optional<std::string> icon;
    if (identifier) {
        if (const auto location = workspace.applicationLocation(*identifier)) icon = imageFile(workspace.icon(*location));
    }
    icons.emplace(key, icon);
    return icon;
}

DictationJournalPage::Status DictationJournal::status(bool isEnabled, bool isTrusted) {
    // Off wins over a missing permission: with both false the page offers to switch dictation on
    // and does not ask for the permission yet.
    if (!isEnabled) return DictationJournalPage::Status::off;
    return isTrusted ? DictationJournalPage::Status::on : DictationJournalPage::Status::needsAccessibility;
}

View DictationJournal::body(ViewContext& context) const {
    const std::vector<Dictation>& entries = context.watch(store.get().dictations());
    // Without a controller these defaults stand, so the status becomes off and the header names
    // the right Command key.
    bool enabled = false;
    bool trusted = false;
    DictationKey key = DictationKey::rightCommand;
    if (dictation) {
        enabled = context.watch(dictation->isEnabled());
        trusted = context.watch(dictation->isTrusted());
        key = context.watch(dictation->key());
    }
    State<std::optional<std::string>> errorText = context.state<std::optional<std::string>>("errorText", std::nullopt);

    DictationJournalPage page{
        .days = groupByDay(entries, query, context.clock().now(), calendar.get()),
        .key = key,
        .status = status(enabled, trusted),
        .emptyText = query.empty() ? std::nullopt : std::optional<std::string>(localized("Нічого не знайдено")),
        .remove =
            [store = store, errorText](const Uuid& id) {
                try {
                    store.get().deleteDictation(id);
                } catch (const std::exception& error) {
                    errorText.set(storageFailureDescription(error));
                }
            },
        .copy = [pasteboard = pasteboard](const std::string& text) { pasteboard.get().copyString(text); },
        .icon = [workspace = workspace](const std::optional<std::string>& identifier) {
            return applicationIcon(workspace.get(), identifier);
        },
        .calendar = &calendar.get()};

    return ScrollView(View(std::move(page)))
        .background(Palette::paper)
        .alert(Binding<bool>([errorText] { return errorText->has_value(); },
                             [errorText](const bool& shown) {
                                 if (!shown) errorText.set(std::nullopt);
                             }),
               Alert{.title = localized("Не вдалося"),
                     .message = errorText->value_or(""),
                     .buttons = {{.title = "OK", .action = [errorText] { errorText.set(std::nullopt); }}}});
}

}  // namespace tovira
