/*
 * Runs hold-to-talk dictation: holding the chosen key records a phrase, and letting go recognizes
 * it, puts the text into the application in front and keeps a journal entry. A press runs through
 * beginPress, showPress, startPhrase and the listenPass loop to endPress; recognizeAndInsert,
 * insertRecognized and insertInto carry it on. Timers, tasks and callbacks link these steps, so
 * those that work on press_ first check by id that their press is still the current one. Both
 * endPress and cancelPress take the press out through clearPress, and phase_ decides whether a new
 * one may begin.
 */
#include "dictation/dictation_controller.h"

#include <system_error>
#include <utility>

#include "base/localized.h"
#include "base/text.h"
#include "models/local_ai_error.h"
#include "models/model_purpose.h"
#include "records/meeting_storage_error.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// The text the user reads for a failed recognition.
std::string failureDescription(const std::exception_ptr& failure) {
    // Rethrowing gives access to the type of the failure, which must not be null. Something that
    // is not a std::exception yields an empty text, and the notice then shows its prefix alone.
    try {
        std::rethrow_exception(failure);
    } catch (const LocalAIError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return storageFailureDescription(error);
    } catch (...) {
        return {};
    }
}

// The error_code overload reports a missing or locked file without throwing, so this can be used
// in the destructor and in callbacks.
void removeQuietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

}  // namespace

const std::string& accessibilityPermissionName() {
    static const std::string name = localized("Доступність");
    return name;
}

DictationController::DictationController(Services services)
    : store_(services.store),
      models_(services.models),
      recorder_(services.recorder),
      permissions_(services.permissions),
      defaults_(services.defaults),
      main_(services.main),
      keys_(services.keys),
      workspace_(services.workspace),
      accessibility_(services.accessibility),
      sounds_(services.sounds),
      temporary_(std::move(services.temporary)),
      makeMicrophone_(std::move(services.makeMicrophone)),
      log_(services.log, "dictation"),
      listens_(services.listens),
      recognizer_(std::move(services.recognizer)),
      inserter_(services.pasteboard, services.keys, services.main, services.workspace) {
    // On this desktop the permission is the X server's: whether it lets us
    // watch every key and post keys of our own.
    isTrusted_.set(keys_.isTrusted());

    // The values are set directly because the setters would write the settings back, and
    // setEnabled would start listening before the overlay exists.
    isEnabled_.set(defaults_.boolValue(enabledKey).value_or(false));
    // A stored name that matches no key falls back to rightCommand.
    key_.set(dictationKeyFromRawValue(defaults_.stringValue(keyKey).value_or("")).value_or(DictationKey::rightCommand));
    playsSounds_.set(defaults_.boolValue(soundsKey).value_or(true));

    // Made after the settings are in place, since it receives this controller. The overlay is
    // optional, so its uses check for null.
    if (services.makeOverlay) overlay_ = services.makeOverlay(*this);

    becameActive_ = services.becameActive.connect(guarded([this] { refreshTrust(); }));

    if (isEnabled_.get()) startListening();
}

DictationController::~DictationController() {
    alive_.reset();
    removeMonitors(keyMonitors_);
    removeMonitors(pressMonitors_);
    // There is no waiting for an asynchronous stop here as in discardPress: the hold on the
    // microphone is dropped first, then the file is removed.
    if (press_ && press_->audio) {
        press_->microphone.reset();
        removeQuietly(*press_->audio);
    }
}

void DictationController::setEnabled(bool enabled) {
    isEnabled_.set(enabled);
    applyEnabled();
}

// Needs no new monitors: handleFlagsChanged looks the key up at each event, so the change counts
// from the next one.
void DictationController::setKey(DictationKey key) {
    key_.set(key);
    defaults_.set(keyKey, Json(std::string(rawValue(key))));
}

void DictationController::setPlaysSounds(bool plays) {
    playsSounds_.set(plays);
    defaults_.set(soundsKey, Json(plays));
}

