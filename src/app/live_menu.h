#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/app_host.h"
#include "app/meeting_selection.h"
#include "app/menu_panel.h"
#include "app/updater.h"
#include "audio/recording_permissions.h"
#include "base/calendar.h"
#include "calls/call_recorder.h"
#include "calls/call_watcher.h"
#include "dictation/dictation_controller.h"
#include "records/meeting_store.h"
#include "ui/kit/component.h"
#include "ui/main/recording_meeting.h"

namespace tovira {

// The tray panel bound to the long-lived objects: it reduces what they hold
// to the panel's value, again whenever one of them changes and at the start
// of every minute (so "Вчора" follows midnight), and carries out the rows'
// actions on them.
struct LiveMenu {
    MeetingStore& store;
    CallRecorder& recorder;
    MeetingSelection& selection;
    CallWatcher& calls;
    Updater& updater;
    RecordingPermissions& permissions;
    AppHost& host;
    const Calendar& calendar;
    // The text a meeting is copied as for an outside chatbot.
    std::function<std::string(const Meeting&)> chatbotText;
    // Where feedback is written to.
    std::string supportAddress;
    // None when the application has no dictation.
    DictationController* dictation = nullptr;
    // The meeting the recording rows stand for, kept by the panel's view
    // from one build to the next; none outside a view (the recorder's own
    // id stands in).
    std::shared_ptr<const RecordingMeeting> recordingMeeting = nullptr;

    kit::View body(kit::ViewContext& context) const;

    MenuPanel makeMenuPanel(Date now) const;
    void performMenuAction(const MenuPanel::Action& action) const;
    // "mailto:" with the support address and the subject.
    static std::string feedbackURL(const std::string& address);
};

}  // namespace tovira
