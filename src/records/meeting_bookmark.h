#pragma once

#include <string>

#include "base/uuid.h"

namespace tovira {

// A moment the user marked while recording, identified by `id`.
struct MeetingBookmark {
    Uuid id{};
    double time = 0;  // seconds from the start of the recording
    std::string title{};

    friend bool operator==(const MeetingBookmark& a, const MeetingBookmark& b);
};

}  // namespace tovira
