#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovira {

// An ongoing call in another application, as the rest of the application sees
// it; identified by `id`, equal when every field is.
struct DetectedCall {
    // The call detector's call id.
    std::int64_t id = 0;
    // The app key of the application holding the call: its identifier, or the
    // web-engine fallback key for a shared web-engine process whose browser
    // does not run.
    std::string app{};
    std::string appName{};
    bool isBrowser = false;
    // The meeting site read from the browser's window titles; none until found.
    std::optional<std::string> service{};

    friend bool operator==(const DetectedCall&, const DetectedCall&) = default;
};

}  // namespace tovira
