/*
 * Turns three model signals into one edge: whichever fires, check() compares readiness with the
 * last known value and resumes waiting meetings only on a change from not ready to ready.
 */
#include "ui/main/waiting_meetings_resume.h"

#include "ui/main/live_today.h"

namespace tovira {

WaitingMeetingsResume::WaitingMeetingsResume(ModelManager& models, CallProcessor& processor)
    : models_(models), processor_(processor) {
    states_ = models_.states().observe([this](const ModelManager::States&) { check(); });
    speech_ = models_.selectedSpeechID().observe([this](const std::string&) { check(); });
    summary_ = models_.selectedSummaryID().observe([this](const std::string&) { check(); });
    check();
}

void WaitingMeetingsResume::check() {
    const bool ready = LiveToday::modelsReady(models_);
    const bool turnedReady = ready && !ready_;
    // Stored before the call, so a signal raised while resuming finds no new edge.
    ready_ = ready;
    if (turnedReady) processor_.resumeWaiting();
}

}  // namespace tovira
