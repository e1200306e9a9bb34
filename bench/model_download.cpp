// Downloading and verifying a 2 GiB model package from a server on the
// loopback interface, as a preparation does it (transfers, moves into staging,
// hashes, the package's own check, the installation), side by side with curl
// fetching the same files and sha256sum hashing them. The "ratio" counter is
// the preparation's time over the reference's: the goal is at most 1.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/defaults.h"
#include "base/file_descriptor.h"
#include "base/files.h"
#include "base/main_queue.h"
#include "base/paths.h"
#include "llm/bpe_tokenizer.h"
#include "models/local_model_catalog.h"
#include "models/model_downloader.h"
#include "models/model_manager.h"
#include "platform/linux/network/curl_downloader_transport.h"
#include "platform/linux/crypto/openssl_digest.h"
#include "platform/linux/network/unmetered_network_monitor.h"
#include "platform/notifications.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// Times the manager's preparation of a generated package against command-line tools that fetch and
// hash the same files. BenchPackage writes the files and keeps their digests as pins, and
// BenchServer offers them over HTTP. prepareOnce runs a whole preparation on the calling thread's
// queue, and referenceOnce runs the two tools through the shell. The benchmark builds the package,
// server and catalog before its loop, then runs both sides in every iteration and deletes what
// they produced. The repository and revision strings must agree in the served path, the catalog
// definition, the pins and the reference URLs, because the server answers 404 to any path outside
// that prefix.
constexpr std::int64_t packageBytes = std::int64_t{2} << 30;
// Both the unit in which the files are written and hashed and the most the server sends in one
// call.
constexpr std::size_t pieceBytes = 1 << 20;
const std::string revision = "5555555555555555555555555555555555555555";
const std::string repository = "bench/parakeet-ultra";

// Reports denied and drops the completion of a request without calling it, so nothing may wait for
// that answer.
class NoNotifications final : public Notifications {
public:
    AuthorizationStatus authorizationStatus() override { return AuthorizationStatus::denied; }
    void requestAuthorization(Options, std::function<void(bool)>) override {}
};

// The package's files, written once under a folder of their own, with their pins.
class BenchPackage {
public:
    BenchPackage() {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
        std::string pattern = (fs::temp_directory_path() / "tovira-download-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        files_ = folder_ / "files";
        const std::string vocabulary = R"({"0":"a","1":"b"})";
        const std::int64_t small = 4096;
        write("parakeet_vocab.json", static_cast<std::int64_t>(vocabulary.size()), [&](std::string& piece) {
            piece = vocabulary;
        });
        write("Encoder.mlmodelc/coremldata.bin", small, patterned(1));
        // Takes what the other two files leave, so the sizes add up to packageBytes exactly:
        // 2147483648 - 4096 - 17 = 2147479535 bytes.
        write("Encoder.mlmodelc/weights/weight.bin",
              packageBytes - small - static_cast<std::int64_t>(vocabulary.size()), patterned(2));
    }
    ~BenchPackage() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // A copy would remove the same folder in its own destructor, while the other object still
    // points into it.
    BenchPackage(const BenchPackage&) = delete;
    BenchPackage& operator=(const BenchPackage&) = delete;

    const fs::path& folder() const { return folder_; }
    const fs::path& files() const { return files_; }
    const std::map<std::string, PinnedModelFile>& pins() const { return pins_; }

private:
    using Fill = std::function<void(std::string& piece)>;

    // Pieces of 1 MiB of xorshift output, a different stream for each seed.
    static Fill patterned(std::uint64_t seed) {
        // The state lives in the closure and carries on from piece to piece, so a large file does
        // not repeat its first MiB. The seed must not be 0: xorshift never leaves a zero state and
        // would write only zeros.
        return [state = 0x9E3779B97F4A7C15ull * seed](std::string& piece) mutable {
            piece.resize(pieceBytes);
            for (std::size_t at = 0; at + sizeof state <= piece.size(); at += sizeof state) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                std::memcpy(piece.data() + at, &state, sizeof state);
            }
        };
    }

