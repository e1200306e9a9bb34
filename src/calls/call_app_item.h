#pragma once

#include <optional>
#include <string>

namespace tovira {

// A call application in the settings list; identified by `id`.
struct CallAppItem {
    // Its app key.
    std::string id{};
    std::string name{};
    // Its icon: an image file's absolute path or an icon theme's name; none
    // when the application is not installed.
    std::optional<std::string> icon{};

    friend bool operator==(const CallAppItem&, const CallAppItem&) = default;
};

}  // namespace tovira
