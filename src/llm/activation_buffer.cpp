#include "llm/activation_buffer.h"

#include <algorithm>
#include <new>

namespace tovira {

void ActivationBuffer::resize(std::size_t count) {
    if (count > capacity_) {
        auto pages = LargePageBuffer::allocate(count * sizeof(float));
        if (!pages) throw std::bad_alloc();
        // Fresh pages read as zeros: only the floats kept are written.
        auto* floats = reinterpret_cast<float*>(pages->data());
        std::copy_n(data_, size_, floats);
        pages_ = std::move(pages);
        data_ = floats;
        capacity_ = pages_->size() / sizeof(float);
    } else if (count > size_) {
        std::fill(data_ + size_, data_ + count, 0.0f);
    }
    size_ = count;
}

}  // namespace tovira
