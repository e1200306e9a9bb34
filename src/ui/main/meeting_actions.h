#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/observable.h"
#include "base/uuid.h"
#include "platform/workspace.h"
#include "records/meeting.h"
#include "records/meeting_store.h"
#include "ui/kit/menu.h"
#include "ui/kit/save_panel.h"

namespace tovira {

// The pending rename and delete of one meeting and the last failure of an
// action on a meeting; the main window shows a dialog for each while it is
// set. One per main-window content, over the store. Main thread only.
class MeetingActions {
public:
    // The Markdown file of a meeting (its summary and its conversation); the
    // meeting page's export unless a test gives another.
    using MarkdownText = std::function<std::string(const Meeting&)>;
    // Runs the desktop's save dialog: the chosen path, or none.
    using SavePanel = std::function<std::optional<std::string>(const kit::SavePanelRequest&)>;

    MeetingActions(MeetingStore& store, const Workspace& workspace, MarkdownText markdown = {});
    MeetingActions(const MeetingActions&) = delete;
    MeetingActions& operator=(const MeetingActions&) = delete;

    const Observable<std::optional<Uuid>>& renaming() const { return renaming_; }
    const Observable<std::string>& newTitle() const { return newTitle_; }
    const Observable<std::optional<Uuid>>& deleting() const { return deleting_; }
    const Observable<std::optional<std::string>>& errorText() const { return errorText_; }
    void setRenaming(std::optional<Uuid> id) { renaming_.set(id); }
    void setNewTitle(std::string title) { newTitle_.set(std::move(title)); }
    void setDeleting(std::optional<Uuid> id) { deleting_.set(id); }
    void setErrorText(std::optional<std::string> text) { errorText_.set(std::move(text)); }

    MeetingStore& store() const { return store_; }

    // Gives the meeting in `renaming` the trimmed new title; a blank title
    // changes nothing.
    void commitRename();
    // The title of the meeting in `deleting`; empty when there is none.
    std::string deletingTitle() const;
    // Deletes the meeting in `deleting`; the store refuses one being
    // recorded or processed.
    void confirmDelete();
    // Opens the meetings folder in the file manager with the meeting's folder
    // selected.
    void showInFinder(const Uuid& id) const;
    // Asks where to save `meeting` as Markdown and writes it there.
    void exportMarkdown(const Meeting& meeting, const SavePanel& savePanel);

    // The file name offered for a meeting's Markdown file.
    static std::string suggestedFileName(const std::string& title);

private:
    MeetingStore& store_;
    const Workspace& workspace_;
    MarkdownText markdown_;
    Observable<std::optional<Uuid>> renaming_;
    Observable<std::string> newTitle_;
    Observable<std::optional<Uuid>> deleting_;
    Observable<std::optional<std::string>> errorText_;
};

// The four actions on one meeting, as menu entries.
std::vector<kit::MenuItem> meetingMenuItems(const Meeting& meeting, MeetingActions& actions,
                                            MeetingActions::SavePanel savePanel);

}  // namespace tovira