void DictationController::applyEnabled() {
    defaults_.set(enabledKey, Json(isEnabled_.get()));
    if (isEnabled_.get()) {
        startListening();
    } else {
        stopListening();
    }
}

// Can be called again at any time: stopping first removes the old monitor and the trust poll, so
// nothing is installed twice. It also cancels a press in progress, which is why callers restart
// only on a real change.
void DictationController::startListening() {
    stopListening();
    if (!listens_ || !isEnabled_.get()) return;
    installKeyMonitors();
    watchTrust();
    log_.notice("Listening for the dictation key, Accessibility %s", isTrusted_.get() ? "allowed" : "not allowed");
}

void DictationController::stopListening() {
    removeMonitors(keyMonitors_);
    watchingTrust_.cancel();
    cancelPress();
    // During recognition the model is still in use, so unloading is left to finishPhrase. A
    // restart through startListening keeps the model too, as dictation is then enabled.
    if (!isEnabled_.get() && !phase_->is(DictationPhase::Case::recognizing)) unloadModel();
}

void DictationController::unloadModel() {
    recognizer_->setIsLoaded(false);
    recognizer_->unloadModel();
    isModelLoaded_.set(false);
}

// Returns early when the answer is unchanged, because startListening would cancel a press the user
// is holding.
void DictationController::refreshTrust() {
    const bool trusted = keys_.isTrusted();
    if (trusted == isTrusted_.get()) return;
    isTrusted_.set(trusted);
    if (isEnabled_.get()) startListening();
}

// Opens no dialog itself: it rereads the permission and polls until it is granted, also while
// dictation is switched off.
void DictationController::requestAccessibility() {
    refreshTrust();
    watchTrust();
}

// Replaces a pending poll with a new one, or with none once the permission is there, so no timer
// runs while it is granted.
void DictationController::watchTrust() {
    watchingTrust_.cancel();
    if (isTrusted_.get()) return;
    watchingTrust_ = main_.after(trustPoll, [this] { pollTrust(); });
}

void DictationController::pollTrust() {
    const bool trusted = keys_.isTrusted();
    if (trusted != isTrusted_.get()) {
        isTrusted_.set(trusted);
        if (isEnabled_.get()) {
            startListening();
            // startListening has gone through watchTrust, which arms the timer if it is still
            // needed; falling through could arm it again.
            return;
        }
    }
    if (!isTrusted_.get()) watchingTrust_ = main_.after(trustPoll, [this] { pollTrust(); });
}

// Watches modifier changes only. Typing and clicks are watched just while a press lasts, by the
// monitor beginPress adds.
void DictationController::installKeyMonitors() {
    if (auto token = keys_.addMonitor(KeyEvents::Mask::flagsChanged,
                                      guarded([this](const KeyEvent& event) { handleMonitorEvent(event); }))) {
        keyMonitors_.push_back(*token);
    }
}

void DictationController::removeMonitors(std::vector<KeyEvents::MonitorToken>& tokens) {
    for (const KeyEvents::MonitorToken token : tokens) keys_.removeMonitor(token);
    tokens.clear();
}

void DictationController::handleMonitorEvent(const KeyEvent& event) {
    // Our own pasting and typing never touch a press.
    if (event.synthetic) return;
    // The lasting monitor and the one added for a press both report here, so the event's type
    // decides.
    if (event.type == KeyEvent::Type::flagsChanged) {
        handleFlagsChanged(event);
        return;
    }
    // A shortcut typed or a click made while holding the key ends the press
    // without dictation.
    if (press_) cancelPress();
}

