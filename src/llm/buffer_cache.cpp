/*
 * Keeps float buffers that are no longer in use so that later requests can avoid an allocation.
 * take hands a buffer out and give hands it back, with one mutex over the list, the byte count and
 * the limit. Buffers are counted by capacity, not size.
 */
#include "llm/buffer_cache.h"

#include <algorithm>

namespace tovira {

std::vector<float> BufferCache::take(std::size_t count) {
    {
        std::lock_guard lock(mutex_);
        // The smallest kept buffer that is large enough.
        auto best = buffers_.end();
        for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
            if (it->capacity() >= count && (best == buffers_.end() || it->capacity() < best->capacity())) best = it;
        }
        if (best != buffers_.end()) {
            std::vector<float> buffer = std::move(*best);
            buffers_.erase(best);
            kept_ -= std::int64_t(buffer.capacity() * sizeof(float));
            // Stays within the capacity, so nothing is reallocated. A reused buffer can still hold
            // old values, while a new one is all zeros.
            buffer.resize(count);
            return buffer;
        }
    }
    return std::vector<float>(count);
}

void BufferCache::give(std::vector<float> buffer) {
    const auto bytes = std::int64_t(buffer.capacity() * sizeof(float));
    if (bytes == 0) return;
    std::lock_guard lock(mutex_);
    // A buffer that would pass the limit is not kept; its memory is freed on return.
    if (kept_ + bytes > limit_) return;
    kept_ += bytes;
    buffers_.push_back(std::move(buffer));
}

void BufferCache::setLimit(std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    limit_ = bytes;
    // Keeps the newest buffers that fit under the new limit.
    while (kept_ > limit_ && !buffers_.empty()) {
        kept_ -= std::int64_t(buffers_.front().capacity() * sizeof(float));
        buffers_.erase(buffers_.begin());
    }
}

void BufferCache::clear() {
    std::lock_guard lock(mutex_);
    buffers_.clear();
    kept_ = 0;
}

std::int64_t BufferCache::keptBytes() const {
    std::lock_guard lock(mutex_);
    return kept_;
}

}  // namespace tovira
