/*
 * Maps a safetensors file into memory and indexes its tensors by name, without copying their data.
 * open() does the work: it checks the file, maps it, parses the JSON header at its start and tests
 * each tensor's offsets and shape against the file's size before recording it. The recorded
 * tensors point straight into the mapping, so they are valid only as long as the SafetensorsFile
 * that owns it. Failures in open() are thrown as errors that name the file.
 */
#include "llm/safetensors_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "base/json.h"
#include "llm/paging.h"
#include "platform/llm_runtime_error.h"

namespace tovira {
namespace {

// A header is a few hundred kilobytes for the largest packages; a length far
// beyond that is a damaged file, not a header to allocate for.
constexpr std::uint64_t maxHeaderBytes = 100u << 20;

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& reason) {
    throw LlmRuntimeError::invalidModelFile(file.filename().string(), reason);
}

}  // namespace

// Bytes per element; 0 means the type is unknown, and open() refuses such a tensor.
std::size_t safetensorsElementSize(const std::string& dtype) {
    if (dtype == "F64" || dtype == "I64" || dtype == "U64") return 8;
    if (dtype == "U32" || dtype == "F32" || dtype == "I32") return 4;
    if (dtype == "BF16" || dtype == "F16" || dtype == "I16" || dtype == "U16") return 2;
    if (dtype == "U8" || dtype == "I8" || dtype == "BOOL" || dtype == "F8_E4M3" || dtype == "F8_E5M2") return 1;
    return 0;
}

std::unique_ptr<SafetensorsFile> SafetensorsFile::open(const std::filesystem::path& file) {
    auto result = std::make_unique<SafetensorsFile>(Key{});
    result->path_ = file;
    // Never waits on a pipe put in the file's place; a regular file reads the same.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) fail(file, std::string("cannot open: ") + std::strerror(errno));
    struct stat status {};
    // Asked of the open descriptor, not the path, so that size, device and inode belong to the
    // very file that gets mapped.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        fail(file, "not a regular file");
    }
    result->size_ = std::size_t(status.st_size);
    result->device_ = status.st_dev;
    result->inode_ = status.st_ino;
    // The first 8 bytes hold the header's length. This test also keeps the subtraction of 8
    // further down from wrapping around.
    if (result->size_ < 8) {
        ::close(fd);
        fail(file, "shorter than a safetensors header");
    }
    void* mapping = paging::mapAtLargePage(fd, result->size_);
    ::close(fd);
    if (mapping == MAP_FAILED) fail(file, std::string("cannot map: ") + std::strerror(errno));
    // From here on the result owns the mapping, so when a later check throws, its destructor
    // unmaps the file.
    result->mapping_ = mapping;
    // The tensors the model reads whole on every token are most of the
    // file; those it reads a few rows at a time say so afterwards.
    ::madvise(mapping, result->size_, MADV_HUGEPAGE);

    const auto* bytes = static_cast<const std::byte*>(mapping);
    std::uint64_t headerLength = 0;
    std::memcpy(&headerLength, bytes, 8);
    if (headerLength > maxHeaderBytes || headerLength > result->size_ - 8) fail(file, "the header length is out of range");
    // Offsets in the header count from the end of the header: with a header of 120 bytes, offset 0
    // is byte 128 of the file.
    const std::size_t dataStart = 8 + std::size_t(headerLength);
    const std::size_t dataSize = result->size_ - dataStart;
    Json header;
    try {
        header = parseJson(std::string_view(reinterpret_cast<const char*>(bytes + 8), std::size_t(headerLength)));
    } catch (const JsonError& error) {
        fail(file, "the header is not JSON: " + std::string(error.what()));
    }
    if (!header.isObject()) fail(file, "the header is not a JSON object");
    for (const auto& [name, entry] : header.asObject()) {
        // The format keeps free-form notes under this name; it is no tensor.
        if (name == "__metadata__") continue;
        try {
            const JsonReader reader(entry, name);
            SafetensorsTensor tensor;
            tensor.dtype = reader.requiredString("dtype");
            const std::size_t elementSize = safetensorsElementSize(tensor.dtype);
            if (elementSize == 0) fail(file, name + ": dtype " + tensor.dtype + " is not supported");
            tensor.shape = reader.requiredIntArray("shape");
            const auto offsets = reader.requiredIntArray("data_offsets");
            // Signs and order are tested first, so the cast is of a number that can't be negative,
            // and checking the end against the data covers the start as well.
            if (offsets.size() != 2 || offsets[0] < 0 || offsets[1] < offsets[0] ||
                std::uint64_t(offsets[1]) > dataSize) {
                fail(file, name + ": its data lies outside the file");
            }
            // Starts at 1, so a scalar with an empty shape has one element. In 128 bits the
            // product can't overflow: it is at most dataSize before each step, and the factor has
            // 64 bits. Stopping above dataSize keeps that so, and such a tensor then fails the
            // comparison below.
            unsigned __int128 elements = 1;
            for (const auto extent : tensor.shape) {
                if (extent < 0) fail(file, name + ": a negative extent in its shape");
                elements *= std::uint64_t(extent);
                if (elements > dataSize) break;
            }
            tensor.bytes = std::size_t(offsets[1] - offsets[0]);
            // F16 with shape [2, 3] has 6 elements of 2 bytes, so its offsets must lie exactly 12
            // apart.
            if (elements * elementSize != tensor.bytes) fail(file, name + ": its byte range does not match its shape");
            tensor.data = bytes + dataStart + std::size_t(offsets[0]);
            result->tensors_.emplace(name, std::move(tensor));
        } catch (const JsonError& error) {
            fail(file, "the header is malformed: " + std::string(error.what()));
        }
    }
    return result;
}

SafetensorsFile::~SafetensorsFile() {
    // There is nothing to unmap when open() failed before the file was mapped.
    if (mapping_) ::munmap(mapping_, size_);
}

std::size_t SafetensorsFile::largePageBytes() const {
    return paging::largePageBytes({static_cast<const std::byte*>(mapping_), size_});
}

// Null when the file has no tensor of that name; otherwise the pointer is good for this object's
// lifetime.
const SafetensorsTensor* SafetensorsFile::find(const std::string& name) const {
    const auto found = tensors_.find(name);
    return found == tensors_.end() ? nullptr : &found->second;
}

// Tells whether the path still leads to the file that was mapped. A new file moved into its place
// has another inode, and a path that can't be examined counts as changed. Contents are not
// compared.
bool SafetensorsFile::unchanged() const {
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0) return false;
    return status.st_dev == device_ && status.st_ino == inode_ && std::size_t(status.st_size) == size_;
}

}  // namespace tovira
