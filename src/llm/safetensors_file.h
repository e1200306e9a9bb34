#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tovira {

// One tensor of a safetensors file, where it lies in the mapping.
struct SafetensorsTensor {
    std::string dtype;  // "U32", "BF16", "F16", "F32", …
    std::vector<std::int64_t> shape;
    const std::byte* data = nullptr;
    std::size_t bytes = 0;
};

// A safetensors file mapped read-only into memory: an 8-byte little-endian
// header length, a JSON header naming every tensor's dtype, shape and byte
// range, then the tensors' bytes. Offsets are 64-bit; every range is checked
// against the file and against its dtype and shape, so a tensor handed out
// always lies wholly inside the mapping. The mapping lives as long as the
// object. It starts at a large-page boundary and asks for large pages, which
// the kernel gives where its page cache holds the file in pieces that large.
// Throws LlmRuntimeError (invalidModelFile) naming the file.
class SafetensorsFile {
public:
    static std::unique_ptr<SafetensorsFile> open(const std::filesystem::path& file);
    ~SafetensorsFile();
    SafetensorsFile(const SafetensorsFile&) = delete;
    SafetensorsFile& operator=(const SafetensorsFile&) = delete;

    const SafetensorsTensor* find(const std::string& name) const;
    const std::map<std::string, SafetensorsTensor>& tensors() const { return tensors_; }
    const std::filesystem::path& path() const { return path_; }
    std::size_t size() const { return size_; }
    // The mapping's bytes the process holds in large pages now.
    std::size_t largePageBytes() const;
    // False once the file has been removed, replaced or resized since it was
    // mapped: the model's folder is no longer the one loaded.
    bool unchanged() const;

    // Made by open only.
    struct Key {
        explicit Key() = default;
    };
    explicit SafetensorsFile(Key) {}

private:

    std::filesystem::path path_;
    void* mapping_ = nullptr;
    std::size_t size_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::map<std::string, SafetensorsTensor> tensors_;
};

// The byte size of one element of a safetensors dtype, any the format has:
// a package's file also holds tensors the text model never reads (its audio
// and vision towers); 0 for a name the format does not have.
std::size_t safetensorsElementSize(const std::string& dtype);

}  // namespace tovira
