/*
 * Keeps a pending rename or delete as a meeting id and carries it out on the store once the user
 * confirms. The rename and delete menu entries only set that pending state, while showing the
 * folder and exporting act at once. Confirming clears the id before touching the store, so the
 * dialog is over either way and a failure lands in the shared error text.
 */
#include "ui/main/meeting_actions.h"

#include <exception>
#include <utility>

#include "base/files.h"
#include "base/localized.h"
#include "base/text.h"
#include "records/meeting_storage_error.h"
#include "ui/meeting/meeting_copy.h"

namespace tovira {

namespace {

// Storage errors give their own description, other standard exceptions their what(). The pointer
// must not be null, as rethrowing requires; the callers here pass the current exception from
// inside a catch block.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MeetingStorageError& storage) {
        return storage.description();
    } catch (const std::exception& other) {
        return other.what();
    }
}

}  // namespace

// An empty function is replaced by the standard export, so exportMarkdown can call the member
// without testing it.
MeetingActions::MeetingActions(MeetingStore& store, const Workspace& workspace, MarkdownText markdown)
    : store_(store), workspace_(workspace), markdown_(markdown ? std::move(markdown) : MarkdownText(markdownExport)) {}

void MeetingActions::commitRename() {
    const std::optional<Uuid> id = renaming_.get();
    if (!id) return;
    // The id was copied out above, so clearing the observable here leaves it usable below. A blank
    // title therefore also ends the rename.
    renaming_.set(std::nullopt);
    const std::string title = tovira::Text::trimmingWhitespaceAndNewlines(newTitle_.get());
    if (title.empty()) return;
    // Read anew from the store, so only the title differs from what the store holds now; a meeting
    // that has gone meanwhile is reported, not recreated.
    std::optional<Meeting> meeting = store_.meeting(*id);
    if (!meeting) {
        errorText_.set(MeetingStorageError::meetingNotFound().description());
        return;
    }
    meeting->title = title;
    try {
        store_.save(*meeting);
    } catch (...) {
        errorText_.set(describe(std::current_exception()));
    }
}

std::string MeetingActions::deletingTitle() const {
    if (!deleting_.get()) return {};
    const std::optional<Meeting> meeting = store_.meeting(*deleting_.get());
    return meeting ? meeting->title : std::string();
}

void MeetingActions::confirmDelete() {
    const std::optional<Uuid> id = deleting_.get();
    if (!id) return;
    deleting_.set(std::nullopt);
    try {
        store_.deleteMeeting(*id);
    } catch (...) {
        errorText_.set(describe(std::current_exception()));
    }
}

void MeetingActions::showInFinder(const Uuid& id) const {
    workspace_.activateFileViewerSelecting(store_.rootDirectory() / tovira::Text::uppercased(id.text()));
}

void MeetingActions::exportMarkdown(const Meeting& meeting, const SavePanel& savePanel) {
    if (!savePanel) return;
    const std::optional<std::string> path =
        savePanel({.suggestedName = suggestedFileName(meeting.title), .allowedExtensions = {"md", "txt"}});
    if (!path || path->empty()) return;
    // The text is built only after a path was chosen, and inside the try, so a failure in building
    // it is reported like a failed write.
    try {
        Files::writeAtomically(*path, markdown_(meeting));
    } catch (...) {
        errorText_.set(describe(std::current_exception()));
    }
}

// Separators become hyphens so that a title can't be read as a path: "Q1/Q2: plan" gives "Q1-Q2-
// plan.md".
std::string MeetingActions::suggestedFileName(const std::string& title) {
    std::string name = title;
    for (char& c : name) {
        if (c == '/' || c == ':' || c == '\\') c = '-';
    }
    return name + ".md";
}

std::vector<kit::MenuItem> meetingMenuItems(const Meeting& meeting, MeetingActions& actions,
                                            MeetingActions::SavePanel savePanel) {
    using kit::MenuItem;
    // The entries keep this pointer, so the actions object must outlive the menu.
    MeetingActions* target = &actions;
    const bool deletable = meeting.stage != ProcessingStage::recording &&
                           meeting.stage != ProcessingStage::transcribing &&
                           meeting.stage != ProcessingStage::summarizing;
    return {
        MenuItem::button(localized("Перейменувати…"),
                         [target, id = meeting.id, title = meeting.title] {
                             // The title goes in first, because setting the renaming id is what
                             // brings up the dialog.
                             target->setNewTitle(title);
                             target->setRenaming(id);
                         }),
        MenuItem::button(localized("Показати у Finder"), [target, id = meeting.id] { target->showInFinder(id); }),
        MenuItem::button(localized("Зберегти як Markdown…"),
                         [target, meeting, savePanel] { target->exportMarkdown(meeting, savePanel); })
            .disabled(meeting.effectiveSegments().empty()),
        MenuItem::divider(),
        MenuItem::button(localized("Видалити зустріч…"), [target, id = meeting.id] { target->setDeleting(id); })
            .destructive()
            .disabled(!deletable),
    };
}

}  // namespace tovira
