#pragma once

#include "calls/call_recorder.h"
#include "calls/detected_call.h"
#include "ui/kit/view.h"
#include "ui/recording/call_offers.h"
#include "ui/recording/call_prompt_card.h"
#include "ui/recording/recording_pill_mode.h"

namespace tovira {

// What the floating pill holds for one mode, and what its answers do to the
// recorder and the watcher; the pill follows the changes they make.
struct PanelContent {
    RecordingPillMode mode;
    CallRecorder* recorder = nullptr;
    CallOffers* calls = nullptr;

    // The offer card's answers for `call`.
    static void answerOffer(CallOffers& calls, CallPromptCard::Choice choice, const DetectedCall& call);
    // "Зупинити": stops the watcher's recorder, unless it stopped already.
    static void stopIfRecording(CallOffers& calls);
    // "Продовжити": forgets the ended call; the recording goes on.
    static void keepRecording(CallOffers& calls);

    kit::View body() const;
};

}  // namespace tovira
