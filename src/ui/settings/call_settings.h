#pragma once

#include <functional>
#include <string>
#include <vector>

#include "calls/call_app_item.h"
#include "ui/kit/state.h"
#include "ui/kit/view.h"

namespace tovira {

// The call section of the recording tab, over plain values: offers on or
// off as a whole and, below, one switch per call application; those rows
// keep their own setting but cannot be changed while offers are off.
struct CallSettings {
    kit::Binding<bool> offers;
    std::vector<CallAppItem> apps = {};
    // Browser window titles can be read, which the footer then says.
    bool readsTitles = false;
    std::function<kit::Binding<bool>(const std::string& bundleID)> isOn = {};

    kit::View body() const;
};

}  // namespace tovira
