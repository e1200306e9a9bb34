#pragma once

#include <functional>
#include <optional>
#include <string>

#include "audio/recording_permissions.h"
#include "ui/kit/button.h"
#include "ui/kit/color.h"
#include "ui/kit/component.h"
#include "ui/kit/path.h"
#include "ui/kit/view.h"
#include "ui/recording/recording_setup_action.h"
#include "ui/main/today_page.h"

namespace tovira {

// A capsule with a coloured dot and a short text; a button when it has an
// action.
struct ReadinessChip {
    kit::Color dot;
    std::string text;
    std::optional<std::string> help = std::nullopt;
    std::optional<RecordingSetupAction> action = std::nullopt;

    friend bool operator==(const ReadinessChip&, const ReadinessChip&) = default;
};

// The large round record button; its rings breathe while recording.
struct BigRecordButton {
    TodayPage::Recording recording;
    std::function<void()> action;

    kit::View body(kit::ViewContext& context) const;
};

// A label drawn a little lighter while pressed.
class PressFadeStyle final : public kit::ButtonStyle {
public:
    kit::View makeBody(const kit::ButtonConfiguration& configuration) const override;
};

// The accent line along the hero's bottom edge.
struct HeroWave {
    kit::Path path(const kit::Rect& rect) const;
};

// The today page's head: the big record button, what happens next, and
// whether the microphone and other applications' sound are ready.
struct TodayHero {
    TodayPage::Recording recording;
    RecordingPermissions::Status microphone = RecordingPermissions::Status::unknown;
    std::optional<std::string> microphoneName = std::nullopt;
    RecordingPermissions::Status otherApps = RecordingPermissions::Status::unknown;
    bool modelsReady = false;
    std::function<void()> record = {};
    std::function<void(const RecordingSetupAction&)> fix = {};

    static std::string title(const TodayPage::Recording& recording);
    static std::string explanation(const TodayPage::Recording& recording, bool modelsReady);
    static ReadinessChip microphoneChip(RecordingPermissions::Status status, const std::optional<std::string>& name);
    static ReadinessChip otherAppsChip(RecordingPermissions::Status status);

    kit::View body() const;
};

}  // namespace tovira
