#pragma once

#include <cstddef>
#include <memory>

#include "llm/paging.h"

namespace tovira {

// A session's floats of a chunk's activations, in large pages where the
// kernel has them. A prompt's chunk takes tens of megabytes, fresh for every
// session; in 4 KB pages each page faulted in when first written, at a cost
// that made up a tenth of a 512-token prompt. Resized as a std::vector is
// (the floats kept, new ones zero); it never gives memory back.
class ActivationBuffer {
public:
    void resize(std::size_t count);

    float* data() { return data_; }
    const float* data() const { return data_; }
    std::size_t size() const { return size_; }
    float& operator[](std::size_t i) { return data_[i]; }
    const float& operator[](std::size_t i) const { return data_[i]; }

private:
    std::unique_ptr<LargePageBuffer> pages_;
    float* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace tovira
