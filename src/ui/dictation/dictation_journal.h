#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/calendar.h"
#include "dictation/dictation_controller.h"
#include "ui/dictation/dictation_journal_page.h"
#include "dictation/dictation_store.h"
#include "platform/pasteboard.h"
#include "platform/workspace.h"
#include "ui/kit/component.h"
#include "ui/kit/view.h"

namespace tovira {

// The main window's dictations page bound to the journal and the
// controller: rebuilt whenever the entries, the key, the switch or the
// permission change, or the search text; a failed deletion is shown in an
// alert.
struct DictationJournal {
    std::reference_wrapper<DictationStore> store;
    // None when the application has no dictation: the page reads it off.
    DictationController* dictation = nullptr;
    std::string query;
    std::reference_wrapper<Pasteboard> pasteboard;
    std::reference_wrapper<const Workspace> workspace;
    std::reference_wrapper<const Calendar> calendar;

    static DictationJournalPage::Status status(bool isEnabled, bool isTrusted);
    kit::View body(kit::ViewContext& context) const;
};

// The icon file of the installed application with `identifier`, looked up
// once a run; none for the generic application icon.
std::optional<std::string> applicationIcon(const Workspace& workspace, const std::optional<std::string>& identifier);

}  // namespace tovira