void DictationController::handleFlagsChanged(const KeyEvent& event) {
    const DictationKeyCodes codes = keyCodes(key_.get());
    const std::uint64_t flags = event.modifierFlags;
    // True while the chosen key's modifier is the only one held from modifierMask and its left
    // twin is up. With rightCommand, left Command held as well makes it false although the
    // modifier flag is the same.
    const bool alone = (flags & modifierMask) == codes.modifierFlag && (flags & codes.leftBit) == 0;
    const bool rightDown = (flags & codes.rightBit) != 0;
    if (!press_) {
        if (event.keyCode == codes.keyCode && rightDown && alone) beginPress();
        return;
    }
    // The release has to be tested before alone: letting the key go normally clears its modifier
    // flag too, which makes alone false, and the other order would cancel the phrase instead of
    // ending it.
    if (event.keyCode == codes.keyCode && !rightDown) {
        endPress();
    } else if (!alone) {
        cancelPress();
    }
}

// The first obstacle found is the one told, so the order of the checks sets the message. A
// microphone permission not asked for yet is no obstacle here; beginPress handles it by asking.
std::optional<std::string> DictationController::blockedReason(bool trusted,
                                                                RecordingPermissions::Status microphone) const {
    if (!trusted) {
        return localized("Дозвольте Tovira «%@»: Налаштування Tovira → Диктовка.", accessibilityPermissionName());
    }
    if (recorder_.isRecording() || recorder_.isStarting().get()) {
        return localized("Йде запис зустрічі, мікрофон зайнятий. Диктовка запрацює, щойно він закінчиться.");
    }
    const std::optional<ModelPackage> speech = models_.package(ModelPurpose::speech);
    if (!speech || !models_.state(*speech).is(ModelReadiness::Case::ready)) {
        return localized("Модель розпізнавання ще не завантажена: Налаштування → Моделі.");
    }
    if (microphone == RecordingPermissions::Status::denied) {
        return localized("Tovira не має доступу до мікрофона: Системні параметри → Приватність і безпека → Мікрофон.");
    }
    return std::nullopt;
}

void DictationController::beginPress() {
    // The phase stays recognizing from endPress until the text is in or a notice replaces it, so a
    // key held in that time starts nothing.
    if (phase_->is(DictationPhase::Case::recognizing)) return;
    Press press;
    press.id = Uuid::random();
    press.began = main_.clock().now();
    press.beganUptime = main_.clock().uptime();
    const RecordingPermissions::Status microphone = permissions_.microphone().get();
    press.blocked = blockedReason(isTrusted_.get(), microphone);
    press.asksMicrophone = !press.blocked && microphone == RecordingPermissions::Status::notAsked;
    // Microphone and model are readied at key-down, before it is known whether the press will
    // last; one let go within showDelay is thrown away with its file. A blocked or asking press
    // gets neither file nor microphone, which endPress and discardPress test for.
    if (!press.blocked && !press.asksMicrophone) {
        press.audio = temporary_ / ("Tovira-dictation-" + press.id.text() + ".caf");
        press.microphone = makeMicrophone_(*press.audio);
        if (!recognizer_->isLoaded()) recognizer_->preloadModel();
    }
    // Copied because press is moved away on the next line. The timer carries the id so that
    // showPress can tell a later press from this one.
    const Uuid id = press.id;
    press_ = std::move(press);
    if (listens_) {
        // Lives only as long as the press: clearPress removes it, so ordinary typing and clicking
        // are not watched in between.
        if (auto token = keys_.addMonitor(KeyEvents::Mask::keyAndMouseDown,
                                          guarded([this](const KeyEvent& event) { handleMonitorEvent(event); }))) {
            pressMonitors_.push_back(*token);
        }
    }
    showing_ = main_.after(showDelay, [this, id] { showPress(id); });
}

// Runs when the key has been held for showDelay. Only a press marked as shown leads to
// recognition; endPress discards a shorter one, so a brief tap has no visible effect.
void DictationController::showPress(const Uuid& id) {
    if (!isCurrent(id)) return;
    press_->shown = true;
    if (press_->blocked) {
        showNotice(*press_->blocked);
    } else if (press_->asksMicrophone) {
        requestMicrophone();
        showNotice(localized("Дозвольте мікрофон, тоді утримайте клавішу ще раз."));
    } else {
        // phase_ may still be notice until the focus has been read, and the old notice's timer
        // would then set it to idle and hide the panel.
        hidingNotice_.cancel();
        startPhrase(id);
    }
}

