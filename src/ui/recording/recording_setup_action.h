#pragma once

#include <variant>

#include "audio/recording_permissions.h"

namespace tovira {

// What a readiness control asks for: a permission, its settings pane, or
// the start and stop of the recording check.
struct RecordingSetupAction {
    enum class Kind { ask, openSettings, startCheck, stopCheck };

    Kind kind = Kind::startCheck;
    RecordingPermissions::Kind permission = RecordingPermissions::Kind::microphone;

    static RecordingSetupAction ask(RecordingPermissions::Kind kind) { return {Kind::ask, kind}; }
    static RecordingSetupAction openSettings(RecordingPermissions::Kind kind) { return {Kind::openSettings, kind}; }
    static RecordingSetupAction startCheck() { return {Kind::startCheck}; }
    static RecordingSetupAction stopCheck() { return {Kind::stopCheck}; }

    friend bool operator==(const RecordingSetupAction&, const RecordingSetupAction&) = default;
};

}  // namespace tovira
