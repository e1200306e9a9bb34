/*
 * Wires the application together: the constructor builds the stores, the recorder, the watchers
 * and the dictation over the given layers, and the remaining methods describe the windows and
 * menus that show them. Objects reach each other by reference or raw pointer, so each is made
 * after those it uses. Parts that need an optional layer may stay null, and the window contents
 * then fall back to plain placeholders. Actions that touch the desktop go through the host. The
 * main window's content has to be built before a meeting page is asked for, because that build
 * makes the page's actions.
 */
#include "app/tovira_app.h"

#include "app/app_commands.h"
#include "app/live_menu.h"
#include "app/placeholder_onboarding.h"
#include "app/placeholder_settings.h"
#include "base/localized.h"
#include "ui/dictation/dictation_journal.h"
#include "ui/dictation/dictation_overlay.h"
#include "ui/main/main_view.h"
#include "ui/main/main_view_page_actions.h"
#include "ui/meeting/meeting_copy.h"
#include "ui/meeting/meeting_page.h"
#include "ui/recording/recording_status.h"

namespace tovira {

namespace {

constexpr kit::Size mainWindowSize{1180, 780};

}  // namespace

// Static, so the path can be had before there is an application object. The dictation folder is
// derived from it as a sibling: ".../Tovira/Meetings" gives ".../Tovira/Dictations", so a change
// here moves both.
std::filesystem::path ToviraApp::meetingsFolder(const Paths& paths) {
    return paths.applicationSupport() / "Tovira" / "Meetings";
}

// The parameter is moved from in the initializer list, so the body has to read `layers_` and not
// `layers`. The order of the statements follows the dereferences: `*store_`, `*models_` and the
// like are taken as soon as the next object is made, so moving a block up can dereference a null
// pointer.
ToviraApp::ToviraApp(Layers layers, AppHost& host) : layers_(std::move(layers)), host_(host) {
    Defaults& defaults = layers_.defaults;
    MainQueue& main = layers_.main;

    // `currentRecorder_` is still empty at this point; it is filled further down, once the
    // recorder exists.
    appDelegate_ = std::make_unique<AppDelegate>(host_, defaults, currentRecorder_);

    const std::filesystem::path meetings = meetingsFolder(layers_.paths);
    // The reading started at launch is handed over to the store here, so `layers_.meetingReading`
    // is not to be used afterwards.
    store_ = std::make_unique<MeetingStore>(meetings, layers_.audioFiles,
                                            MeetingStoreOptions{.reading = std::move(layers_.meetingReading)});
    selection_ = std::make_shared<MeetingSelection>();
    models_ = std::make_unique<ModelManager>(ModelManager::Services{.catalog = layers_.catalog,
                                                                    .pinned = layers_.pinned,
                                                                    .hubBaseUrl = layers_.hubBaseUrl,
                                                                    .downloader = layers_.downloader,
                                                                    .defaults = defaults,
                                                                    .main = main,
                                                                    .paths = layers_.paths,
                                                                    .digest = layers_.digest,
                                                                    .notifications = layers_.notifications,
                                                                    .tokenizers = layers_.summary.tokenizers});
    processor_ = std::make_unique<CallProcessor>(CallProcessor::Services{.store = *store_,
                                                                         .models = *models_,
                                                                         .defaults = defaults,
                                                                         .main = main,
                                                                         .sounds = layers_.sounds,
                                                                         .tracks = layers_.tracks,
                                                                         .speech = layers_.speech,
                                                                         .summary = layers_.summary,
                                                                         .interface = layers_.strings});
    waitingResume_ = std::make_unique<WaitingMeetingsResume>(*models_, *processor_);
    permissions_ = std::make_unique<RecordingPermissions>(layers_.permissions, layers_.becameActive);
    // Shared, unlike most of its neighbours, so that the callbacks below can watch it through weak
    // pointers. The enqueue callback keeps a plain pointer to the processor; that holds because
    // `processor_` is declared before `recorder_` and is therefore destroyed after it.
    recorder_ = std::make_shared<CallRecorder>(CallRecorder::Services{
        .store = *store_,
        .enqueue = [processor = processor_.get()](const Uuid& id) { processor->enqueue(id); },
        .permissions = *permissions_,
        .capture = layers_.capture,
        .processes = layers_.processes,
        .sounds = layers_.sounds,
        .sleep = layers_.sleep,
        .main = main,
        .calendar = layers_.calendar,
        .log = layers_.log});
    // From here on the weak pointer finds the recorder, without keeping it alive.
    currentRecorder_ = recorder_;

    std::weak_ptr<CallRecorder> recorder = recorder_;
    updater_ = std::make_unique<Updater>(
        layers_.updates,
        [recorder] {
            // The lock keeps the recorder alive while it is asked. A recorder that is already gone
            // counts as not recording.
            const auto held = recorder.lock();
            return held && held->isRecording();
        },
        UpdateAlerts{
            .update =
                [this](const AvailableUpdate& update) {
                    // Nothing is installed from here: the alert only leads to the release page.
                    // The button's action holds its own copy of the page's URL, so it does not
                    // depend on `update`, which is a reference passed to this callback.
                    host_.runAlert(kit::Alert{
                        .title = localized("Доступна Tovira %@", update.displayVersion),
                        .message = "Нову версію встановлює менеджер пакетів вашої системи; що в ній нового, "
                                   "розповідає сторінка випуску.",
                        .buttons = {{.title = "Відкрити сторінку випуску",
                                     .action = [this, url = update.releasePageUrl] { host_.openURL(url); }},
                                    {.title = "Пізніше", .role = kit::AlertButton::Role::cancel}},
                    });
                },
            .upToDate =
                [this](const std::string& version) {
                    host_.runAlert(kit::Alert{.title = localized("Оновлень немає"),
                                              .message = localized("Tovira %@ — найновіша версія.", version),
                                              .buttons = {{.title = "OK"}}});
                },
            .failed =
                [this] {
                    // The callback is given no reason, so one text has to cover both a server that
                    // did not answer and an answer that failed its check.
                    host_.runAlert(kit::Alert{
                        .title = localized("Не вдалося перевірити оновлення"),
                        .message = localized("Сервер оновлень не відповів або його відповідь не пройшла "
                                             "перевірку. Спробуйте пізніше."),
                        .buttons = {{.title = "OK"}}});
                }});
    calls_ = std::make_unique<CallWatcher>(CallWatcher::Services{.recorder = *recorder_,
                                                                 .defaults = defaults,
                                                                 .workspace = layers_.workspace,
                                                                 .accessibility = layers_.accessibility,
                                                                 .main = main,
                                                                 .makeMonitor = layers_.makeMonitor,
                                                                 .locale = layers_.locale,
                                                                 .log = layers_.log});
    // Stands between the call watcher and the recorder on one side and the pill on the other: the
    // pill gets this object as its `calls`, so it must be made before the pill.
    offers_ = std::make_unique<WatcherOffers>(*calls_, *recorder_);
    std::weak_ptr<MeetingSelection> selection = selection_;
    pill_ = std::make_unique<RecordingPill>(RecordingPill::Services{
        .recorder = *recorder_,
        .calls = *offers_,
        .showRecording =
            [recorder, selection] {
                // Selects the meeting being recorded. If either object is gone, or the recorder
                // has no meeting at the moment, the selection stays as it was.
                const auto heldRecorder = recorder.lock();
                const auto heldSelection = selection.lock();
                if (!heldRecorder || !heldSelection || !heldRecorder->meetingID().get()) return;
                heldSelection->setID(heldRecorder->meetingID().get());
            },
        .main = main,
        .defaults = defaults,
        .makePanel = [this] { return host_.makePillPanel(); },
        .screens = [this] { return host_.screens(); },
        .activate = [this] { host_.activate(); },
        .openMainWindow = [this] { host_.openWindow(mainWindowID); }});
    // Made whether or not dictation itself can run, because the main window and its dictation page
    // take this store in every case.
    dictations_ = std::make_unique<DictationStore>(meetings.parent_path() / "Dictations",
                                                   Logger(layers_.log, "dictation"));
    // Without a private temporary folder neither dictation nor the first
    // run's test has anywhere of its own to record (the plain first-run
    // window stands in).
    std::optional<std::filesystem::path> temporary;
    // Only a `FileError` is turned into an empty `temporary`; another exception would leave the
    // constructor and end the launch.
    try {
        temporary = layers_.paths.temporary();
    } catch (const FileError&) {
    }
    // Has to come before the first-run and settings objects, which take `dictation_.get()` once,
    // when they are made. If either condition fails, that pointer is null for the whole run.
    if (layers_.keyEvents && temporary) makeDictation(*temporary);
    // Key events may be supplied even when there is no X server, so a controller can exist here
    // and still be of no use. The observer answers later switches to on, and the check after it
    // covers a setting that is already on at launch. `dictationRefusal_` is declared after
    // `dictation_`, so the connection is released before the controller it observes.
    if (dictation_ && !layers_.hasX) {
        dictationRefusal_ = dictation_->isEnabled().observe([this](bool enabled) {
            if (enabled) refuseDictation();
        });
        // Once the windows are up, so that it stands over them.
        if (dictation_->isEnabled().get()) main.async([this] { refuseDictation(); });
    }
    // Kept for the whole run, so `scenes()` gives the main and first-run windows matching launch
    // modes even after the defaults have changed.
    showsOnboarding_ = showsOnboarding(defaults);
    // Made even when the first run is long over, because a command can open its window again
    // later. All four conditions are needed, since the pointers and the optional are dereferenced
    // below; dictation is not one of them and may be passed as null.
    if (layers_.network && layers_.loginItem && layers_.soundPlayer && temporary) {
        onboarding_ = std::make_unique<ApplicationOnboarding>(ApplicationOnboarding::Objects{
            .permissions = *permissions_,
            .recorder = *recorder_,
            .models = *models_,
            .calls = *calls_,
            .dictation = dictation_.get(),
            .defaults = defaults,
            .accessibility = layers_.accessibility,
            .soundCues = layers_.sounds,
            .becameActive = layers_.becameActive,
            .main = main,
            .network = *layers_.network,
            .loginItem = *layers_.loginItem,
            .capture = layers_.capture,
            .sounds = *layers_.soundPlayer,
            .speech = layers_.speech,
            .temporary = *temporary});
    }
    // Needs neither the network monitor nor a temporary folder, so the full settings can be there
    // while the first-run window shows its placeholder.
    if (layers_.loginItem && layers_.soundPlayer) {
        settings_ = std::make_unique<ApplicationSettings>(ApplicationSettings::Objects{
            .permissions = *permissions_,
            .recorder = *recorder_,
            .models = *models_,
            .store = *store_,
            .updater = *updater_,
            .calls = *calls_,
            .dictation = dictation_.get(),
            .defaults = defaults,
            .loginItem = *layers_.loginItem,
            .workspace = layers_.workspace,
            .accessibility = layers_.accessibility,
            .main = main,
            .capture = layers_.capture,
            .sounds = *layers_.soundPlayer,
            .setAppearance = [this](std::optional<kit::ColorScheme> scheme) { host_.setAppearance(scheme); },
            .openURL = [this](const std::string& url) { host_.openURL(url); },
            .supportAddress = layers_.supportAddress,
            .physicalMemory = [] {
                // A failed reading becomes 0, so whoever uses this number has to take 0 as "not
                // known" and not as a size.
                try {
                    return Files::physicalMemory();
                } catch (const std::exception&) {
                    // The type is spelled out because a lambda without a declared return type
                    // needs the same type from each of its returns; a bare 0 would be an int.
                    return std::uint64_t{0};
                }
            }});
    }
}

// Members are destroyed in the reverse of their order in the header: settings and first-run
// objects go first, then the page actions before the meeting actions they refer to, and the store
// near the end. Reordering the declarations would leave some objects with references to destroyed
// ones.
ToviraApp::~ToviraApp() = default;

// Requires `layers_.keyEvents` to be set, as it is dereferenced without a test, and the dictation
// store, models, recorder and permissions to exist already. The constructor calls it once, after
// both are ensured.
void ToviraApp::makeDictation(const std::filesystem::path& temporary) {
    dictation_ = std::make_unique<DictationController>(DictationController::Services{
        .store = *dictations_,
        .models = *models_,
        .recorder = *recorder_,
        .permissions = *permissions_,
        .defaults = layers_.defaults,
        .main = layers_.main,
        .keys = *layers_.keyEvents,
        .pasteboard = host_.pasteboard(),
        .workspace = layers_.workspace,
        .accessibility = layers_.accessibility,
        .sounds = layers_.sounds,
        .becameActive = layers_.becameActive,
        .temporary = temporary,
        .recognizer = std::make_unique<DictationRecognizer>(*models_, layers_.main, layers_.speech),
        .makeMicrophone =
            [this](const std::filesystem::path& file) {
                // Each call makes a new microphone bound to the one file it is given.
                return std::make_unique<RecordingPhraseMicrophone>(layers_.capture, layers_.main, file);
            },
        .makeOverlay = [this](const DictationController& controller) -> std::unique_ptr<OverlayHandle> {
            // The host may have no panel to give, and then there is no overlay either. The screens
            // and the pointer are passed as functions, so the overlay can ask for their present
            // state instead of keeping what was true when it was made.
            std::unique_ptr<OverlayPanel> panel = host_.makeDictationPanel();
            if (!panel) return nullptr;
            return std::make_unique<DictationOverlay>(
                std::move(panel), controller,
                DictationOverlay::Desktop{.screens = [this] { return host_.screenAreas(); },
                                          .pointer = [this] { return host_.pointerLocation(); }});
        },
        .log = layers_.log});
}

// Tells the log and the user, but leaves the setting alone: while dictation stays on, the notice
// comes back at the next launch.
void ToviraApp::refuseDictation() {
    Logger(layers_.log, "dictation").notice("Dictation is on, but without an X server nothing hears its key");
    host_.runAlert(kit::Alert{
        .title = "Диктовка не працює в цьому сеансі",
        .message = "Tovira відкрито в сеансі Wayland без X-сервера (XWayland), тож вона не чує клавішу диктовки "
                   "й не може вставити текст. Запис, текст і підсумки зустрічей працюють як завжди. Щоб "
                   "диктувати, увійдіть у сеанс X11 або ввімкніть XWayland.",
        .buttons = {{.title = "Зрозуміло", .role = kit::AlertButton::Role::cancel}}});
}

// A missing value counts as false, and either flag alone is enough to skip the first run. With
// fresh defaults both are missing, so the result is true; with only "recordingSetupShown" set to
// true, the first test passes and the second returns false.
bool ToviraApp::showsOnboarding(const Defaults& defaults) {
    if (defaults.boolValue("onboardingDone").value_or(false)) return false;
    return !defaults.boolValue("recordingSetupShown").value_or(false);
}

// Call it only after the main window's content has been built: `pageActions_` is null until then
// and is dereferenced at once. The page gets raw pointers to the recorder, the actions and the
// pasteboard, and owns none of them.
kit::View ToviraApp::meetingPage(const MeetingPageInputs& inputs) {
    // There is one actions object for all pages, so its menu is the one from the latest call.
    pageActions_->menu = inputs.menuItems;
    return kit::View(MeetingDetail{
        .meeting = inputs.meeting,
        .folder = inputs.folder,
        .isProcessing = inputs.isProcessing,
        .recorder = recorder_.get(),
        .microphoneName = inputs.microphoneName,
        .modelsReady = inputs.modelsReady,
        .actions = pageActions_.get(),
        .process = inputs.process,
        .rewrite = [rewrite = inputs.rewrite](std::optional<std::string> language) { rewrite(language); },
        .makeAudioPlayer = [this] { return host_.makeAudioPlayer(); },
        .pasteboard = &host_.pasteboard(),
        .recordingStatus =
            [this](CallRecorder& recorder, std::optional<std::string> microphoneName, bool modelsReady) {
                return kit::View(RecordingStatus{.recorder = &recorder,
                                                 .microphoneName = std::move(microphoneName),
                                                 .modelsReady = modelsReady,
                                                 .pasteboard = &host_.pasteboard()});
            }});
}

// Nothing resets the pointer after the first call, so the returned reference holds for as long as
// the application object does.
DefaultMicrophone& ToviraApp::microphone() {
    if (!microphone_) microphone_ = std::make_unique<DefaultMicrophone>(layers_.audioHardware, layers_.main);
    return *microphone_;
}

// Only describes the windows; their contents are built when the host calls `content`, and those
// functions capture `this`, so the scenes must not outlive the application object. Exactly one of
// the first two windows comes up by itself: in a first run the main window is suppressed and the
// first-run window presented, otherwise the main window is automatic and the other suppressed.
std::vector<AppScene> ToviraApp::scenes() {
    return {
        AppScene{.id = mainWindowID,
                 .title = "Tovira",
                 .content =
                     [this] {
                         // Called for every build of the window: the actions hold the dialogs'
                         // state and the menus' targets, so they are made once.
                         if (!mainActions_) {
                             // The page actions refer to the meeting actions, so these come first.
                             // Both are made together, which is why testing one pointer is enough.
                             mainActions_ = std::make_unique<MeetingActions>(*store_, layers_.workspace);
                             pageActions_ = std::make_unique<MainViewPageActions>(*mainActions_);
                         }
                         // The call to `microphone()` here is what first creates the default
                         // microphone, so building this content has that side effect.
                         MainView view{*store_, *recorder_, *processor_, *models_, *permissions_,
                                       *selection_, *dictations_, microphone(), *updater_, *mainActions_};
                         view.meetingPage = [this](const MeetingPageInputs& inputs) { return meetingPage(inputs); };
                         // The journal lists from the store and takes the controller as a pointer,
                         // which is null in a run without dictation.
                         view.dictationsPage = [this](const std::string& query) {
                             return kit::View(DictationJournal{.store = *dictations_,
                                                               .dictation = dictation_.get(),
                                                               .query = query,
                                                               .pasteboard = host_.pasteboard(),
                                                               .workspace = layers_.workspace,
                                                               .calendar = layers_.calendar});
                         };
                         return kit::View(std::move(view));
                     },
                 .launch = showsOnboarding_ ? AppScene::Launch::suppressed : AppScene::Launch::automatic,
                 .defaultSize = mainWindowSize,
                 .minimumSize = kit::Size{MainView::minimumWidth, MainView::minimumHeight},
                 .showsApplicationMenu = true},
        AppScene{.id = onboardingWindowID,
                 .title = "Знайомство з Tovira",
                 .content =
                     [this] {
                         // The placeholder gets the same defaults, so finishing it is remembered
                         // just as `showsOnboarding()` reads it.
                         return onboarding_ ? onboarding_->view() : kit::View(PlaceholderOnboarding{layers_.defaults});
                     },
                 .launch = showsOnboarding_ ? AppScene::Launch::presented : AppScene::Launch::suppressed,
                 .hidesTitleBar = true,
                 .sizesToContent = true,
                 .closesByKeys = true},
        AppScene{.id = "settings",
                 .title = "Налаштування",
                 .content = [this] { return settings_ ? settings_->view() : kit::View(PlaceholderSettings{}); },
                 .launch = AppScene::Launch::suppressed,
                 .sizesToContent = true,
                 .closesByKeys = true},
    };
}

// Gives the panel references to the long-lived objects, so the view must not outlive this one.
// Dictation goes as a pointer because it may be absent.
kit::View ToviraApp::menuContent() {
    return LiveMenu{.store = *store_,
                    .recorder = *recorder_,
                    .selection = *selection_,
                    .calls = *calls_,
                    .updater = *updater_,
                    .permissions = *permissions_,
                    .host = host_,
                    .calendar = layers_.calendar,
                    .chatbotText =
                        [](const Meeting& meeting) { return meeting_copy::text(meeting, MeetingCopy::claude); },
                    .supportAddress = layers_.supportAddress,
                    .dictation = dictation_.get()};
}

bool ToviraApp::showsMenuBarIcon() const {
    return layers_.defaults.boolValue(showsMenuBarIconKey).value_or(true);
}

// The callback carries no value; the caller asks `showsMenuBarIcon()` again to learn the new one.
Connection ToviraApp::observeShowsMenuBarIcon(std::function<void()> changed) {
    return layers_.defaults.observe(showsMenuBarIconKey, std::move(changed));
}

// Opening the first-run window from here works regardless of its launch mode and does not change
// `showsOnboarding_`.
std::vector<kit::MenuItem> ToviraApp::commands() {
    return AppCommands{.updater = *updater_, .openOnboarding = [this] { host_.openWindow(onboardingWindowID); }}.body();
}

// A snapshot: the record entry's title and its disabled state are read once, now, so the menu has
// to be asked for again when the recorder changes. Its action calls the recorder's toggle at the
// time of the click.
std::vector<kit::MenuItem> ToviraApp::applicationMenu() {
    using kit::KeyboardShortcut;
    using kit::MenuItem;
    // As the main window's record button: one key starts and stops, and
    // does nothing while a start is under way.
    std::vector<MenuItem> items{
        MenuItem::button(localized(recorder_->isRecording() ? "Зупинити запис" : "Записати зустріч"),
                         [this] { recorder_->toggle(); })
            .disabled(recorder_->isStarting().get())
            .keyboardShortcut(KeyboardShortcut::character("r")),
        MenuItem::button(localized("Налаштування…"), [this] { host_.openSettings(); })
            .keyboardShortcut(KeyboardShortcut::character(",")),
        MenuItem::divider(),
    };
    // `commands()` returns a fresh list, so its entries can be moved out. With two commands the
    // menu has seven entries: record, settings, divider, the two commands, divider, quit.
    for (MenuItem& command : commands()) items.push_back(std::move(command));
    items.push_back(MenuItem::divider());
    items.push_back(
        MenuItem::button(localized("Вийти з Tovira"), [this] { host_.terminate(); }).keyboardShortcut(KeyboardShortcut::character("q")));
    return items;
}

}  // namespace tovira
