#pragma once

#include <memory>

#include "platform/digest.h"

struct evp_md_st;

namespace tovira {

// SHA-256 and SHA-1 through OpenSSL's libcrypto (the EVP interface), which
// uses the processor's SHA instructions where it has them. Thread-safe: each
// computation has its own context.
class OpenSslDigest final : public Digest {
public:
    // Throws std::runtime_error when libcrypto lacks either algorithm.
    OpenSslDigest();
    ~OpenSslDigest() override;
    OpenSslDigest(const OpenSslDigest&) = delete;
    OpenSslDigest& operator=(const OpenSslDigest&) = delete;

    std::unique_ptr<DigestComputation> sha256() const override;
    std::unique_ptr<DigestComputation> sha1() const override;

private:
    struct FreeAlgorithm {
        void operator()(evp_md_st* algorithm) const;
    };
    // Fetched once: looking an algorithm up for every file costs more than hashing a small one.
    std::unique_ptr<evp_md_st, FreeAlgorithm> sha256_;
    std::unique_ptr<evp_md_st, FreeAlgorithm> sha1_;
};

}  // namespace tovira
