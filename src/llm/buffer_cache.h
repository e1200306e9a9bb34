#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tovira {

// Freed float buffers kept for the next generation to reuse (the expanded
// weights' scratch, activations, key-value caches), up to a limit in bytes;
// clearing it frees them all. Used from any thread.
class BufferCache {
public:
    explicit BufferCache(std::int64_t limitBytes = 0) : limit_(limitBytes) {}

    // A buffer of `count` floats (contents unspecified), a kept one where one
    // is large enough.
    std::vector<float> take(std::size_t count);
    // Keeps `buffer` for reuse if the limit leaves room, else frees it.
    void give(std::vector<float> buffer);

    void setLimit(std::int64_t bytes);
    void clear();
    std::int64_t keptBytes() const;

private:
    mutable std::mutex mutex_;
    std::int64_t limit_;
    std::int64_t kept_ = 0;
    std::vector<std::vector<float>> buffers_;
};

}  // namespace tovira
