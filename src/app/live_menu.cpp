#include "app/live_menu.h"

#include "app/tovira_app.h"
#include "base/localized.h"
#include "base/percent_encoding.h"
#include "ui/kit/kit.h"

namespace tovira {

kit::View LiveMenu::body(kit::ViewContext& context) const {
    context.watch(recorder.startedAt());
    context.watch(recorder.isStarting());
    context.watch(recorder.meetingID());
    context.watch(recorder.callApp());
    context.watch(recorder.problems());
    context.watch(calls.current());
    context.watch(store.meetings());
    context.watch(updater.waitingVersion());
    if (dictation) {
        context.watch(dictation->isEnabled());
        context.watch(dictation->isTrusted());
        context.watch(dictation->key());
    }
    LiveMenu menu = *this;
    // Left out of the recent meetings only once it is the new recording's:
    // while a start waits, the recorder still names the previous one.
    menu.recordingMeeting = *context.state("recordingMeeting", std::make_shared<const RecordingMeeting>(recorder));
    return kit::EveryMinuteTimeline([menu](Date minute) { return kit::View(menu.makeMenuPanel(minute)); });
}

MenuPanel LiveMenu::makeMenuPanel(Date now) const {
    MenuPanel panel = tovira::makeMenuPanel(
        MenuPanelSources{.startedAt = recorder.startedAt().get(),
                         .isStarting = recorder.isStarting().get(),
                         .meetingID = recordingMeeting ? recordingMeeting->id() : recorder.meetingID().get(),
                         .callApp = recorder.callApp().get(),
                         .problems = recorder.problems().get(),
                         .current = calls.current().get(),
                         .dictationEnabled = dictation && dictation->isEnabled().get(),
                         .dictationTrusted = dictation && dictation->isTrusted().get(),
                         .dictationKeyIsOption = dictation && dictation->key().get() == DictationKey::rightOption,
                         .meetings = &store.meetings().get(),
                         .waitingVersion = updater.waitingVersion().get()},
        now, calendar);
    LiveMenu menu = *this;
    panel.act = [menu](const MenuPanel::Action& action) { menu.performMenuAction(action); };
    CallRecorder* held = &recorder;
    panel.mark = [held] { return held->addBookmark(); };
    return panel;
}

void LiveMenu::performMenuAction(const MenuPanel::Action& action) const {
    using Kind = MenuPanel::Action::Kind;
    switch (action.kind) {
    case Kind::notify:
        host.copyText(callNoticeText(action.notice.value_or(CallNotice::ukrainian)));
        break;
    case Kind::open:
        if (action.id) selection.setID(*action.id);
        host.openWindow(ToviraApp::mainWindowID);
        host.activate();
        break;
    // A row drawn before the recorder changed elsewhere must not do the
    // opposite of what it says: "record" never stops, "stop" never starts.
    case Kind::record:
        recorder.start();
        break;
    // Stopped, the recording's rows are done with: the panel goes, as a
    // menu does once an entry is chosen.
    case Kind::stop:
        recorder.stop();
        host.closeMenuBarPanel();
        break;
    case Kind::allowOthers:
        permissions.openSettings(RecordingPermissions::Kind::otherApps);
        break;
    case Kind::dictations:
        selection.setPage(MeetingSelection::Page::dictations);
        host.openWindow(ToviraApp::mainWindowID);
        host.activate();
        break;
    case Kind::allowDictation:
        // Nothing on the desktop gives what dictation lacks: the journal page
        // says what it is and what the user can do.
        if (!dictation) break;
        dictation->requestAccessibility();
        selection.setPage(MeetingSelection::Page::dictations);
        host.openWindow(ToviraApp::mainWindowID);
        host.activate();
        break;
    case Kind::copyLast:
        if (const Meeting* meeting = lastMeetingForCopy(store.meetings().get())) {
            host.copyText(chatbotText ? chatbotText(*meeting) : std::string());
        }
        break;
    case Kind::openApp:
        host.openWindow(ToviraApp::mainWindowID);
        host.activate();
        break;
    case Kind::settings:
        host.openSettings();
        host.activate();
        break;
    case Kind::update:
        if (UpdaterController* controller = updater.controller()) controller->checkForUpdates();
        break;
    case Kind::feedback:
        host.openURL(feedbackURL(supportAddress));
        break;
    case Kind::quit:
        host.terminate();
        break;
    }
}

std::string LiveMenu::feedbackURL(const std::string& address) {
    return "mailto:" + address + "?subject=" + percentEncoded(localized("Tovira для Mac — відгук"));
}

}  // namespace tovira