// The request runs as a task, so the main thread does not wait for the user's answer. The
// permissions are read again when it returns, whatever the result.
void DictationController::requestMicrophone() {
    askingMicrophone_ = Task<void>(
        main_, [&permissions = permissions_](const CancelToken&) { permissions.requestMicrophone(); },
        [this](TaskResult<void>) { permissions_.refresh(); });
}

// Called on key-up, by listenPass when it finds the key released, and at the time limit. Whichever
// comes first takes the press, and the others find none and return.
void DictationController::endPress() {
    std::optional<Press> taken = clearPress();
    if (!taken) return;
    Press press = std::move(*taken);
    if (!press.shown || press.blocked || !press.audio || !press.microphone) {
        discardPress(std::move(press));
        return;
    }
    if (playsSounds_.get()) sounds_.playSoundCue(SoundCue::dictationDone);
    // The listening phase begins only after the focus has been read. A press let go before that
    // has not shown the panel for its phrase yet, so it comes up here without a field.
    if (!phase_->is(DictationPhase::Case::listening) && overlay_) overlay_->showOverlay(std::nullopt);
    phase_.set(DictationPhase::recognizing());
    isModelLoaded_.set(recognizer_->isLoaded());
    // Counted from key-down, so it includes showDelay.
    const double duration = main_.clock().uptime() - press.beganUptime;
    recognizeAndInsert(std::move(press), duration);
}

void DictationController::cancelPress() {
    std::optional<Press> taken = clearPress();
    if (!taken) return;
    discardPress(std::move(*taken));
    // Only a listening phase is reset. A notice stays up for its own time when the key is released
    // with a second modifier or a click, and a running recognition goes on.
    if (phase_->is(DictationPhase::Case::listening)) {
        phase_.set(DictationPhase::idle());
        hidePanel();
    }
}

std::optional<DictationController::Press> DictationController::clearPress() {
    // The exchange leaves press_ empty, whereas moving from the optional would leave it holding a
    // hollow press. Pending timers are not cancelled here; they stop at their isCurrent check.
    std::optional<Press> taken = std::exchange(press_, std::nullopt);
    level_.set(0);
    removeMonitors(pressMonitors_);
    return taken;
}

void DictationController::showNotice(std::string text) {
    // Measured before the text is moved, and in characters, not bytes: 20 Cyrillic letters take 40
    // bytes in UTF-8 but still count as short. 34 characters get shortNotice, 35 get longNotice.
    const double shownFor = tovira::Text::characters(text).size() < 35 ? shortNotice : longNotice;
    phase_.set(DictationPhase::notice(std::move(text)));
    if (overlay_ && !overlay_->isVisible()) overlay_->showOverlay(std::nullopt);
    hidingNotice_ = main_.after(shownFor, [this] {
        // The phase may have moved on to a phrase since the notice appeared, and its panel must
        // not be hidden.
        if (!phase_->is(DictationPhase::Case::notice)) return;
        phase_.set(DictationPhase::idle());
        hidePanel();
    });
}

void DictationController::hidePanel() {
    if (overlay_) overlay_->orderOut();
}

// The run of an allowed press.

void DictationController::startPhrase(const Uuid& id) {
    // Asks for the focused element in a task, with focusTimeout as its limit, and moves to
    // listening once the answer is back. The press may have ended meanwhile, hence the check. A
    // failed read only leaves field empty, and the phrase goes on.
    readingFocus_ = Task<std::optional<FocusedElement>>(
        main_,
        [&accessibility = accessibility_](const CancelToken&) { return accessibility.focusedElement(focusTimeout); },
        [this, id](TaskResult<std::optional<FocusedElement>> read) {
            if (!isCurrent(id)) return;
            if (read.succeeded() && read.value()) press_->field = focusedText(*read.value());
            phase_.set(DictationPhase::listening());
            if (playsSounds_.get()) sounds_.playSoundCue(SoundCue::dictationStart);
            if (overlay_) overlay_->showOverlay(press_->field);
            const std::uint64_t keyFlag = keyCodes(key_.get()).modifierFlag;
            // Records whether the flags show the key as held at the start. If they do not, a clear
            // flag later proves nothing, and listenPass then leaves the end to the key event and
            // the time limit instead of stopping at once.
            listenPass(id, keyFlag, (keys_.currentModifierFlags() & keyFlag) != 0);
        });
}

