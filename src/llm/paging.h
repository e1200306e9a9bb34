#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace tovira {

// How the model's memory is paged. Memory read whole on every token wants
// the processor's large pages (2 MB): with 4 KB pages a streaming read
// misses the address cache at every page edge and its prefetchers start over
// there, which costs up to a third of the rate the memory gives two threads.
// A table read a row at a time wants small pages, or each row brings in 2 MB.
namespace paging {

constexpr std::size_t largePage = std::size_t(2) << 20;

// Whether the kernel hands out large pages to memory that asks for them
// (transparent huge pages not switched off).
bool largePagesAvailable();

// The bytes of the range that the process holds in large pages now,
// anonymous or of a mapped file, by the kernel's account of its mappings
// (mappings that overlap the range count whole).
std::size_t largePageBytes(std::span<const std::byte> range);

// Maps the range's pages now, as reading them would.
void populate(std::span<const std::byte> range);

// For a mapped table read a few rows at a time: small pages and no
// read-ahead, so that a row brings in little more than itself.
void adviseRowAccess(std::span<const std::byte> range);

// Gives back the pages of a mapped file's range that is read elsewhere from
// now on (a copy); touched again, they come back from the file.
void release(std::span<const std::byte> range);

// Maps `bytes` of the open file `fd` read-only at a large-page boundary, so
// that its pages may be mapped large where the page cache holds them so;
// MAP_FAILED as mmap gives it.
void* mapAtLargePage(int fd, std::size_t bytes);

// The memory the system can still give without taking it from others
// (free memory and what the page cache can drop), in bytes; 0 where unknown.
std::size_t availableMemory();

}  // namespace paging

// Anonymous memory at a large-page boundary that asks for large pages; the
// kernel may still give small ones where it has no large ones free.
class LargePageBuffer {
public:
    // Null where the memory cannot be had.
    static std::unique_ptr<LargePageBuffer> allocate(std::size_t bytes);
    ~LargePageBuffer();
    LargePageBuffer(const LargePageBuffer&) = delete;
    LargePageBuffer& operator=(const LargePageBuffer&) = delete;

    std::byte* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Made by allocate only.
    struct Key {
        explicit Key() = default;
    };
    LargePageBuffer(Key, std::byte* data, std::size_t size) : data_(data), size_(size) {}

private:
    std::byte* data_;
    std::size_t size_;
};


}  // namespace tovira
