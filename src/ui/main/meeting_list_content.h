#pragma once

#include <string>

#include "base/uuid.h"

namespace tovira {

// What the sidebar's meeting list shows.
struct MeetingListContent {
    // Where a meeting stands, as its row's second line says it; every case
    // carries the text to show.
    struct Status {
        enum class Kind { ready, working, waiting, attention };

        Kind kind = Kind::waiting;
        std::string text = {};

        static Status ready(std::string text) { return {Kind::ready, std::move(text)}; }
        static Status working(std::string text) { return {Kind::working, std::move(text)}; }
        static Status waiting(std::string text) { return {Kind::waiting, std::move(text)}; }
        static Status attention(std::string text) { return {Kind::attention, std::move(text)}; }

        friend bool operator==(const Status&, const Status&) = default;
    };

    // One meeting of the list.
    struct Item {
        Uuid id = {};
        std::string title = {};
        Status status = {};

        friend bool operator==(const Item&, const Item&) = default;
    };
};

}  // namespace tovira
