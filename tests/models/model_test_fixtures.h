#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/defaults.h"
#include "base/main_queue.h"
#include "base/paths.h"
#include "llm/bpe_tokenizer.h"
#include "models/local_model_catalog.h"
#include "models/model_downloader.h"
#include "models/model_file.h"
#include "models/model_manager.h"
#include "models/pinned_file_list.h"
#include "platform/fake/fake_network_monitor.h"
#include "platform/fake/fake_notifications.h"
#include "platform/linux/network/curl_downloader_transport.h"
#include "platform/linux/crypto/openssl_digest.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"

namespace tovira::testing {

// A small stand-in for a catalog package: its definition (the catalog's id,
// purpose and estimated size, a revision of its own) and the content of
// each of its files.
struct FixturePackage {
    LocalModelCatalog::Definition definition;
    std::map<std::string, std::string> files;

    const std::string& id() const { return definition.package.id; }
    const ModelPackage& package() const { return definition.package; }
};

// The four catalog packages in miniature, served by a test server, with a
// pinned table made from their contents: what a test changes in `packages`
// before it calls catalog() and pinned() is what gets pinned.
class ModelFixtures {
public:
    explicit ModelFixtures(std::string hubBaseUrl);

    FixturePackage& package(std::string_view id);
    const FixturePackage& package(std::string_view id) const;
    LocalModelCatalog catalog() const;
    PinnedCatalog pinned() const;
    // The server path of one file of a package.
    std::string path(std::string_view id, const std::string& file) const;
    void serve(HttpTestServer& server) const;
    // The plan's files of a package, as a new preparation builds them.
    std::vector<ModelFile> planFiles(std::string_view id) const;
    // Lays the package out in `modelsRoot` as an installation does, with its receipt.
    void install(std::string_view id, const std::filesystem::path& modelsRoot) const;

    std::vector<FixturePackage> packages;

private:
    std::string hubBaseUrl_;
};

// A model manager over a real downloader, a real loopback server, files in a
// temporary folder and a manual main queue.
class ModelManagerHarness {
public:
    ModelManagerHarness();
    ~ModelManagerHarness();

    // Serves the fixtures as they are now, pins them, and makes the
    // downloader and the manager.
    ModelManager& start();
    // The same without the manager.
    ModelDownloader& startDownloader();
    // A relaunch: a new downloader and a new manager over the same folders.
    ModelManager& restart();

    // Runs the main queue, really waiting for background work, until `done`
    // holds or `timeoutSeconds` pass; returns whether it holds.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds = 20);
    // Runs until no preparation is left for the package.
    bool runUntilSettled(std::string_view id);
    // Waits until the transport has carried out what it was asked so far.
    void settleTransfers();

    const ModelPackage& package(std::string_view id) const { return fixtures.package(id).package(); }
    std::filesystem::path modelsRoot() const;
    std::filesystem::path stagingRoot() const;
    std::filesystem::path planFile(std::string_view id) const;
    std::filesystem::path stagingFolder(std::string_view id) const;
    std::string url(std::string_view id, const std::string& file) const { return fixtures.path(id, file); }

    TempDir home;
    HttpTestServer server;
    ModelFixtures fixtures;
    ManualClock clock;
    ManualMainQueue main{clock};
    Defaults defaults;
    Paths paths;
    FakeNetworkMonitor network;
    OpenSslDigest digest;
    FakeNotifications notifications;
    BpeTokenizerLibrary tokenizers;
    std::uint64_t physicalMemory = 17'179'869'184;
    std::int64_t freeSpace = 1'000'000'000'000;

    std::unique_ptr<LocalModelCatalog> catalog;
    PinnedCatalog pinned;
    CurlDownloaderTransport* transport = nullptr;
    std::unique_ptr<ModelDownloader> downloader;
    std::unique_ptr<ModelManager> manager;

private:
    void makeDownloader();
    void makeManager();
};

// The partial files of downloads in flight below `folder` (none when it is
// not there).
std::vector<std::filesystem::path> partialFilesIn(const std::filesystem::path& folder);
// Waits (really) until `file` holds `size` bytes, for at most `budget` seconds.
bool waitForFileSize(const std::filesystem::path& file, std::int64_t size, double budget = 20);

// The readiness values a package went through, as observers saw them.
class StateRecorder {
public:
    StateRecorder(const ModelManager& manager, std::string id);

    const std::vector<ModelReadiness>& seen() const { return seen_; }

private:
    std::string id_;
    std::vector<ModelReadiness> seen_;
    Connection connection_;
};

}  // namespace tovira::testing
