/*
 * Builds four small model packages and the surroundings a ModelManager needs in a test. The
 * catalog, the pinned digests, the served responses and the installed folders are all derived from
 * the same package contents when asked for, so a change made to a package before start() reaches
 * them together. The harness joins these to a temporary home, a local server, a main queue pumped
 * by the test, and settable figures for memory and free space.
 */
#include "models/model_test_fixtures.h"

#include <chrono>
#include <future>
#include <stdexcept>

#include "base/files.h"
#include "models/model_folders.h"
#include "models/model_receipt.h"
#include "models/resolve_urls.h"
#include "support/child_process.h"
#include "support/tokenizer_fixture.h"

namespace tovira::testing {
namespace {

namespace ids = modelPackageIDs;

// Bytes that differ from place to place, so a misplaced piece shows in the digest.
std::string patterned(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // Unsigned arithmetic wraps, so a seed gives the same bytes on every run. The top byte is used
    // below because the low bits of such a generator repeat quickly: the lowest byte would cycle
    // within 256 steps.
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Both speech packages get the same bytes, as the seeds are fixed here; id, revision and URL path
// tell them apart. The 632,000,000 bytes are a declared size, while the files hold about 300 KB.
FixturePackage speechPackage(std::string id, std::string name, bool recommended, std::string revision,
                             const std::string& hub) {
    const std::string repository = "fixtures/" + id;
    FixturePackage fixture;
    fixture.definition = {
        {id, std::move(name), ModelPurpose::speech, repository, "ultra", 632'000'000, recommended,
         hub + repository, "CC-BY-4.0"},
        std::move(revision),
        {"Encoder.mlmodelc/", "parakeet_vocab.json"},
    };
    fixture.files = {
        {"Encoder.mlmodelc/coremldata.bin", patterned(512, 1)},
        {"Encoder.mlmodelc/weights/weight.bin", patterned(300'000, 2)},
        {"parakeet_vocab.json", R"({"0":"▁a","1":"▁b"})"},
    };
    return fixture;
}

// A tokenizer of the summary models' kind, as its two files.
std::pair<std::string, std::string> tokenizerFiles() {
    // Both files are read into strings before the return destroys the temporary folder.
    const TempDir folder;
    TokenizerFixture::gemmaStyle().write(folder.path());
    return {Files::read(folder / "tokenizer.json"), Files::read(folder / "tokenizer_config.json")};
}

FixturePackage summaryPackage(std::string id, std::string name, std::int64_t estimatedBytes, std::string revision,
                              const std::string& hub) {
    const std::string repository = "fixtures/" + id;
    FixturePackage fixture;
    fixture.definition = {
        {id, std::move(name), ModelPurpose::summary, repository, "gemma4", estimatedBytes, true, hub + repository,
         "Gemma 4 (Apache 2.0)"},
        std::move(revision),
        {"config.json", "model.safetensors", "tokenizer.json", "tokenizer_config.json"},
    };
    // Made once per process and shared by both summary packages, so the tokenizer is not built
    // again for each harness.
    static const auto [tokenizer, tokenizerConfig] = tokenizerFiles();
    fixture.files = {
        {"config.json", R"({"model_type":"gemma4","hidden_size":64})"},
        {"model.safetensors", patterned(200'000, 3)},
        {"tokenizer.json", tokenizer},
        {"tokenizer_config.json", tokenizerConfig},
    };
    return fixture;
}

}  // namespace

ModelFixtures::ModelFixtures(std::string hubBaseUrl) : hubBaseUrl_(std::move(hubBaseUrl)) {
    packages.push_back(speechPackage(std::string(ids::parakeetUltra), "Parakeet Ultra", true,
                                     "1111111111111111111111111111111111111111", hubBaseUrl_));
    packages.push_back(speechPackage(std::string(ids::parakeetV3), "Parakeet v3", false,
                                     "2222222222222222222222222222222222222222", hubBaseUrl_));
    packages.push_back(summaryPackage(std::string(ids::gemmaE2B), "Gemma 4 E2B", 3'590'000'000,
                                      "3333333333333333333333333333333333333333", hubBaseUrl_));
    packages.push_back(summaryPackage(std::string(ids::gemmaE4B), "Gemma 4 E4B", 5'180'000'000,
                                      "4444444444444444444444444444444444444444", hubBaseUrl_));
}

// The reference points into the vector and holds until that is resized. An unknown id throws
// instead of returning an empty package, so a mistyped id fails where it is used.
FixturePackage& ModelFixtures::package(std::string_view id) {
    for (FixturePackage& fixture : packages) {
        if (fixture.id() == id) return fixture;
    }
    throw std::out_of_range("no fixture package " + std::string(id));
}

const FixturePackage& ModelFixtures::package(std::string_view id) const {
    return const_cast<ModelFixtures*>(this)->package(id);
}

LocalModelCatalog ModelFixtures::catalog() const {
    std::vector<LocalModelCatalog::Definition> definitions;
    for (const FixturePackage& fixture : packages) definitions.push_back(fixture.definition);
    return LocalModelCatalog(std::move(definitions));
}

PinnedCatalog ModelFixtures::pinned() const {
    const OpenSslDigest digest;
    PinnedCatalog table;
    for (const FixturePackage& fixture : packages) {
        PinnedFileList list{fixture.definition.revision, {}};
        for (const auto& [path, content] : fixture.files) {
            PinnedModelFile file{path, static_cast<std::int64_t>(content.size()), {}, {}};
            // Both kinds of digest are exercised: JSON files by git SHA-1, the rest by SHA-256.
            if (path.ends_with(".json")) {
                // A git blob digest covers a header with the content's length before the content
                // itself, so the size must be known at the start.
                auto computation = digest.gitBlobSHA1(file.size);
                computation->update(content);
                file.gitSHA1 = computation->finish();
            } else {
                auto computation = digest.sha256();
                computation->update(content);
                file.sha256 = computation->finish();
            }
            list.files.push_back(std::move(file));
        }
        table[fixture.id()] = std::move(list);
    }
    return table;
}

std::string ModelFixtures::path(std::string_view id, const std::string& file) const {
    const auto& definition = package(id).definition;
    return "/" + definition.package.repository + "/resolve/" + definition.revision + "/" + file;
}

void ModelFixtures::serve(HttpTestServer& server) const {
    for (const FixturePackage& fixture : packages) {
        for (const auto& [file, content] : fixture.files) server.serve(path(fixture.id(), file), content);
    }
}

std::vector<ModelFile> ModelFixtures::planFiles(std::string_view id) const {
    return resolveURLs(package(id).definition, pinned(), hubBaseUrl_);
}

// Leaves a package as a finished installation would: its files, then a receipt with the current
// fingerprint and file plan. Removing or altering a file afterwards gives a damaged package.
void ModelFixtures::install(std::string_view id, const std::filesystem::path& modelsRoot) const {
    const auto folder = modelFolders::packageFolder(modelsRoot, id);
    for (const auto& [file, content] : package(id).files) {
        Files::createFolder((folder / file).parent_path());
        Files::writeAtomically(folder / file, content);
    }
    writeFingerprintedFiles(modelFolders::receiptFile(folder),
                            ModelReceipt{{package(id).definition.fingerprint(), planFiles(id)}});
}

// The lookup stands in for the environment and answers three variables. Other names get nullopt,
// so the real user's folders stay out of the test. The root is copied into the lambda.
ModelManagerHarness::ModelManagerHarness()
    : fixtures(server.baseURL()), paths([root = home.path()](const std::string& name) -> std::optional<std::string> {
          if (name == "HOME") return root.string();
          if (name == "XDG_DATA_HOME") return (root / "data").string();
          if (name == "XDG_RUNTIME_DIR") return (root / "run").string();
          return std::nullopt;
      }) {}

ModelManagerHarness::~ModelManagerHarness() {
    // The manager was given a reference to the downloader, so it has to go first.
    manager.reset();
    downloader.reset();
}

ModelManager& ModelManagerHarness::start() {
    startDownloader();
    makeManager();
    return *manager;
}

ModelDownloader& ModelManagerHarness::startDownloader() {
    catalog = std::make_unique<LocalModelCatalog>(fixtures.catalog());
    pinned = fixtures.pinned();
    fixtures.serve(server);
    makeDownloader();
    return *downloader;
}

// Imitates a new launch: settings, disk, catalog and server stay, and only the downloader and the
// manager are rebuilt. The old pair is destroyed first, so two downloaders do not work on one
// staging folder.
ModelManager& ModelManagerHarness::restart() {
    manager.reset();
    downloader.reset();
    makeDownloader();
    makeManager();
    return *manager;
}

void ModelManagerHarness::makeDownloader() {
    auto curl = std::make_unique<CurlDownloaderTransport>(network);
    // The downloader takes ownership on the next line; this plain pointer is for settleTransfers()
    // and is valid only as long as that downloader lives.
    transport = curl.get();
    downloader = std::make_unique<ModelDownloader>(std::move(curl), main, defaults,
                                                   ModelDownloader::defaultStagingRoot(paths));
}

void ModelManagerHarness::makeManager() {
    // The last two callbacks read the harness's fields at each call, so a test can change the
    // figures after start().
    manager = std::make_unique<ModelManager>(ModelManager::Services{
        .catalog = *catalog,
        .pinned = pinned,
        .hubBaseUrl = server.baseURL(),
        .downloader = *downloader,
        .defaults = defaults,
        .main = main,
        .paths = paths,
        .digest = digest,
        .notifications = notifications,
        .tokenizers = tokenizers,
        .physicalMemory = [this] { return physicalMemory; },
        .freeSpace = [this](const std::filesystem::path&) { return freeSpace; },
    });
}

// Returns whether done() came true in time. It is asked once more at the deadline, as the
// condition may have been met while waiting.
bool ModelManagerHarness::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    main.drain();
    while (!done()) {
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !main.waitForPosted(left)) return done();
    }
    return true;
}

// Settled means that no job is left, whether it succeeded or failed, so callers check the state
// too. A package that never had a job settles at once.
bool ModelManagerHarness::runUntilSettled(std::string_view id) {
    return runUntil([&] { return !manager->hasJob(id); });
}

void ModelManagerHarness::settleTransfers() {
    // A cancellation reaches the transport as work that asks for more work,
    // so the transport is flushed until nothing is left running.
    for (int round = 0; round < 10; ++round) {
        // Shared with the posted task, because the wait below can time out and the task may then
        // run after this round has ended.
        auto flushed = std::make_shared<std::promise<void>>();
        transport->perform([flushed] { flushed->set_value(); });
        flushed->get_future().wait_for(std::chrono::seconds(10));
        if (transport->tasks().empty()) return;
    }
}

std::filesystem::path ModelManagerHarness::modelsRoot() const { return home.path() / "data" / "Tovira" / "Models"; }

std::filesystem::path ModelManagerHarness::stagingRoot() const { return modelsRoot() / ".downloads"; }

std::filesystem::path ModelManagerHarness::planFile(std::string_view id) const {
    return modelFolders::planFile(stagingRoot(), id);
}

std::filesystem::path ModelManagerHarness::stagingFolder(std::string_view id) const {
    return modelFolders::stagingPackageFolder(stagingRoot(), id);
}

std::vector<std::filesystem::path> partialFilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // With the error_code overloads a folder that does not exist gives an empty list instead of an
    // exception, and a failure on the way ends the walk.
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        if (entry->path().extension() == ".partial") found.push_back(entry->path());
    }
    return found;
}

// The size must match exactly: a file that grows past it between two looks is never accepted, so
// the sender should be held at that point. A file not there yet counts as not ready.
bool waitForFileSize(const std::filesystem::path& file, std::int64_t size, double budget) {
    return waitUntil(
        [&] {
            std::error_code error;
            const auto bytes = std::filesystem::file_size(file, error);
            return !error && static_cast<std::int64_t>(bytes) == size;
        },
        budget);
}

StateRecorder::StateRecorder(const ModelManager& manager, std::string id) : id_(std::move(id)) {
    connection_ = manager.states().observe([this](const ModelManager::States& states) {
        const auto entry = states.find(id_);
        const ModelReadiness now = entry == states.end() ? ModelReadiness::missing() : entry->second;
        // Drops a state only when it equals the one just before: missing, missing, ready, missing
        // is kept as missing, ready, missing. An id absent from the map counts as missing.
        if (seen_.empty() || !(seen_.back() == now)) seen_.push_back(now);
    });
}

}  // namespace tovira::testing
