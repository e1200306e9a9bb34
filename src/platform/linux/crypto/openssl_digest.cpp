/*
 * Computes SHA-256 and SHA-1 digests as lowercase hex text. The algorithms are fetched once and
 * owned by the digest object; each computation borrows one and runs it in a context of its own,
 * fed piece by piece and then finished. A failing libcrypto call becomes a std::runtime_error.
 */
#include "platform/linux/crypto/openssl_digest.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <stdexcept>
#include <string>

namespace tovira {
namespace {

// Takes the oldest entry off the thread's OpenSSL error queue for the message, cut to fit the
// buffer.
[[noreturn]] void fail(const std::string& step) {
    std::array<char, 256> reason{};
    ERR_error_string_n(ERR_get_error(), reason.data(), reason.size());
    throw std::runtime_error("OpenSSL could not " + step + ": " + reason.data());
}

// Updates may come in pieces of any size, but finish ends the computation: the context takes no
// more data after it.
class OpenSslComputation final : public DigestComputation {
public:
    explicit OpenSslComputation(const EVP_MD* algorithm) : context_(EVP_MD_CTX_new()) {
        if (!context_) fail("allocate a digest context");
        // The context member is already built here, so it is freed even when this throws.
        if (EVP_DigestInit_ex(context_.get(), algorithm, nullptr) != 1) fail("start a digest");
    }

    void update(const void* data, std::size_t size) override {
        if (EVP_DigestUpdate(context_.get(), data, size) != 1) fail("hash");
    }

    std::string finish() override {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        // Set by the call below to the digest's real size: 32 bytes for SHA-256, hence 64
        // characters of text.
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1) fail("finish a digest");
        static constexpr char hex[] = "0123456789abcdef";
        std::string text;
        text.reserve(2 * length);
        for (unsigned int i = 0; i < length; ++i) {
            // High half first: the byte 0xa7 becomes "a7".
            text += hex[digest[i] >> 4];
            text += hex[digest[i] & 0x0f];
        }
        return text;
    }

private:
    struct FreeContext {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, FreeContext> context_;
};

}  // namespace

// Defined here because the header only declares evp_md_st and does not include OpenSSL.
void OpenSslDigest::FreeAlgorithm::operator()(evp_md_st* algorithm) const { EVP_MD_free(algorithm); }

OpenSslDigest::OpenSslDigest()
    : sha256_(EVP_MD_fetch(nullptr, "SHA256", nullptr)), sha1_(EVP_MD_fetch(nullptr, "SHA1", nullptr)) {
    if (!sha256_) fail("find SHA-256");
    if (!sha1_) fail("find SHA-1");
}

OpenSslDigest::~OpenSslDigest() = default;

std::unique_ptr<DigestComputation> OpenSslDigest::sha256() const {
    return std::make_unique<OpenSslComputation>(sha256_.get());
}

std::unique_ptr<DigestComputation> OpenSslDigest::sha1() const {
    return std::make_unique<OpenSslComputation>(sha1_.get());
}

}  // namespace tovira
