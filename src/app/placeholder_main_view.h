#pragma once

#include "audio/default_microphone.h"
#include "records/meeting_store.h"
#include "ui/kit/component.h"

namespace tovira {

// The main window's content until its own view is wired in: the stored
// meetings, newest first, by title.
struct PlaceholderMainView {
    MeetingStore& store;
    DefaultMicrophone& microphone;

    kit::View body(kit::ViewContext& context) const;
};

}  // namespace tovira
