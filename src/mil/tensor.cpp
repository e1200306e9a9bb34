/*
 * Builds tensors, maps data types to names, measures shapes and recycles memory blocks. A Use
 * object points the current thread at a cache, and take and give consult that pointer, falling
 * back to the global operator new and delete. The mutex guards a cache's list and byte total when
 * several threads use it.
 */
#include "mil/tensor.h"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

namespace tovira::mil {
namespace {

struct NamedType {
    const char* name;
    DataType type;
};

constexpr NamedType namedTypes[] = {
    {"fp16", DataType::fp16},     {"fp32", DataType::fp32},     {"bf16", DataType::bf16},
    {"fp64", DataType::fp64},     {"int4", DataType::int4},     {"int8", DataType::int8},
    {"uint8", DataType::uint8},   {"int16", DataType::int16},   {"uint16", DataType::uint16},
    {"int32", DataType::int32},   {"uint32", DataType::uint32}, {"int64", DataType::int64},
    {"uint64", DataType::uint64}, {"uint1", DataType::uint1},   {"uint2", DataType::uint2},
    {"uint3", DataType::uint3},   {"uint4", DataType::uint4},   {"uint6", DataType::uint6},
    {"bool", DataType::boolean},  {"string", DataType::string},
};

thread_local TensorBlockCache* cacheInUse = nullptr;

}  // namespace

// The previous pointer is kept so that nested uses restore the outer cache. Uses must therefore
// end in reverse order, on the thread that began them.
TensorBlockCache::Use::Use(TensorBlockCache& cache) : previous_(cacheInUse) { cacheInUse = &cache; }

TensorBlockCache::Use::~Use() { cacheInUse = previous_; }

void* TensorBlockCache::take(std::size_t bytes) {
    TensorBlockCache* cache = cacheInUse;
    if (cache && bytes >= smallest) {
        std::lock_guard lock(cache->mutex_);
        // Only an exact size matches, so a block's recorded size stays its real one when it is
        // given back.
        for (auto block = cache->blocks_.begin(); block != cache->blocks_.end(); ++block)
            if (block->first == bytes) {
                void* found = block->second;
                cache->blocks_.erase(block);
                cache->bytes_ -= bytes;
                return found;
            }
    }
    return ::operator new(bytes);
}

// The block may come from another cache or from none, since each one starts in operator new.
// `bytes` must be the size it was taken with, because later matches rely on it.
void TensorBlockCache::give(void* block, std::size_t bytes) noexcept {
    TensorBlockCache* cache = cacheInUse;
    if (cache && bytes >= smallest) {
        std::lock_guard lock(cache->mutex_);
        if (cache->bytes_ + bytes > limit) {
            ::operator delete(block);
            return;
        }
        // Growing the list can throw, and this function is noexcept. The total rises only after
        // the insertion, so a failure leaves it correct and the block is deleted below.
        try {
            cache->blocks_.emplace_back(bytes, block);
            cache->bytes_ += bytes;
            return;
        } catch (...) {
        }
    }
    ::operator delete(block);
}

// Frees only idle blocks: take removes a block from the list before handing it out.
void TensorBlockCache::release() noexcept {
    std::lock_guard lock(mutex_);
    for (const auto& [size, block] : blocks_) ::operator delete(block);
    blocks_.clear();
    bytes_ = 0;
}

DataType dataTypeNamed(const std::string& name) {
    for (const auto& entry : namedTypes)
        if (name == entry.name) return entry.type;
    throw std::invalid_argument("unknown data type " + name);
}

std::string nameOf(DataType type) {
    for (const auto& entry : namedTypes)
        if (entry.type == type) return entry.name;
    return "?";
}

bool isFloating(DataType type) {
    return type == DataType::fp16 || type == DataType::fp32 || type == DataType::bf16 || type == DataType::fp64;
}

std::size_t elementCount(const Shape& shape) {
    // Saturates rather than wraps, so that a shape from a damaged file can
    // never pass for a small one.
    std::size_t count = 1;
    for (const auto dim : shape) {
        // A negative dimension counts as 0, so {2, -1, 3} gives 0, while an empty shape gives 1.
        const std::size_t d = std::size_t(dim < 0 ? 0 : dim);
        if (d != 0 && count > SIZE_MAX / d) return SIZE_MAX;
        count *= d;
    }
    return count;
}

std::string describe(const Shape& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i) text += ", ";
        // Negative dimensions print as unknown: {2, -1} becomes "[2, ?]".
        text += shape[i] < 0 ? std::string("?") : std::to_string(shape[i]);
    }
    return text + "]";
}

Tensor Tensor::floating(Shape shape, std::vector<float> data) {
    Tensor tensor;
    tensor.type = DataType::fp32;
    tensor.shape = std::move(shape);
    // Empty data asks for zeros, six of them for {2, 3}. Other data keeps its own length, so the
    // caller must match it to the shape.
    if (data.empty())
        tensor.floats.assign(tensor.count(), 0.0f);
    else
        tensor.floats.assign(data.begin(), data.end());
    return tensor;
}

Tensor Tensor::uninitialized(Shape shape) {
    Tensor tensor;
    tensor.type = DataType::fp32;
    tensor.shape = std::move(shape);
    tensor.floats.resize(tensor.count());
    return tensor;
}

Tensor Tensor::integer(Shape shape, std::vector<std::int64_t> data, DataType type) {
    Tensor tensor;
    tensor.type = type;
    tensor.shape = std::move(shape);
    if (data.empty())
        tensor.ints.assign(tensor.count(), 0);
    else
        tensor.ints.assign(data.begin(), data.end());
    return tensor;
}

Tensor Tensor::boolean(Shape shape, std::vector<std::int64_t> data) {
    // Booleans share the integer storage, and only the type tells them apart.
    return integer(std::move(shape), std::move(data), DataType::boolean);
}

Tensor Tensor::string(std::string text) {
    Tensor tensor;
    tensor.type = DataType::string;
    tensor.text = std::move(text);
    return tensor;
}

}  // namespace tovira::mil