    // Hashes each piece as it is written, so the pin needs no second read of the file. The fill
    // must give at least one byte a call, or the loop would not advance.
    void write(const std::string& path, std::int64_t size, const Fill& fill) {
        const fs::path file = files_ / path;
        fs::create_directories(file.parent_path());
        const OpenSslDigest digest;
        const auto computation = digest.sha256();
        FileDescriptor out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        std::string piece;
        for (std::int64_t written = 0; written < size;) {
            fill(piece);
            // Cuts the last piece to size. The weights take 2047 full pieces and then 1044463
            // bytes; the 4096-byte file uses only the start of its single piece.
            const auto count = static_cast<std::size_t>(std::min<std::int64_t>(piece.size(), size - written));
            computation->update(piece.data(), count);
            if (::write(out.get(), piece.data(), count) != static_cast<ssize_t>(count)) {
                throw std::runtime_error("cannot write the bench package");
            }
            written += static_cast<std::int64_t>(count);
        }
        pins_[path] = PinnedModelFile{path, size, computation->finish(), {}};
    }

    fs::path folder_;
    fs::path files_;
    std::map<std::string, PinnedModelFile> pins_;
};

// Serves the package's files at their hub addresses, each read from disk as it is sent.
class BenchServer {
public:
    explicit BenchServer(const fs::path& files) {
        server_.Get(".*", [files](const httplib::Request& request, httplib::Response& response) {
            const std::string prefix = "/" + repository + "/resolve/" + revision + "/";
            if (!request.path.starts_with(prefix)) {
                response.status = 404;
                return;
            }
            // What follows the prefix is the path under the files folder, such as
            // "Encoder.mlmodelc/coremldata.bin".
            const fs::path file = files / request.path.substr(prefix.size());
            std::error_code error;
            const auto size = fs::file_size(file, error);
            if (error) {
                response.status = 404;
                return;
            }
            // The provider runs after this handler has returned, so it shares ownership of the
            // descriptor, which stays open until the last copy of the provider is gone.
            auto in = std::make_shared<FileDescriptor>(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
            response.set_content_provider(
                size, "application/octet-stream", [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // The library calls again with a higher offset until the whole size is sent,
                    // so one call may send less than the length asked for.
                    std::string piece(std::min(length, pieceBytes), '\0');
                    const ssize_t count = ::pread(in->get(), piece.data(), piece.size(), static_cast<off_t>(offset));
                    // Returning false ends the transfer. The count is tested first, so a read
                    // error's -1 is never converted to a huge size.
                    return count > 0 && sink.write(piece.data(), static_cast<std::size_t>(count));
                });
        });
        // Binding before the thread starts makes the port known to baseURL() as soon as the
        // constructor is done.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Listening blocks, so it gets its own thread; the constructor then waits until the server
        // runs, so the first request cannot come too early.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~BenchServer() {
        // Stopping makes the listening call return, which lets the join finish; the thread uses
        // server_, so it must end before the members are destroyed.
        server_.stop();
        thread_.join();
    }

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One preparation of the package into a fresh application-data folder.
double prepareOnce(const BenchPackage& package, const BenchServer& server, const LocalModelCatalog& catalog,
                   const PinnedCatalog& pinned, const fs::path& data) {
    const SystemClock clock;
    RunLoopMainQueue main(clock);
    Defaults defaults;
    // Only these two variables have a value, so the paths come from the bench's own folder and not
    // from the user's environment.
    const Paths paths([&](const std::string& name) -> std::optional<std::string> {
        if (name == "XDG_DATA_HOME") return data.string();
        if (name == "HOME") return package.folder().string();
        return std::nullopt;
    });
    const UnmeteredNetworkMonitor network;
    const OpenSslDigest digest;
    NoNotifications notifications;
    const BpeTokenizerLibrary tokenizers;
    ModelDownloader downloader(std::make_unique<CurlDownloaderTransport>(network), main, defaults,
                               ModelDownloader::defaultStagingRoot(paths));
    const auto start = std::chrono::steady_clock::now();
    // Built after the clock starts, so its construction counts as preparation time. Being declared
    // last, it is destroyed first, before the objects handed to it.
    ModelManager manager({.catalog = catalog,
                          .pinned = pinned,
                          .hubBaseUrl = server.baseURL(),
                          .downloader = downloader,
                          .defaults = defaults,
                          .main = main,
                          .paths = paths,
                          .digest = digest,
                          .notifications = notifications,
                          .tokenizers = tokenizers});
    const ModelPackage& ultra = catalog.catalogDefinitions().front().package;
    manager.prepareAndWait(ultra, [&] { main.quit(); });
    // Holds this thread until the completion callback quits the queue.
    main.run();
    const double seconds = secondsSince(start);
    // The callback carries no result, so the state tells success from failure; otherwise a
    // preparation that failed early would pass for a fast one.
    if (manager.state(ultra) != ModelReadiness::ready()) throw std::runtime_error("the bench package was not prepared");
    return seconds;
}

// curl fetching the same files, then sha256sum over them.
double referenceOnce(const BenchPackage& package, const BenchServer& server, const fs::path& out) {
    fs::create_directories(out);
    std::string fetch = "curl --silent --fail";
    std::string hash = "sha256sum";
    int index = 0;
    for (const auto& [path, pin] : package.pins()) {
        // Numbered names flatten the nested paths, so no subfolders are needed: the three pins, in
        // map order, become 0, 1 and 2.
        const std::string target = (out / std::to_string(index++)).string();
        fetch += " -o '" + target + "' '" + server.baseURL() + repository + "/resolve/" + revision + "/" + path + "'";
        hash += " '" + target + "'";
    }
    const auto start = std::chrono::steady_clock::now();
    // Hashing starts only after curl has succeeded. The digests are thrown away, since only the
    // time to compute them matters.
    if (std::system(fetch.c_str()) != 0 || std::system((hash + " > /dev/null").c_str()) != 0) {
        throw std::runtime_error("the reference download failed");
    }
    return secondsSince(start);
}

void BM_DownloadAndVerify2GiBPackage(benchmark::State& state) {
    const BenchPackage package;
    // Declared after the package, so it stops serving before the files are removed.
    const BenchServer server(package.files());
    LocalModelCatalog::Definition definition{
        {"parakeet-ultra", "Parakeet Ultra", ModelPurpose::speech, repository, "ultra", packageBytes, true,
         server.baseURL() + repository, "CC-BY-4.0"},
        revision,
        {"Encoder.mlmodelc/", "parakeet_vocab.json"},
    };
    const LocalModelCatalog catalog({definition});
    PinnedCatalog pinned;
    // The key has to be the id given in the definition above.
    pinned["parakeet-ultra"].revision = revision;
    for (const auto& [path, pin] : package.pins()) pinned["parakeet-ultra"].files.push_back(pin);

    double ours = 0, reference = 0;
    for (auto _ : state) {
        const fs::path data = package.folder() / "data";
        const fs::path out = package.folder() / "reference";
        const double preparation = prepareOnce(package, server, catalog, pinned, data);
        const double curl = referenceOnce(package, server, out);
        // Only the preparation enters the reported time; the reference run and the clean-up stay
        // out of it.
        state.SetIterationTime(preparation);
        ours += preparation;
        reference += curl;
        // Each iteration must start from empty folders, or the next preparation could find the
        // package already installed.
        fs::remove_all(data);
        fs::remove_all(out);
    }
    state.SetBytesProcessed(state.iterations() * packageBytes);
    state.counters["reference_s"] = reference / static_cast<double>(state.iterations());
    // A ratio of sums, not a mean of ratios: 9 s against 12 s over the three iterations gives
    // 0.75.
    state.counters["ratio"] = ours / reference;
}
BENCHMARK(BM_DownloadAndVerify2GiBPackage)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tovira