// One pass of the meter loop. The next is scheduled only after this one's reading has arrived, so
// passes do not overlap, and the loop dies by itself once the press is no longer current.
void DictationController::listenPass(const Uuid& id, std::uint64_t keyFlag, bool keyWasDown) {
    if (!isCurrent(id) || !press_->microphone) return;
    press_->microphone->readMeter(guarded([this, id, keyFlag, keyWasDown](TrackMeter meter) {
        if (!isCurrent(id)) return;
        const std::uint64_t now = main_.clock().hostTime();
        // A reading counts while its buffer is under 300 ms old: at 299 ms it is used, at exactly
        // 300 ms it is stale. Comparing before subtracting keeps the unsigned difference from
        // wrapping when the buffer is stamped later than now.
        const bool stale = meter.lastBuffer == 0 ||
                           (meter.lastBuffer < now && Clock::hostTimeToNanos(now - meter.lastBuffer) >= 300'000'000);
        const float reading = stale ? 0.0f : meter.level;
        // Rises at once but falls by at most 0.08 a pass: in silence 0.50 becomes 0.42, then 0.34,
        // down to 0.
        level_.set(std::max(reading, level_.get() - 0.08f));
        // The key-up event may never come (the grab of another program):
        // the key's state ends the press as well.
        if (keyWasDown && (keys_.currentModifierFlags() & keyFlag) == 0) {
            endPress();
            return;
        }
        // A phrase that reaches the limit is ended as if the key had been released, so what was
        // said is still recognized.
        if (main_.clock().uptime() - press_->beganUptime > longestPhrase) {
            endPress();
            return;
        }
        listening_ = main_.after(listenInterval, [this, id, keyFlag, keyWasDown] { listenPass(id, keyFlag, keyWasDown); });
    }));
}

void DictationController::recognizeAndInsert(Press press, double duration) {
    // A separate owner, because press moves into the callback passed to this very call. endPress
    // lets only presses with a file and a microphone through, so both can be used unchecked.
    const std::shared_ptr<PhraseMicrophone> microphone = press.microphone;
    microphone->stop(guarded([this, press = std::move(press), duration](bool started) mutable {
        const fs::path audio = *press.audio;
        press.microphone.reset();
        // From here on, each way out has to reach finishPhrase, or the audio file stays behind and
        // a model due for unloading stays loaded.
        if (!started) {
            showNotice(localized("Мікрофон не ввімкнувся. Перевірте його в Системних параметрах → Звук."));
            finishPhrase(audio);
            return;
        }
        recognizer_->recognize(audio, guarded([this, press = std::move(press), duration, audio](
                                                  TaskResult<std::string> result) mutable {
            if (!result.succeeded()) {
                const std::string description = failureDescription(result.error());
                log_.error("Dictation failed: %s", description.c_str());
                showNotice(localized("Не вдалося розпізнати: ") + description);
                finishPhrase(audio);
                return;
            }
            std::string text = tovira::Text::trimmingWhitespaceAndNewlines(result.value());
            isModelLoaded_.set(true);
            // Tested after trimming, so a result of nothing but spaces or line breaks is told as
            // nothing heard and does not reach the journal.
            if (text.empty()) {
                showNotice(localized("Нічого не почули"));
                finishPhrase(audio);
                return;
            }
            insertRecognized(std::move(press), std::move(text), duration);
        }));
    }));
}

