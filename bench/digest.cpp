// Hashing a 1 GiB model file, as the check after every download does for each
// staged file: a summary package holds a weights file of several gigabytes.
//
// What to compare with: `sha256sum` (coreutils) on the same file from the
// page cache, in the same run; ours, through OpenSSL's SHA-256, should be
// level with it or ahead. The limit is one core's SHA-256 rate (`openssl
// speed -evp sha256`), since a file's hash is one sequential stream.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/cancel_token.h"
#include "models/model_file.h"
#include "models/model_file_verification.h"
#include "platform/linux/crypto/openssl_digest.h"

namespace tovira {
namespace {

constexpr std::int64_t fileSize = std::int64_t{1} << 30;
constexpr std::size_t pieceSize = 1 << 20;

// The file, written once for all benchmarks and removed at exit.
class BenchFile {
public:
    BenchFile()
        : path_(std::filesystem::temp_directory_path() / ("tovira-digest-bench-" + std::to_string(::getpid()))) {
        std::ofstream out(path_, std::ios::binary);
        std::string piece(pieceSize, '\0');
        for (std::int64_t written = 0; written < fileSize; written += pieceSize) {
            for (std::size_t i = 0; i < pieceSize; ++i) piece[i] = static_cast<char>((written + i * 2654435761u) >> 7);
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
    }
    ~BenchFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    BenchFile(const BenchFile&) = delete;
    BenchFile& operator=(const BenchFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

const BenchFile& benchFile() {
    static const BenchFile file;
    return file;
}

// Streams the file through `computation` in pieces of 1 MiB.
std::string hashStreamed(DigestComputation& computation, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string piece(pieceSize, '\0');
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
        computation.update(piece.data(), static_cast<std::size_t>(in.gcount()));
    }
    return computation.finish();
}

// The check of one staged file: its length, then one read in pieces of 1 MiB
// through the digest it is pinned by.
void hashPinnedFile(benchmark::State& state, bool pinnedBySha256) {
    const OpenSslDigest digest;
    const auto& file = benchFile();
    ModelFile pinned{"model.safetensors", "https://hub.example/model.safetensors", fileSize, {}, {}};
    if (pinnedBySha256) {
        pinned.sha256 = hashStreamed(*digest.sha256(), file.path());
    } else {
        pinned.gitSHA1 = hashStreamed(*digest.gitBlobSHA1(fileSize), file.path());
    }
    const CancelToken cancel;
    for (auto _ : state) hashFile(pinned, file.path(), digest, cancel);
    state.SetBytesProcessed(state.iterations() * fileSize);
}

void BM_HashFileSha256(benchmark::State& state) { hashPinnedFile(state, true); }
BENCHMARK(BM_HashFileSha256)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_HashFileGitSha1(benchmark::State& state) { hashPinnedFile(state, false); }
BENCHMARK(BM_HashFileGitSha1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
}  // namespace tovira
