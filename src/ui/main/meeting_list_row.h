#pragma once

#include "ui/kit/view.h"
#include "ui/main/meeting_list_content.h"

namespace tovira {

// The label of a meeting's button in the sidebar: its title and its status.
struct MeetingListRow {
    MeetingListContent::Item item = {};
    bool selected = false;

    kit::View body() const;
};

}  // namespace tovira
