#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tovira::mil {

// The element types a program names. Every floating type is computed in
// 32-bit float here; integers and booleans are held as 64-bit integers.
enum class DataType {
    fp16, fp32, bf16, fp64,
    int4, int8, uint8, int16, uint16, int32, uint32, int64, uint64,
    uint1, uint2, uint3, uint4, uint6,
    boolean, string,
};

// The spelling in program text ("fp16", "int32", "bool", ...); throws
// std::invalid_argument for a name it does not know.
DataType dataTypeNamed(const std::string& name);
std::string nameOf(DataType type);
bool isFloating(DataType type);

using Shape = std::vector<std::int64_t>;

struct PackedWeights;

// Blocks of tensor data given back, kept for the next request of the same
// size: a program run asks for the same sizes window after window, and a
// fresh block costs a page fault for every 4 KB of it (on one thread,
// before any kernel can write it). From 64 KB on: the allocator maps
// blocks of a few hundred kilobytes (a speech encoder's frames by its
// width) afresh each time, which was a quarter of a window on one thread. While a cache is in use
// on a thread (Use), tensors allocated and freed there go through it; it
// keeps at most `limit` bytes and frees them on release() or when it goes.
class TensorBlockCache {
public:
    static constexpr std::size_t smallest = std::size_t(1) << 16;
    static constexpr std::size_t limit = std::size_t(256) << 20;

    TensorBlockCache() = default;
    ~TensorBlockCache() { release(); }
    TensorBlockCache(const TensorBlockCache&) = delete;
    TensorBlockCache& operator=(const TensorBlockCache&) = delete;

    void release() noexcept;

    class Use {
    public:
        explicit Use(TensorBlockCache& cache);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        TensorBlockCache* previous_;
    };

    static void* take(std::size_t bytes);
    static void give(void* block, std::size_t bytes) noexcept;

private:
    std::mutex mutex_;
    std::vector<std::pair<std::size_t, void*>> blocks_;
    std::size_t bytes_ = 0;
};

// Allocates through the block cache in use and leaves elements made by
// resize() or a count unset: kernels that write every element of a large
// output skip a serial pass that only zeroes it.
template <class T>
struct UninitializedAllocator {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) { return static_cast<T*>(TensorBlockCache::take(count * sizeof(T))); }
    void deallocate(T* block, std::size_t count) noexcept { TensorBlockCache::give(block, count * sizeof(T)); }
    template <class U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Arguments>
    void construct(U* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
    template <class U>
    bool operator==(const UninitializedAllocator<U>&) const noexcept {
        return true;
    }
};

using FloatData = std::vector<float, UninitializedAllocator<float>>;
using IntData = std::vector<std::int64_t, UninitializedAllocator<std::int64_t>>;

std::size_t elementCount(const Shape& shape);
std::string describe(const Shape& shape);

// A value of a program: a tensor of any rank (rank 0 is a scalar), or a
// string. Floating data lives in `floats`, integer and boolean data in
// `ints`, both row-major. A compressed constant may instead hold its
// `packed` weights (and no floats): only the kernels that say so read it
// that way; the model expands it for every other reader. The integer data
// of at most eight bits that a decoder of compressed weights reads at load
// may instead lie in `bytes`, one byte an element as the weight file has
// it (two's complement for the signed types): the codes of a large program
// as 64-bit integers were eight times their size, and most of its load.
struct Tensor {
    DataType type = DataType::fp32;
    Shape shape;
    FloatData floats;
    IntData ints;
    std::vector<std::uint8_t> bytes;
    std::string text;
    std::shared_ptr<const PackedWeights> packed;

    static Tensor floating(Shape shape, std::vector<float> data = {});
    // Floats of `shape` left unset, for a kernel that writes every one.
    static Tensor uninitialized(Shape shape);
    static Tensor integer(Shape shape, std::vector<std::int64_t> data = {}, DataType type = DataType::int32);
    static Tensor boolean(Shape shape, std::vector<std::int64_t> data = {});
    static Tensor string(std::string text);

    bool isFloat() const { return isFloating(type); }
    std::size_t count() const { return elementCount(shape); }
    std::size_t rank() const { return shape.size(); }
    double at(std::size_t index) const { return isFloat() ? double(floats[index]) : double(integerAt(index)); }
    // Element `index` of integer data, from `ints` or `bytes`.
    std::int64_t integerAt(std::size_t index) const {
        if (bytes.empty()) return ints[index];
        return type == DataType::int8 || type == DataType::int4 ? std::int64_t(std::int8_t(bytes[index]))
                                                               : std::int64_t(bytes[index]);
    }
};

}  // namespace tovira::mil
