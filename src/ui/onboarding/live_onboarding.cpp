/*
 * Ties the first-run page to the live objects in a loop. body() finds or makes the window's
 * Session, subscribes the rebuild to the sources, reads them into one OnboardingState and gives
 * the page a callback into perform(). What perform() changes comes back to the page through a
 * signal and another build, not as a return value. handleAppear() and handleDisappear() belong
 * together: the second ends the network watch and the pause of the call watcher that the first
 * began.
 */
#include "ui/onboarding/live_onboarding.h"

#include <utility>
#include <vector>

#include "base/json.h"
#include "base/localized.h"
#include "ui/kit/kit.h"
#include "ui/onboarding/onboarding_page.h"

namespace tovira {

using namespace kit;
using Case = OnboardingAction::Case;
using Status = RecordingPermissions::Status;

// Services are kept by reference and must outlive the session. The activation slot captures this,
// which is why activation_ is declared after flow_: members are destroyed in reverse order, so the
// connection goes before the flow that its slot uses.
LiveOnboarding::Session::Session(Services& services) : services_(services), flow_(services.makeFlow()) {
    // Approving or removing the login item happens outside; coming back tells.
    activation_ = services_.becameActive.connect([this] { refreshLoginStatus(); });
}

LiveOnboarding::Session::~Session() = default;

// A setting that was never stored counts as on.
bool LiveOnboarding::Session::showsMenuBarIcon() const {
    return services_.defaults.boolValue(menuBarIconKey).value_or(true);
}

// Gives nullopt when the purpose has no package, so the page gets no row for it. Otherwise the
// manager's readiness is turned into a share from 0 to 1.
std::optional<OnboardingState::Model> LiveOnboarding::Session::modelRow(ModelPurpose purpose) const {
    const auto package = services_.models.package(purpose);
    if (!package) return std::nullopt;
    const ModelReadiness readiness = services_.models.state(package->id);
    double share = 0;
    switch (readiness.kind()) {
        case ModelReadiness::Case::downloading: share = readiness.fraction().value_or(0); break;
        // Preparing stays just short of full, so that only a ready model shows 1.0; a download
        // with no known fraction counts as 0, and a failed one falls back to 0.
        case ModelReadiness::Case::preparing: share = 0.99; break;
        case ModelReadiness::Case::ready: share = 1.0; break;
        case ModelReadiness::Case::missing:
        case ModelReadiness::Case::failed: share = 0; break;
    }
    return OnboardingState::Model{.title = displayName(purpose),
                                  .bytes = package->estimatedBytes,
                                  .share = share,
                                  .isReady = readiness.is(ModelReadiness::Case::ready),
                                  .failure = readiness.message()};
}

// Takes a snapshot of plain values, so the page holds no live object. A source newly read here
// needs a subscription in observe() too, or the page shows the old value until something else
// causes a build.
OnboardingState LiveOnboarding::Session::makeOnboardingState() const {
    OnboardingState state;
    const RecordingPermissions& permissions = services_.permissions;
    state.step = flow_->step.get();
    state.speech = modelRow(ModelPurpose::speech);
    state.summary = modelRow(ModelPurpose::summary);
    state.modelsProgress = services_.models.selectedProgress();
    state.requiredBytes = services_.models.selectedBytes();
    state.isOffline = flow_->isOffline().get();
    state.microphone = permissions.microphone().get();
    state.otherApps = permissions.otherApps().get();
    state.isAsking = flow_->isAsking().get();
    state.micLevel = flow_->micLevel().get();
    state.othersCheck = flow_->othersCheck().state().get();
    state.test = flow_->test().state().get();
    state.testDone = flow_->testDone().get();
    state.testText = flow_->testText().get();
    // A recording that is still starting blocks the test as well, matching handleRecordingStart(),
    // which cancels a test at that point.
    state.canTest = !services_.recorder.isRecording() && !services_.recorder.isStarting();
    const OnboardingDictation& dictation = services_.dictation;
    // With no speech package, the && below stops before speech->id is read and speechReady is
    // false.
    const auto speech = services_.models.package(ModelPurpose::speech);
    state.dictation = {.isEnabled = dictation.isEnabled(),
                       .isTrusted = dictation.isTrusted(),
                       .key = dictation.key(),
                       .isListening = dictation.isListening(),
                       .speechReady = speech && services_.models.state(speech->id).is(ModelReadiness::Case::ready),
                       .permissionName = accessibilityPaneName()};
    // Both switches come from the one status; a status that is neither of the two leaves both
    // false.
    state.opensAtLogin = flow_->loginStatus().get() == LoginItem::Status::enabled;
    state.loginNeedsApproval = flow_->loginStatus().get() == LoginItem::Status::requiresApproval;
    state.loginError = flow_->loginError().get();
    state.showsMenuBarIcon = showsMenuBarIcon();
    state.offersCalls = services_.calls.isEnabled();
    return state;
}

// The meter runs only at the microphone step, with access allowed and the call recorder neither
// recording nor starting. body() compares the result between builds, and its hook asks again
// before switching the meter.
bool LiveOnboarding::Session::meterShouldRun() const {
    return flow_->step.get() == OnboardingStep::microphone &&
           services_.permissions.microphone().get() == Status::allowed && !services_.recorder.isRecording() &&
           !services_.recorder.isStarting();
}

// Puts the current key's text between two localized pieces, so the placeholder follows a change of
// key at the next build.
std::string LiveOnboarding::Session::tryPlaceholder() const {
    return localized("Утримайте ") + keyText(services_.dictation.key()) + localized(" і скажіть фразу");
}

// Carries out one action on the flow or the services. Both window actions may be empty functions,
// and calling an empty std::function throws, hence the checks here and in markDone().
void LiveOnboarding::Session::perform(const OnboardingAction& action, const WindowAction& openWindow,
                                      const WindowAction& dismissWindow) {
    OnboardingFlow& flow = *flow_;
    switch (action.kind) {
        case Case::go:
            if (action.step != flow.step.get()) flow.step.set(action.step);
            // Leaving the welcome step is what starts the downloads; going back to welcome doesn't
            // ask for them.
            if (action.step != OnboardingStep::welcome) flow.startDownloads(services_.models);
            break;
        case Case::openSettings: services_.permissions.openSettings(action.permission); break;
        case Case::setOpensAtLogin: flow.setOpensAtLogin(action.on); break;
        case Case::setMenuBarIcon: services_.defaults.set(menuBarIconKey, Json(action.on)); break;
        case Case::setOffersCalls: services_.calls.setEnabled(action.on); break;
        case Case::retryModels:
            flow.forgetDownloads();
            flow.startDownloads(services_.models);
            break;
        case Case::askMicrophone: flow.askPermission(RecordingPermissions::Kind::microphone, services_.permissions); break;
        case Case::askOtherApps: flow.askPermission(RecordingPermissions::Kind::otherApps, services_.permissions); break;
        case Case::checkOthers: flow.runOthersCheck(); break;
        case Case::recordTest: flow.runTestRecording(services_.permissions, services_.models); break;
        case Case::enableDictation:
            // The switch is turned on first, and the access request follows only if access is
            // lacking. openAccessibility below asks in either case.
            services_.dictation.setEnabled(true);
            if (!services_.dictation.isTrusted()) services_.dictation.requestAccessibility();
            break;
        case Case::openAccessibility: services_.dictation.requestAccessibility(); break;
        case Case::openLoginItems: break;
        case Case::finish:
            // The main window is asked for before this one is dismissed, so the user isn't left
            // between the two with no window.
            markDone(openWindow);
            if (dismissWindow) dismissWindow("onboarding");
            break;
    }
}

// Runs after finish and also from handleDisappear(), so closing the window early counts as done
// just like finishing it.
void LiveOnboarding::Session::markDone(const WindowAction& openWindow) {
    services_.defaults.set(doneKey, Json(true));
    services_.defaults.set(setupShownKey, Json(true));
    // Opening an open window brings it to the front: the second ask, from the
    // disappear hook after `finish`, makes no second main window.
    if (openWindow) openWindow("main");
}

// The test recording and the others check belong to the check step: arriving there leaves them
// alone, and arriving at any other step cancels both. The welcome sound is optional and plays on
// arrival at done.
void LiveOnboarding::Session::handleStepChange(OnboardingStep step) {
    if (step == OnboardingStep::check) return;
    flow_->cancelTest();
    flow_->cancelOthersCheck();
    if (step == OnboardingStep::done && services_.playWelcome) services_.playWelcome();
}

// The hook runs when isStarting changes either way, so the change back to false is ignored. A
// start cancels the test and the others check, leaving the capture to the call recorder.
void LiveOnboarding::Session::handleRecordingStart() {
    if (!services_.recorder.isStarting()) return;
    flow_->cancelTest();
    flow_->cancelOthersCheck();
}

void LiveOnboarding::Session::refreshLoginStatus() { flow_->refreshLoginStatus(); }

void LiveOnboarding::Session::handleAppear() {
    flow_->watchNetwork();
    // A view that appears past the welcome step gets no go action to start the downloads, so they
    // are asked for here.
    if (flow_->step.get() != OnboardingStep::welcome) flow_->startDownloads(services_.models);
    services_.calls.setPaused(true);
}

// Closing at the microphone step leaves meterShouldRun() true, so the meter is stopped outright
// instead of by asking it. The call watcher resumes here; without this it would stay paused after
// the window is gone.
void LiveOnboarding::Session::handleDisappear(const WindowAction& openWindow) {
    flow_->cancelNetworkWatch();
    flow_->cancelTest();
    flow_->cancelOthersCheck();
    flow_->setMeterRunning(false);
    services_.calls.setPaused(false);
    markDone(openWindow);
}

// Adds the connections to the caller's vector, and the caller decides how long they last. The
// generic lambda drops the new value, whatever its type, because a build reads everything afresh.
void LiveOnboarding::Session::observe(std::function<void()> changed, std::vector<Connection>& connections) const {
    OnboardingFlow& flow = *flow_;
    auto any = [changed](const auto&) { changed(); };
    connections.push_back(flow.step.observe(any));
    connections.push_back(flow.isAsking().observe(any));
    connections.push_back(flow.isOffline().observe(any));
    connections.push_back(flow.micLevel().observe(any));
    connections.push_back(flow.testDone().observe(any));
    connections.push_back(flow.testText().observe(any));
    connections.push_back(flow.loginStatus().observe(any));
    connections.push_back(flow.loginError().observe(any));
    connections.push_back(flow.othersCheck().state().observe(any));
    connections.push_back(flow.test().state().observe(any));
    connections.push_back(services_.permissions.microphone().observe(any));
    connections.push_back(services_.permissions.otherApps().observe(any));
    connections.push_back(services_.models.observe(changed));
    connections.push_back(services_.recorder.observe(changed));
    connections.push_back(services_.dictation.observe(changed));
    connections.push_back(services_.calls.observe(changed));
    connections.push_back(services_.defaults.observe(menuBarIconKey, changed));
}

namespace {

// Keeps the window's session across builds; made at the first.
struct SessionSlot {
    // Shared, because the page's callback and the hooks hold the session as well.
    std::shared_ptr<LiveOnboarding::Session> session;
};

}  // namespace

View LiveOnboarding::body(ViewContext& context) const {
    // The initial value is constructed at every build even when the stored one is used, so only an
    // empty slot is passed. A Session in its place would make a new flow each time.
    const std::shared_ptr<SessionSlot> slot = *context.state("session", std::make_shared<SessionSlot>());
    if (!slot->session) slot->session = std::make_shared<Session>(*services);
    const std::shared_ptr<Session> session = slot->session;

    std::vector<Connection> connections;
    // Subscribing comes before the state is read below, so a change in between still asks for a
    // rebuild.
    session->observe(context.rebuild(), connections);
    for (auto& connection : connections) context.keep(std::move(connection));

    const State<std::string> tryText = context.state("tryText", std::string());
    View tryField = TextField(session->tryPlaceholder(),
                              Binding<std::string>([tryText] { return tryText.latest(); },
                                                   [tryText](const std::string& text) { tryText.set(text); }),
                              {.minLines = 1, .maxLines = 3})
                        .textFieldStyle(TextFieldStyle::plain);

    const EnvironmentValues& environment = context.environment();
    // Copied, because the action callback and the disappear hook run after this build has
    // returned.
    auto openWindow = environment.openWindow;
    auto dismissWindow = environment.dismissWindow;
    const OnboardingState state = session->makeOnboardingState();
    const bool meter = session->meterShouldRun();
    // The change hooks compare values from this build but read the session or recorder again when
    // they run, so they act on the current step and status and not on a captured one.
    return View(OnboardingPage{state, tryField,
                               [session, openWindow, dismissWindow](const OnboardingAction& action) {
                                   session->perform(action, openWindow, dismissWindow);
                               }})
        .onChange(meter, [session] { session->flow().setMeterRunning(session->meterShouldRun()); }, true)
        .onChange(rawValue(state.step), [session] { session->handleStepChange(session->flow().step.get()); })
        .onChange(services->recorder.isStarting(), [session] { session->handleRecordingStart(); })
        .onAppear([session] { session->handleAppear(); })
        .onDisappear([session, openWindow] { session->handleDisappear(openWindow); });
}

}  // namespace tovira
