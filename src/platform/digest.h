#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tovira {

// One running hash computation, fed in pieces.
class DigestComputation {
public:
    virtual ~DigestComputation() = default;

    virtual void update(const void* data, std::size_t size) = 0;
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // The digest as lower-case hexadecimal text, two digits a byte. Called
    // once; the computation takes no more input afterwards.
    virtual std::string finish() = 0;
};

// The hashes that model files are pinned by.
class Digest {
public:
    virtual ~Digest() = default;

    virtual std::unique_ptr<DigestComputation> sha256() const = 0;
    virtual std::unique_ptr<DigestComputation> sha1() const = 0;

    // The git blob SHA-1 of content of `size` bytes: a SHA-1 already fed with
    // "blob ", the size in decimal and a NUL byte, waiting for the content.
    std::unique_ptr<DigestComputation> gitBlobSHA1(std::int64_t size) const {
        auto computation = sha1();
        const std::string header = "blob " + std::to_string(size);
        computation->update(header.c_str(), header.size() + 1);
        return computation;
    }
};

}  // namespace tovira
