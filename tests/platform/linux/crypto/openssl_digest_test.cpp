/*
 * Checks OpenSslDigest against independent answers: the sha256sum and git command line tools run
 * on a file with the same bytes, and fixed digests for short inputs. Both tools must be installed
 * for the first test to pass. Each digestOf call takes a new computation, feeds it in pieces and
 * finishes it, so the results also show that the split doesn't matter.
 */
#include "platform/linux/crypto/openssl_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tovira {
namespace {

// The first word a command prints: the digest of sha256sum or git hash-object.
std::string digestPrintedBy(const std::string& command) {
    // The pointer closes the pipe with pclose on return. If popen fails, the result is an empty
    // string, which the callers' length checks turn into a test failure.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {};
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
    return output.substr(0, output.find_first_of(" \n"));
}

std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    // The low byte of i * 131 alone would repeat every 256 bytes; i / 251 shifts it, so byte 0 is
    // 0 but byte 256 is 1.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

// Feeds `bytes` in pieces of `piece` bytes (all at once for 0).
std::string digestOf(DigestComputation& computation, const std::string& bytes, std::size_t piece) {
    // Empty bytes skip the loop, so finish is then called without any update.
    if (piece == 0) piece = std::max<std::size_t>(bytes.size(), 1);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        computation.update(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    return computation.finish();
}

TEST(OpenSslDigestTest, MatchesTheStandardToolsWhateverThePieces) {
    const OpenSslDigest digest;
    testing::TempDir dir;
    struct Case {
        std::string name;
        std::string content;
    };
    // The explicit length of 7 keeps the bytes after the NUL, where a plain literal would stop.
    // The last case is 1048653 bytes, which pieces of 4093 split into 256 full updates and one of
    // 845.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"one byte", "a"},
        {"text with a NUL", std::string("blob\0x\n", 7)},
        {"one MiB and a little", patterned((1 << 20) + 77)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir.write("fixture.bin", c.content);
        // The quotes keep a path with spaces as one shell argument; the path itself must hold no
        // single quote.
        const std::string quoted = "'" + file.string() + "'";
        const std::string sha256 = digestPrintedBy("sha256sum " + quoted);
        const std::string gitSHA1 = digestPrintedBy("git hash-object " + quoted);
        ASSERT_EQ(sha256.size(), 64u);
        ASSERT_EQ(gitSHA1.size(), 40u);
        for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{4093}}) {
            // Single bytes would mean over a million updates for the large case.
            if (piece == 1 && c.content.size() > 4096) continue;
            SCOPED_TRACE(piece);
            EXPECT_EQ(digestOf(*digest.sha256(), c.content, piece), sha256);
            // Git hashes a header with the content's length before the content, so the size must
            // be known before the first update.
            EXPECT_EQ(digestOf(*digest.gitBlobSHA1(static_cast<std::int64_t>(c.content.size())), c.content, piece),
                      gitSHA1);
        }
    }
}

// For "abc" git hashes "blob 3", a NUL and then the three bytes, hence the different digest. An
// empty blob still hashes its header.
TEST(OpenSslDigestTest, TheGitBlobSHA1IsNotThePlainSHA1) {
    const OpenSslDigest digest;
    EXPECT_EQ(digestOf(*digest.sha1(), "abc", 0), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(digestOf(*digest.gitBlobSHA1(3), "abc", 0), "f2ba8f84ab5c1bce84a7b441cb1959cfc7093b7f");
    EXPECT_EQ(digestOf(*digest.gitBlobSHA1(0), "", 0), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
}

}  // namespace
}  // namespace tovira
