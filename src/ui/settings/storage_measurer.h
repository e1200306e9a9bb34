#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/cancel_token.h"
#include "base/main_queue.h"
#include "base/serial_queue.h"

namespace tovira {

// The three figures of the storage tab, in bytes.
struct StorageFigures {
    std::int64_t meetingsBytes = 0;
    // None when there is no models folder to measure.
    std::optional<std::int64_t> modelsBytes = std::nullopt;
    // None when the volume cannot say.
    std::optional<std::int64_t> freeBytes = std::nullopt;

    friend bool operator==(const StorageFigures&, const StorageFigures&) = default;
};

// Measures folders on a utility queue of its own, so that a walk over many
// recordings never holds up the interface, and hands the figures back on
// the main queue. Made once for the run; going, it stops the walks under way.
class StorageMeasurer {
public:
    explicit StorageMeasurer(MainQueue& main);
    ~StorageMeasurer();
    StorageMeasurer(const StorageMeasurer&) = delete;
    StorageMeasurer& operator=(const StorageMeasurer&) = delete;

    // The meetings folder's size, the models folder's (when there is one) and
    // the free space of the meetings folder's volume; `done` runs on the main
    // queue with them. Whoever `done` writes to may be gone by then: it holds
    // that weakly.
    void measure(std::filesystem::path meetings, std::optional<std::filesystem::path> models,
                 std::function<void(StorageFigures)> done);

    // The same, here and now.
    static StorageFigures figures(const std::filesystem::path& meetings,
                                  const std::optional<std::filesystem::path>& models,
                                  const CancelToken* cancel = nullptr);

private:
    MainQueue& main_;
    CancelToken ending_;
    SerialQueue queue_{"Tovira.Storage", QualityOfService::utility};
};

}  // namespace tovira
