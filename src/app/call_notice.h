#pragma once

#include <string>

namespace tovira {

// The consent notice the user pastes into the call's chat: the meeting is
// being recorded and stays on the user's computer.
enum class CallNotice { ukrainian, english };

std::string callNoticeText(CallNotice notice);

}  // namespace tovira
