/*
 * Picks the view for the pill's mode and wires its buttons back to the watcher. The recording and
 * asking modes give the live pill, the offer and ended modes a prompt card. The closures capture
 * the watcher's pointer and not this PanelContent, so they work after the value is gone but need
 * the watcher to outlive the view.
 */
#include "ui/recording/panel_content.h"

#include "ui/recording/live_pill.h"
#include "ui/recording/recording_pill_content.h"

namespace tovira {

void PanelContent::answerOffer(CallOffers& calls, CallPromptCard::Choice choice, const DetectedCall& call) {
    switch (choice) {
        case CallPromptCard::Choice::primary: {
            CallRecorder& recorder = calls.recorder();
            // The same toggle also stops a recording, so one that runs or is starting must be
            // ruled out first.
            if (!recorder.isRecording() && !recorder.isStarting().get()) recorder.toggle();
            break;
        }
        case CallPromptCard::Choice::secondary:
            // The call on the card, not whichever call became pending since
            // it was drawn: the user declined what they saw.
            calls.decline(call.id);
            break;
        // Keyed by the application, while a decline is keyed by the call's id.
        case CallPromptCard::Choice::never: calls.setOffers(false, call.app); break;
    }
}

void PanelContent::stopIfRecording(CallOffers& calls) {
    CallRecorder& recorder = calls.recorder();
    // The answer may come after the recording has stopped by other means; a toggle would then
    // start a new one.
    if (recorder.isRecording()) recorder.toggle();
}

void PanelContent::keepRecording(CallOffers& calls) { calls.keepRecording(); }

kit::View PanelContent::body() const {
    CallOffers* watcher = calls;
    switch (mode.what) {
        case RecordingPillMode::Case::recording: return LivePill{.recorder = recorder, .question = std::nullopt};
        // This mode and the two below read mode.call without a test, so whoever sets them must
        // supply the call.
        case RecordingPillMode::Case::asking:
            return LivePill{
                .recorder = recorder,
                .question = CallQuestion{.call = *mode.call,
                                         .stop = [watcher] { stopIfRecording(*watcher); },
                                         .keep = [watcher] { keepRecording(*watcher); }},
            };
        case RecordingPillMode::Case::offer: {
            // Copied into the closure, so the answer concerns the call drawn on this card even if
            // the mode has moved on.
            const DetectedCall call = *mode.call;
            return CallPromptCard{
                .text = "Схоже, почався дзвінок " + callPlace(call),
                .primary = "Записати",
                .secondary = "Не зараз",
                .never = "Не пропонувати для " + call.appName,
                .act = [watcher, call](CallPromptCard::Choice choice) { answerOffer(*watcher, choice, call); },
            };
        }
        case RecordingPillMode::Case::ended:
            return CallPromptCard{
                .text = callEndedText(*mode.call),
                .primary = "Зупинити",
                .secondary = "Продовжити",
                .never = std::nullopt,
                .act =
                    [watcher](CallPromptCard::Choice choice) {
                        // Only the primary choice stops; whatever else the card reports keeps the
                        // recording.
                        if (choice == CallPromptCard::Choice::primary) {
                            stopIfRecording(*watcher);
                        } else {
                            keepRecording(*watcher);
                        }
                    },
            };
    }
    return {};
}

}  // namespace tovira
