#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/default_microphone.h"
#include "audio/recording_permissions.h"
#include "base/calendar.h"
#include "base/date.h"
#include "calls/call_recorder.h"
#include "models/model_manager.h"
#include "processing/call_processor.h"
#include "records/meeting.h"
#include "records/meeting_store.h"
#include "ui/kit/component.h"
#include "ui/kit/view.h"
#include "ui/recording/recording_setup_action.h"
#include "ui/main/today_page.h"

namespace tovira {

// The today page bound to the long-lived objects: rebuilt at every minute's
// start and whenever something it read changes.
struct LiveToday {
    std::reference_wrapper<MeetingStore> store;
    std::reference_wrapper<CallRecorder> recorder;
    std::reference_wrapper<CallProcessor> processor;
    std::reference_wrapper<ModelManager> models;
    std::reference_wrapper<RecordingPermissions> permissions;
    std::reference_wrapper<DefaultMicrophone> microphone;
    std::function<void(const Uuid&)> open = {};

    // What the cards read of the objects, as plain values.
    struct Facts {
        std::optional<Uuid> recordingID = std::nullopt;
        std::optional<Date> startedAt = std::nullopt;
        std::optional<Uuid> currentID = std::nullopt;
        std::optional<double> speechProgress = std::nullopt;
        std::optional<double> summaryProgress = std::nullopt;
        // The meetings stopped without their save (the recorder's unsaved stops).
        std::vector<Uuid> unsavedStops = {};
    };

    TodayPage makePage(Date date) const;
    void perform(const RecordingSetupAction& action) const;
    kit::View body(kit::ViewContext& context) const;

    static TodayPage::Recording recordingState(const std::optional<Date>& startedAt, bool isStarting);
    // Both the speech and the summary package are selected and ready.
    static bool modelsReady(const ModelManager& models);
    static bool modelsReady(const std::optional<ModelPackage>& speech, const std::optional<ModelPackage>& summary,
                            const ModelManager::States& states);
    // The fraction a purpose's package carries while it downloads.
    static std::optional<double> downloadProgress(const ModelManager& models, ModelPurpose purpose);
    static TodayPage::Card::Content cardContent(const Meeting& meeting, const Facts& facts);
    static std::string cardMeta(const Meeting& meeting, Date now, const Calendar& calendar);
    static std::vector<TodayPage::Card> cards(const std::vector<Meeting>& meetings, const Facts& facts, Date now,
                                              const Calendar& calendar);
};

}  // namespace tovira