void DictationController::insertRecognized(Press press, std::string text, double duration) {
    const fs::path audio = *press.audio;
    // Built before text moves into the entry. The space belongs to the insertion alone: " hello"
    // may go into the field while the journal keeps "hello". The field is the one read when the
    // phrase began.
    std::string inserted = press.field && press.field->needsLeadingSpace(text) ? " " + text : text;
    Dictation entry{.id = Uuid::random(), .text = std::move(text), .duration = duration};
    // The text goes to whatever is in front now, also when the user turned
    // to another window while it was being recognized. Asking the desktop
    // takes round trips to the X server, which may hang: never on the main
    // thread.
    readingFront_ = Task<std::optional<RunningApplication>>(
        main_, [&workspace = workspace_](const CancelToken&) { return workspace.frontApplication(); },
        [this, inserted = std::move(inserted), entry = std::move(entry),
         audio](TaskResult<std::optional<RunningApplication>> front) mutable {
            // A failed query is treated like no application in front: the text is still pasted,
            // and the entry carries no application.
            const std::optional<RunningApplication> app =
                front.succeeded() ? front.value() : std::optional<RunningApplication>();
            insertInto(app, std::move(inserted), std::move(entry), audio);
        });
}

void DictationController::insertInto(const std::optional<RunningApplication>& app, std::string inserted,
                                     Dictation entry, const fs::path& audio) {
    // Modifiers the user still holds could combine with the posted keys into a shortcut, so
    // insertion waits for their release. The callbacks own copies of what they need, as this call
    // has returned by then.
    waitForModifiers(modifierWaits, guarded([this, app, inserted = std::move(inserted), entry = std::move(entry),
                                             audio]() mutable {
        auto journal = [this, app, entry = std::move(entry), audio]() mutable {
            // The entry is dated when the text has gone in, not when the key was pressed.
            entry.date = main_.clock().now();
            if (app) {
                if (!app->localizedName.empty()) entry.appName = app->localizedName;
                entry.bundleID = app->identifier;
            }
            keep(entry);
            phase_.set(DictationPhase::idle());
            hidePanel();
            finishPhrase(audio);
        };
        // Typing reports its end through a callback, so the journal step is handed to it; after
        // pasteText it is called directly. Without a known application the text is pasted.
        if (app && inserter_.prefersTyping(app)) {
            inserter_.typeText(inserted, guarded(std::move(journal)));
        } else {
            inserter_.pasteText(inserted, app);
            journal();
        }
    }));
}

void DictationController::keep(const Dictation& entry) {
    // The text is in already; only the journal misses it.
    try {
        store_.addDictation(entry);
    } catch (const std::exception& error) {
        log_.error("Could not save a dictation: %s", storageFailureDescription(error).c_str());
    }
}

// Checks again after each listenInterval and goes ahead anyway when the count runs out, so a
// modifier held down delays the text but does not lose it. With 2 waits left there are at most two
// pauses before then runs.
void DictationController::waitForModifiers(int waitsLeft, std::function<void()> then) {
    if (waitsLeft <= 0 || (keys_.currentModifierFlags() & modifierMask) == 0) {
        then();
        return;
    }
    waitingForModifiers_ = main_.after(listenInterval, [this, waitsLeft, then = std::move(then)]() mutable {
        waitForModifiers(waitsLeft - 1, std::move(then));
    });
}

void DictationController::finishPhrase(const fs::path& audio) {
    removeQuietly(audio);
    // Makes up for the unloading that stopListening put off when dictation was switched off during
    // recognition.
    if (!isEnabled_.get()) unloadModel();
}

void DictationController::discardPress(Press press) {
    // Blocked and asking presses have neither file nor microphone, so there is nothing to stop or
    // remove.
    if (!press.audio || !press.microphone) return;
    // The file is removed only after the stop has come back, when recording into it is over. The
    // callback holds no reference to the controller, so it also works after the controller is
    // gone.
    const std::shared_ptr<PhraseMicrophone> microphone = press.microphone;
    // The microphone lives until its stop has come back.
    microphone->stop([microphone, audio = *press.audio](bool) { removeQuietly(audio); });
}

}  // namespace tovira
