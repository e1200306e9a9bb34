/*
 * Asks the Linux kernel for large or small pages and reports what it gave. Mappings that should
 * get large pages start with reserveAtLargePage(), which finds an aligned stretch of address
 * space; mapAtLargePage() then puts a file there and LargePageBuffer::allocate() fresh memory. The
 * advice functions shrink their range to whole pages through inward(), so that neighbouring data
 * in the same mapping is left alone. The figures on page use and free memory are read from text
 * files under /proc and /sys.
 */
#include "llm/paging.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#ifndef MADV_POPULATE_READ
// For system headers that don't have the name yet. Whether the running kernel knows the advice is
// found out in populate().
#define MADV_POPULATE_READ 22
#endif

namespace tovira {
namespace {

std::uintptr_t address(const void* at) { return reinterpret_cast<std::uintptr_t>(at); }

std::size_t pageSize() {
    static const std::size_t size = std::size_t(::sysconf(_SC_PAGESIZE));
    return size;
}

// Reserves `bytes` of address space at a large-page boundary; the slack
// around it is given back.
void* reserveAtLargePage(std::size_t bytes) {
    // One large page more than needed, so that an aligned start with `bytes` behind it is sure to
    // lie inside. For 5 MB placed at address 3 MB, the space runs to 10 MB: the aligned start is 4
    // MB, the end 9 MB, and the pieces from 3 to 4 and from 9 to 10 are given back.
    const std::size_t padded = bytes + paging::largePage;
    // No access and no memory behind it yet: callers map over it with MAP_FIXED, which is only
    // sound on addresses they hold already.
    void* space = ::mmap(nullptr, padded, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (space == MAP_FAILED) return MAP_FAILED;
    const std::uintptr_t begin = address(space);
    const std::uintptr_t aligned = (begin + paging::largePage - 1) / paging::largePage * paging::largePage;
    if (aligned > begin) ::munmap(space, aligned - begin);
    const std::uintptr_t end = aligned + (bytes + pageSize() - 1) / pageSize() * pageSize();
    if (begin + padded > end) ::munmap(reinterpret_cast<void*>(end), begin + padded - end);
    return reinterpret_cast<void*>(aligned);
}

// The whole `unit`s within the range.
std::pair<void*, std::size_t> inward(std::span<const std::byte> range, std::size_t unit) {
    const std::uintptr_t begin = address(range.data()), end = begin + range.size();
    // The start is rounded up and the end down: with a unit of 4096, 1000 to 13000 becomes 4096 to
    // 12288. A range with no whole unit has `from` at or past `to` and gives 0 bytes, which
    // callers test before advising.
    const std::uintptr_t from = (begin + unit - 1) / unit * unit, to = end / unit * unit;
    return {reinterpret_cast<void*>(from), from < to ? to - from : 0};
}

}  // namespace

namespace paging {

bool largePagesAvailable() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(setting, text);
    // The kernel puts the chosen setting in brackets, as in "always [madvise] never". A file that
    // can't be read leaves the text empty and counts as no.
    return !text.empty() && text.find("[never]") == std::string::npos;
}

std::size_t largePageBytes(std::span<const std::byte> range) {
    std::ifstream maps("/proc/self/smaps");
    const std::uintptr_t from = address(range.data()), to = from + range.size();
    std::size_t total = 0;
    bool inside = false;
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long low = 0, high = 0;
        char dash = 0;
        // A mapping's first line: "low-high perms offset device inode path".
        if (std::sscanf(line.c_str(), "%lx%c%lx", &low, &dash, &high) == 3 && dash == '-') {
            // Stays set for the detail lines that follow, until the next mapping's first line.
            inside = low < to && high > from;
            continue;
        }
        if (!inside) continue;
        for (const char* key : {"AnonHugePages:", "FilePmdMapped:"}) {
            // The figures are in kB: 2048 stands for one large page of 2 MB.
            if (line.compare(0, std::strlen(key), key) == 0) total += std::stoul(line.substr(std::strlen(key))) * 1024;
        }
    }
    return total;
}

void populate(std::span<const std::byte> range) {
    if (range.empty()) return;
    // madvise() wants a start on a page boundary, so this one is rounded down; the kernel rounds
    // the length up itself.
    const std::uintptr_t from = address(range.data()) / pageSize() * pageSize();
    const std::uintptr_t to = address(range.data()) + range.size();
    if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_READ) == 0) return;
    // Kernels before 5.14 have no such advice: a read of every page does it.
    const auto* at = reinterpret_cast<const volatile std::byte*>(range.data());
    // The volatile pointer keeps the compiler from dropping reads whose results go unused.
    for (std::size_t i = 0; i < range.size(); i += pageSize()) (void)at[i];
}

void adviseRowAccess(std::span<const std::byte> range) {
    // Only large pages wholly inside the range, so that data sharing one at either edge keeps its
    // own advice.
    if (const auto [from, bytes] = inward(range, largePage); bytes) ::madvise(from, bytes, MADV_NOHUGEPAGE);
    if (const auto [from, bytes] = inward(range, pageSize()); bytes) ::madvise(from, bytes, MADV_RANDOM);
}

// Meant for file mappings only: anonymous memory, such as a LargePageBuffer, would come back as
// zeros.
void release(std::span<const std::byte> range) {
    if (const auto [from, bytes] = inward(range, pageSize()); bytes) ::madvise(from, bytes, MADV_DONTNEED);
}

std::size_t availableMemory() {
    std::ifstream info("/proc/meminfo");
    std::string name;
    std::size_t kilobytes = 0;
    while (info >> name >> kilobytes) {
        if (name == "MemAvailable:") return kilobytes * 1024;
        // Skips the unit after the number, which would otherwise be read as the next line's name.
        info.ignore(1 << 10, '\n');
    }
    return 0;
}

void* mapAtLargePage(int fd, std::size_t bytes) {
    void* reserved = reserveAtLargePage(bytes);
    if (reserved == MAP_FAILED) return MAP_FAILED;
    // Replaces the reservation in place, which is why the aligned address holds.
    void* mapping = ::mmap(reserved, bytes, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0);
    if (mapping == MAP_FAILED) ::munmap(reserved, bytes);
    return mapping;
}

}  // namespace paging

std::unique_ptr<LargePageBuffer> LargePageBuffer::allocate(std::size_t bytes) {
    void* reserved = reserveAtLargePage(bytes);
    if (reserved == MAP_FAILED) return nullptr;
    // Rounded just as the reservation was, so the two cover the same pages. size() reports this
    // length, which may be more than was asked for.
    const std::size_t length = (bytes + pageSize() - 1) / pageSize() * pageSize();
    // The reservation becomes the memory itself, in place.
    void* memory = ::mmap(reserved, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (memory == MAP_FAILED) {
        ::munmap(reserved, length);
        return nullptr;
    }
    ::madvise(memory, length, MADV_HUGEPAGE);
    return std::make_unique<LargePageBuffer>(Key{}, static_cast<std::byte*>(memory), length);
}

LargePageBuffer::~LargePageBuffer() { ::munmap(data_, size_); }

}  // namespace tovira
