#pragma once

#include <string>

#include "audio/recording_permissions.h"
#include "calls/call_recorder.h"
#include "ui/kit/component.h"
#include "ui/kit/view.h"
#include "ui/settings/settings_dictation.h"

namespace tovira {

// The third tab: dictation on or off, its key and sounds, and the two
// permissions it needs. While it shows it asks the desktop once a second
// whether dictation may hear the key and type, so that a permission given
// or taken back elsewhere shows within a second and the key monitors restart.
struct DictationSettings {
    SettingsDictation* dictation = nullptr;
    RecordingPermissions* permissions = nullptr;
    CallRecorder* recorder = nullptr;

    kit::View body(kit::ViewContext& context) const;
};

}  // namespace tovira
