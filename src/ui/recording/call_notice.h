#pragma once

#include <string>

#include "platform/pasteboard.h"

namespace tovira {

// The recording consent notice the user pastes into the call's chat: the
// meeting is being recorded and stays on the user's computer.
enum class CallNotice { ukrainian, english };

std::string callNoticeText(CallNotice notice);
// Empties the clipboard and leaves the notice there as one plain string.
void copyCallNotice(Pasteboard& pasteboard, CallNotice notice);

}  // namespace tovira
