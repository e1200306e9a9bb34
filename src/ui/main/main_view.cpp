/*
 * Builds the main window: a sidebar with search and meeting list, a toolbar, one detail page, then
 * change rules and alerts wrapped around them. MainView::body() watches the observables first,
 * derives plain values from them and picks the detail from the page and the selection. Actions go
 * the other way, through closures that call the recorder, processor, selection or meeting actions,
 * whose changed observables lead to the next build. The static helpers hold the decisions on model
 * status, dictation count and navigation as functions of their arguments. Closures keep references
 * to these objects, so the objects have to outlive the window.
 */
#include "ui/main/main_view.h"

#include <cmath>
#include <utility>

#include "base/localized.h"
#include "base/text.h"
#include "records/app_locale.h"
#include "ui/kit/kit.h"
#include "ui/main/live_today.h"
#include "ui/main/model_setup_banner.h"
#include "ui/main/notice_banner.h"
#include "ui/style/byte_size_text.h"
#include "ui/style/palette.h"
#include "ui/style/primary_button_style.h"
#include "ui/style/record_button_style.h"

namespace tovira {

using namespace kit;
using Page = MeetingSelection::Page;

// Both looks of the button share one toggle, shortcut and identifier, so the same key starts and
// stops a recording. The start date is tested first and wins over the starting flag.
View RecordButton::body(ViewContext& context) const {
    CallRecorder& r = recorder.get();
    const std::optional<Date>& startedAt = context.watch(r.startedAt());
    const bool isStarting = context.watch(r.isStarting());
    auto toggle = [recorder = recorder] { recorder.get().toggle(); };
    const KeyboardShortcut shortcut = KeyboardShortcut::character("r");
    if (startedAt) {
        // The timer text receives the start date instead of an elapsed time, so this body has no
        // ticking value to pass. Monospaced digits keep the label from shifting as the time
        // changes.
        View label = HStack({.spacing = 7},
                            {Circle().fill(Palette::recordRed).frame(8, 8),
                             HStack({.spacing = 0}, {kit::Text(localized("Зупинити · ")), kit::Text::timer(*startedAt)})
                                 .monospacedDigit()});
        return Button(label, toggle)
            .buttonStyle(PrimaryButtonStyle(30))
            .keyboardShortcut(shortcut)
            .help(localized("Зупинити запис"))
            .identifier("recordButton");
    }
    // Disabled while starting, because a second press would call toggle() again before the
    // recorder has published a start date.
    return Button(Label(localized(isStarting ? "Вмикаємо запис…" : "Записати"), "mic"), toggle)
        .buttonStyle(RecordButtonStyle(false))
        .disabled(isStarting)
        .keyboardShortcut(shortcut)
        .help(localized("Записати зустріч"))
        .identifier("recordButton");
}

// Forwards to the today page's rule, so the banner, the status text and the page agree on what
// ready means.
bool MainView::modelsReady(const ModelManager& models) { return LiveToday::modelsReady(models); }

// Checked in order: ready, working, failed, not downloaded. Work in progress hides a failure, so
// one package downloading and the other failed shows the percentage; the failure text appears once
// nothing is downloading or preparing.
std::string MainView::modelsStatus(bool ready, const std::vector<ModelReadiness>& selected, std::int64_t bytes,
                                   double progress) {
    if (ready) return localized("Моделі готові · ") + byteSizeText(bytes);
    bool working = false;
    bool failed = false;
    for (const ModelReadiness& state : selected) {
        working = working || state.is(ModelReadiness::Case::downloading) || state.is(ModelReadiness::Case::preparing);
        failed = failed || state.is(ModelReadiness::Case::failed);
    }
    // Truncated, not rounded: 0.426 shows 42 and 0.999 shows 99, so 100 does not appear before the
    // progress reaches 1.
    if (working) return localized("Моделі · %lld %%", static_cast<long long>(std::trunc(progress * 100)));
    return localized(failed ? "Моделі не завантажилися" : "Моделі ще не завантажені");
}

std::string MainView::modelsStatus(const ModelManager& models) {
    std::vector<ModelReadiness> selected;
    for (const ModelPurpose purpose : {ModelPurpose::speech, ModelPurpose::summary}) {
        // A purpose without a selected package adds no state. With neither selected the list is
        // empty, modelsReady() is false, and the text says the models are not downloaded yet.
        if (const std::optional<ModelPackage> package = models.package(purpose)) selected.push_back(models.state(*package));
    }
    return modelsStatus(modelsReady(models), selected, models.selectedBytes(), models.selectedProgress());
}

// Relies on the journal being ordered newest first: counting stops at the first entry from another
// day. Two entries from today followed by one from yesterday give 2 without reading the rest.
std::int64_t MainView::dictationsToday(const std::vector<Dictation>& dictations, Date now, const Calendar& calendar) {
    std::int64_t count = 0;
    for (const Dictation& dictation : dictations) {
        if (!calendar.isSameDay(dictation.date, now)) break;
        ++count;
    }
    return count;
}

// Says where to go when the list changed, or none to leave the navigation alone. None is the
// answer without a selection and while the selected meeting is still listed.
std::optional<MainView::Navigation> MainView::afterMeetingsChanged(const std::optional<Uuid>& selected, Page page,
                                                                   const std::vector<Uuid>& ids, bool hasErrorText,
                                                                   bool hasNotice) {
    if (!selected) return std::nullopt;
    for (const Uuid& id : ids) {
        if (id == *selected) return std::nullopt;
    }
    // With a start error or a notice on show, the window goes to the today page instead of opening
    // another meeting that has nothing to do with the message. An empty list leaves no other
    // choice.
    if (ids.empty() || hasErrorText || hasNotice) return Navigation{std::nullopt, Page::today};
    // With C selected and gone from {A, B}, the meeting page moves on to A, the first in the list.
    if (page == Page::meeting) return Navigation{ids.front(), Page::meeting};
    // On another page the stale id is left in place; body() looks a meeting up only on the meeting
    // page, so nothing is shown for it.
    return std::nullopt;
}

namespace {

// Keeps the store's order, since afterMeetingsChanged() falls back to the first id.
std::vector<Uuid> idsOf(const std::vector<Meeting>& meetings) {
    std::vector<Uuid> ids;
    ids.reserve(meetings.size());
    for (const Meeting& meeting : meetings) ids.push_back(meeting.id);
    return ids;
}

// The ids in order as one key: a change of the list, not of a meeting's
// content, is what the window follows.
Key idsKey(const std::vector<Meeting>& meetings) {
    std::string bytes;
    bytes.reserve(meetings.size() * 16);
    for (const Meeting& meeting : meetings) {
        // Appends raw bytes with an explicit length, so zero bytes inside an id are kept. Ids of
        // equal width need no separator. Adding, removing or reordering meetings changes the key;
        // editing a title does not.
        bytes.append(reinterpret_cast<const char*>(meeting.id.bytes().data()), meeting.id.bytes().size());
    }
    return Key(bytes);
}

// Fills the detail area when no page builder is set for the dictations or the meeting.
View placeholder(const std::string& text) {
    return kit::Text(text)
        .font(Font::system(13))
        .foreground(Palette::inkSecondary)
        .frame({.maxWidth = infinity, .maxHeight = infinity})
        .background(Palette::paper);
}

}  // namespace

View MainView::body(ViewContext& context) const {
    MeetingStore& meetingStore = store.get();
    CallRecorder& callRecorder = recorder.get();
    CallProcessor& callProcessor = processor.get();
    ModelManager& modelManager = models.get();
    MeetingSelection& navigation = selection.get();
    MeetingActions& meetingActions = actions.get();

    // The watches run before any choice of page, so each build subscribes to the same set
    // whichever detail is shown.
    const std::vector<Meeting>& meetings = context.watch(meetingStore.meetings());
    const std::optional<Uuid>& recordingID = context.watch(callRecorder.meetingID());
    const std::optional<std::string>& notice = context.watch(callRecorder.notice());
    const std::optional<std::string>& errorText = context.watch(callRecorder.errorText());
    const std::optional<std::string>& saveError = context.watch(callRecorder.saveError());
    const std::optional<Uuid>& currentID = context.watch(callProcessor.currentID());
    // Watched for the rebuild only: modelsReady() and modelsStatus() read the manager themselves
    // further down.
    context.watch(modelManager.states());
    context.watch(modelManager.selectedSpeechID());
    context.watch(modelManager.selectedSummaryID());
    const std::optional<Uuid>& selectedID = context.watch(navigation.id());
    const Page page = context.watch(navigation.page());
    const std::vector<Dictation>& journal = context.watch(dictations.get().dictations());
    const std::optional<std::string>& microphoneName = context.watch(microphone.get().name());
    const RecordingPermissions::Status microphoneStatus = context.watch(permissions.get().microphone());
    // The dialogs' bindings read these through get(), so the watches here are what makes a build
    // follow when a rename or deletion is requested.
    context.watch(meetingActions.renaming());
    context.watch(meetingActions.newTitle());
    context.watch(meetingActions.deleting());
    const std::optional<std::string>& actionError = context.watch(meetingActions.errorText());

    // Held in view state under their names, so the typed query and the search index carry over
    // from one build to the next instead of starting empty.
    const State<std::string> query = context.state("query", std::string());
    const std::shared_ptr<MeetingSearchIndex> searchIndex =
        *context.state("searchIndex", std::make_shared<MeetingSearchIndex>());
    const std::shared_ptr<const RecordingMeeting> recordingMeeting =
        *context.state("recordingMeeting", std::make_shared<const RecordingMeeting>(callRecorder));
    // Computed once per build and used for the meeting page, the setup banner and the change rule
    // that resumes waiting work, so the three cannot disagree within a build.
    const bool ready = modelsReady(modelManager);
    const Calendar calendar = appCalendar();

    // Both bindings go to the selection object on each read and write. The window keeps no copy of
    // its own, so a change made elsewhere is seen by the list too.
    auto selectionBinding = Binding<std::optional<Uuid>>([selection = selection] { return selection.get().id().get(); },
                                                         [selection = selection](const std::optional<Uuid>& id) {
                                                             selection.get().setID(id);
                                                         });
    auto pageBinding = Binding<Page>([selection = selection] { return selection.get().page().get(); },
                                     [selection = selection](const Page& page) { selection.get().setPage(page); });

    View sidebar = VStack({.spacing = 0},
                          {
                              SearchField(localized("Пошук у назвах і тексті"), query.binding())
                                  .padding(EdgeInsets{.top = 10, .leading = 10, .bottom = 4, .trailing = 10})
                                  .identifier("search"),
                              View(MeetingList{.store = store,
                                               .recorder = recorder,
                                               .processor = processor,
                                               .actions = actions,
                                               .selection = selectionBinding,
                                               .page = pageBinding,
                                               .dictationsToday = dictationsToday(journal, context.clock().now(), calendar),
                                               .query = *query,
                                               .modelStatus = modelsStatus(modelManager),
                                               .updater = updater,
                                               .searchIndex = searchIndex,
                                               .recordingMeeting = recordingMeeting}),
                          })
                       .background(Palette::sidebar);

    std::optional<Meeting> selectedMeeting;
    // An id the store no longer has gives no meeting, and the detail falls through to the today
    // page.
    if (page == Page::meeting && selectedID) selectedMeeting = meetingStore.meeting(*selectedID);
    View detail;
    if (page == Page::dictations) {
        // The sidebar's search text also goes to the dictations page, so one field serves both.
        detail = dictationsPage ? dictationsPage(*query) : placeholder(localized("Диктовки"));
    } else if (selectedMeeting) {
        // Copied out because the closures below run after this build, when the local meeting is
        // gone.
        const Uuid id = selectedMeeting->id;
        // The inputs are a snapshot of this build: the menu closure carries its own copy of the
        // meeting, while process and rewrite carry only the id and let the processor act on it.
        // The folder is the id's text in upper case under the store's root; on a case-sensitive
        // disk another spelling would name another directory.
        MeetingPageInputs inputs{
            .meeting = *selectedMeeting,
            .folder = meetingStore.rootDirectory() / tovira::Text::uppercased(id.text()),
            .isProcessing = currentID == id,
            .microphoneName = microphoneName,
            .modelsReady = ready,
            .process = [processor = processor, id] { processor.get().enqueue(id); },
            .rewrite = [processor = processor, id](const std::optional<std::string>& language) {
                processor.get().reprocess(id, language);
            },
            .menuItems = [meeting = *selectedMeeting, &meetingActions, savePanel = context.environment().runSavePanel] {
                return meetingMenuItems(meeting, meetingActions, savePanel);
            }};
        // Keyed by the meeting's id, so switching meetings gives the page a new identity instead
        // of updating the previous meeting's page in place.
        detail = (meetingPage ? meetingPage(inputs) : placeholder(selectedMeeting->title)).id(Key(id.text()));
    } else {
        detail = LiveToday{.store = store,
                           .recorder = recorder,
                           .processor = processor,
                           .models = models,
                           .permissions = permissions,
                           .microphone = microphone,
                           .open = [selection = selection](const Uuid& id) { selection.get().setID(id); }};
    }
    // Applied after the page is chosen, so the banner sits above whichever detail is shown and
    // goes away once both models are ready.
    if (!ready) detail = detail.safeAreaInset(Edge::top, ModelSetupBanner{models}, 0);

    View toolbar = HStack({.spacing = 10},
                          {
                              Spacer(),
                              Button(Label(localized("Налаштування"), "gearshape"),
                                     [open = context.environment().openSettings] {
                                         // The environment may carry no way to open the settings;
                                         // the button then does nothing.
                                         if (open) open();
                                     })
                                  .buttonStyle(BorderlessButtonStyle())
                                  .help(localized("Налаштування Tovira (⌘,)"))
                                  .identifier("settingsLink"),
                              RecordButton{recorder},
                          })
                       .padding(EdgeInsets{.top = 8, .leading = 16, .bottom = 8, .trailing = 16})
                       .background(Palette::paper)
                       .overlay(Divider(), Alignment::bottom());

    // The notice banner gets this build's text and also a closure that reads the recorder's
    // current one, so code running later can see that the notice has been replaced or cleared
    // since.
    View content = NavigationSplitView({.min = sidebarMin, .ideal = sidebarIdeal, .max = sidebarMax}, sidebar,
                                       VStack({.spacing = 0}, {toolbar, detail.frame({.maxWidth = infinity,
                                                                                      .maxHeight = infinity})}))
                       .tint(Palette::ink)
                       .overlay(View(NoticeBanner{.notice = notice,
                                                  .current = [recorder = recorder] { return recorder.get().notice().get(); },
                                                  .clear = [recorder = recorder] { recorder.get().clearNotice(); }}),
                                Alignment::bottom());

    // Change rules: each follows a change seen from one build to the next,
    // never the first build.
    content = content
                  .onChange(Key(recordingID ? recordingID->text() : std::string()),
                            [recorder = recorder, selection = selection] {
                                // Shows a new recording as soon as it has an id. When the
                                // recording ends the key changes to the empty string, but there is
                                // no id then, so the selection stays where it is.
                                if (const auto id = recorder.get().meetingID().get()) selection.get().setID(*id);
                            })
                  .onChange(idsKey(meetings),
                            [store = store, recorder = recorder, selection = selection] {
                                const CallRecorder& r = recorder.get();
                                MeetingSelection& s = selection.get();
                                // Reads the selection, list and messages when the rule runs, not
                                // from the build, because the rule above may already have moved
                                // the selection.
                                const auto next =
                                    afterMeetingsChanged(s.id().get(), s.page().get(), idsOf(store.get().meetings().get()),
                                                         r.errorText().get().has_value(), r.notice().get().has_value());
                                if (!next) return;
                                s.setID(next->id);
                                // Set after the id, so the page named by the decision holds
                                // whatever setID() does to the page.
                                s.setPage(next->page);
                            })
                  // The texts are folded after the frame that shows the
                  // list (a thousand long meetings keep the main thread
                  // about 0.3 s), before the user types, and again for
                  // meetings that come in.
                  .onChange(
                      idsKey(meetings),
                      [store = store, index = searchIndex, afterDraw = context.afterDraw()] {
                          // The queued work holds the index weakly: if the view's state is dropped
                          // before the frame is drawn, the folding is skipped instead of keeping
                          // the index alive. The true passed at the end makes this rule cover the
                          // first build as well, so the meetings already loaded are prepared.
                          afterDraw([store, weak = std::weak_ptr<MeetingSearchIndex>(index)] {
                              if (const auto index = weak.lock()) {
                                  // Reads the list when the work runs, so meetings that arrived
                                  // after it was queued are included.
                                  index->prepare(store.get().meetings().get(), appCalendar().locale());
                              }
                          });
                      },
                      true)
                  .onChange(Key(ready), [models = models, processor = processor] {
                      // The key changes in both directions, so readiness is checked again here:
                      // losing a model must not resume the waiting meetings, gaining the last one
                      // does.
                      if (modelsReady(models.get())) processor.get().resumeWaiting();
                  });

    // The start error, then the meeting actions' dialogs.
    std::vector<AlertButton> startButtons;
    // The settings button is offered only when the microphone is denied, and comes before OK. For
    // other start errors opening that setting would not help.
    if (microphoneStatus == RecordingPermissions::Status::denied) {
        startButtons.push_back({.title = localized("Відкрити налаштування"), .action = [recorder = recorder,
                                                                                      permissions = permissions] {
                                    // Clears the error first, so the alert's binding is already
                                    // false when the settings open.
                                    recorder.get().clearErrorText();
                                    permissions.get().openSettings(RecordingPermissions::Kind::microphone);
                                }});
    }
    startButtons.push_back({.title = "OK", .action = [recorder = recorder] { recorder.get().clearErrorText(); }});
    // A plain pointer to the object behind the actions reference, not to anything local, so the
    // closures can copy it and use it after this build.
    MeetingActions* a = &meetingActions;
    content = content
                  .alert(Binding<bool>([recorder = recorder] { return recorder.get().errorText().get().has_value(); },
                                       [recorder = recorder](const bool& shown) {
                                           // The alerts here follow one pattern: shown while an
                                           // optional has a value, and closing one writes false,
                                           // which empties that optional. Without this the value
                                           // would remain and the alert would still count as
                                           // shown.
                                           if (!shown) recorder.get().clearErrorText();
                                       }),
                         Alert{.title = localized("Не вдалося почати запис"),
                               .message = errorText,
                               .buttons = std::move(startButtons)})
                  .alert(Binding<bool>([recorder = recorder] { return recorder.get().saveError().get().has_value(); },
                                       [recorder = recorder](const bool& shown) {
                                           // Separate from the start error, so clearing one
                                           // message leaves the other. The text under it is made
                                           // only when there is an error, and adds that the
                                           // recorded sound is still on disk.
                                           if (!shown) recorder.get().clearSaveError();
                                       }),
                         Alert{.title = localized("Запис не збережено"),
                               .message = saveError ? std::optional<std::string>(
                                                          *saveError + "\n\n" +
                                                          localized("Записаний звук лишився на диску: Tovira відновить "
                                                                    "зустріч під час наступного запуску."))
                                                    : std::nullopt,
                               .buttons = {{.title = "OK", .action = [recorder = recorder] {
                                                recorder.get().clearSaveError();
                                            }}}})
                  .alert(Binding<bool>([a] { return a->renaming().get().has_value(); },
                                       [a](const bool& shown) {
                                           // Closing the dialog drops the pending rename. The
                                           // typed title lives in the actions object through the
                                           // text field's binding, which is why commitRename()
                                           // takes no argument.
                                           if (!shown) a->setRenaming(std::nullopt);
                                       }),
                         Alert{.title = localized("Перейменувати зустріч"),
                               .buttons = {{.title = localized("Зберегти"), .action = [a] { a->commitRename(); }},
                                           {.title = localized("Скасувати"),
                                            .role = AlertButton::Role::cancel,
                                            .action = [a] { a->setRenaming(std::nullopt); }}},
                               .textField = AlertTextField{.placeholder = localized("Назва"),
                                                           .text = Binding<std::string>(
                                                               [a] { return a->newTitle().get(); },
                                                               [a](const std::string& text) { a->setNewTitle(text); })}})
                  .alert(Binding<bool>([a] { return a->deleting().get().has_value(); },
                                       [a](const bool& shown) {
                                           // Dismissal and the cancel button only forget the
                                           // candidate; the destructive button is the one place in
                                           // this dialog that calls confirmDelete().
                                           if (!shown) a->setDeleting(std::nullopt);
                                       }),
                         Alert{.title = localized("Видалити «%@»?", meetingActions.deletingTitle()),
                               .message = localized("Аудіо, текст і підсумок зникнуть з цього Mac."),
                               .buttons = {{.title = localized("Видалити"),
                                            .role = AlertButton::Role::destructive,
                                            .action = [a] { a->confirmDelete(); }},
                                           {.title = localized("Скасувати"),
                                            .role = AlertButton::Role::cancel,
                                            .action = [a] { a->setDeleting(std::nullopt); }}},
                               .style = Alert::Style::confirmationDialog,
                               .titleVisible = true})
                  .alert(Binding<bool>([a] { return a->errorText().get().has_value(); },
                                       [a](const bool& shown) {
                                           // This is the error of the meeting actions, not the
                                           // recorder's start error of the same name shown by the
                                           // first alert.
                                           if (!shown) a->setErrorText(std::nullopt);
                                       }),
                         Alert{.title = localized("Не вдалося"),
                               .message = actionError,
                               .buttons = {{.title = "OK", .action = [a] { a->setErrorText(std::nullopt); }}}});
    // The minimum size applies to the whole window content, alerts and banner included; the
    // infinite maximum lets it grow with the window.
    return content.frame({.minWidth = minimumWidth, .maxWidth = infinity, .minHeight = minimumHeight,
                          .maxHeight = infinity});
}

}  // namespace tovira
