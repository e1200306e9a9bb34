#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/default_microphone.h"
#include "audio/recording_permissions.h"
#include "base/calendar.h"
#include "base/date.h"
#include "calls/call_recorder.h"
#include "dictation/dictation.h"
#include "dictation/dictation_store.h"
#include "models/model_manager.h"
#include "processing/call_processor.h"
#include "records/meeting.h"
#include "records/meeting_store.h"
#include "ui/kit/component.h"
#include "ui/kit/view.h"
#include "app/updater.h"
#include "ui/main/meeting_actions.h"
#include "ui/main/meeting_list.h"
#include "app/meeting_selection.h"

namespace tovira {

// The toolbar's record button: starts a recording, or stops the running one
// (Ctrl+R in both states).
struct RecordButton {
    std::reference_wrapper<CallRecorder> recorder;

    kit::View body(kit::ViewContext& context) const;
};

// What the detail column shows for a meeting: the meeting page, given the
// meeting, its folder and what it may call.
struct MeetingPageInputs {
    Meeting meeting;
    std::filesystem::path folder;
    bool isProcessing = false;
    std::optional<std::string> microphoneName;
    bool modelsReady = false;
    std::function<void()> process;
    std::function<void(const std::optional<std::string>&)> rewrite;
    // The window's actions on this meeting, as its context menu has them.
    std::function<std::vector<kit::MenuItem>()> menuItems;
};

// The content of the window "main": the sidebar of meetings beside the
// detail column (today, the dictations journal or one meeting), the model
// banner above the detail, the toolbar, the bottom notice and the alerts.
// It turns a starting recording, a vanishing meeting and models becoming
// ready into navigation and processing.
struct MainView {
    using MeetingPage = std::function<kit::View(const MeetingPageInputs&)>;
    using DictationsPage = std::function<kit::View(const std::string& query)>;

    std::reference_wrapper<MeetingStore> store;
    std::reference_wrapper<CallRecorder> recorder;
    std::reference_wrapper<CallProcessor> processor;
    std::reference_wrapper<ModelManager> models;
    std::reference_wrapper<RecordingPermissions> permissions;
    std::reference_wrapper<MeetingSelection> selection;
    std::reference_wrapper<DictationStore> dictations;
    std::reference_wrapper<DefaultMicrophone> microphone;
    std::reference_wrapper<Updater> updater;
    std::reference_wrapper<MeetingActions> actions;
    // The meeting page and the dictations journal; placeholders until the
    // application joins the real pages.
    MeetingPage meetingPage = {};
    DictationsPage dictationsPage = {};

    kit::View body(kit::ViewContext& context) const;

    static bool modelsReady(const ModelManager& models);
    // The sidebar's models line, from the states of the selected packages
    // (speech, then summary; a purpose without a package left out).
    static std::string modelsStatus(bool ready, const std::vector<ModelReadiness>& selected, std::int64_t bytes,
                                    double progress);
    static std::string modelsStatus(const ModelManager& models);
    static std::int64_t dictationsToday(const std::vector<Dictation>& dictations, Date now, const Calendar& calendar);

    // Change rule 2: the selection after the store's list of ids changed;
    // none when it stays.
    struct Navigation {
        std::optional<Uuid> id;
        MeetingSelection::Page page;
        friend bool operator==(const Navigation&, const Navigation&) = default;
    };
    static std::optional<Navigation> afterMeetingsChanged(const std::optional<Uuid>& selected,
                                                          MeetingSelection::Page page, const std::vector<Uuid>& ids,
                                                          bool hasErrorText, bool hasNotice);

    static constexpr double sidebarMin = 240, sidebarIdeal = 288, sidebarMax = 360;
    static constexpr double minimumWidth = 820, minimumHeight = 520;
};

}  // namespace tovira
