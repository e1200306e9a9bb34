#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovira::kit {

// What the desktop's save dialog is asked: the file name it suggests and the
// extensions it allows (without the dot; the first is added to a name typed
// without one). The user may make folders in it.
struct SavePanelRequest {
    std::string suggestedName = {};
    std::vector<std::string> allowedExtensions = {};
};

}  // namespace tovira::kit
