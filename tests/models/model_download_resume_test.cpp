#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "models/local_model_catalog.h"
#include "models/model_file_verification.h"
#include "models/model_folders.h"
#include "models/model_test_fixtures.h"
#include "platform/linux/crypto/openssl_digest.h"
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"
#include "support/tokenizer_fixture.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
namespace ids = modelPackageIDs;
using testing::ChildProcess;
using testing::HttpTestServer;
using testing::TempDir;

constexpr const char* largeFile = "model.safetensors";
constexpr std::int64_t largeSize = 64 << 20;
// What a run is stopped at: about 60 % of the large file.
constexpr std::int64_t stoppedAt = largeSize / 10 * 6;
// A start, a download of the package and its check, on a busy machine.
constexpr double budget = 120;

std::string digestOf(std::unique_ptr<DigestComputation> computation, const std::string& bytes) {
    computation->update(bytes);
    return computation->finish();
}

fs::path sourceDir() {
    const char* dir = std::getenv("TOVIRA_SOURCE_DIR");
    return dir != nullptr ? fs::path(dir) : fs::current_path();
}

// The smaller summary package as the hub serves it at its pinned revision,
// with its published index file and a large model.safetensors of made-up
// bytes, and a pinned table of these files, as the program is given it.
class DownloadAcrossRunsTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        const TempDir tokenizer;
        testing::TokenizerFixture::gemmaStyle().write(tokenizer.path());
        files_ = {
            {"chat_template.jinja", "{{ bos_token }}{% for message in messages %}{{ message['content'] }}{% endfor %}"},
            {"config.json", R"({"model_type":"gemma4","text_config":{"model_type":"gemma4_text"}})"},
            {"generation_config.json", R"({"do_sample":false})"},
            {"model.safetensors.index.json",
             Files::read(sourceDir() / "tests/data/real-model-files/gemma-4-e2b-4bit.model.safetensors.index.json")},
            {"tokenizer.json", Files::read(tokenizer / "tokenizer.json")},
            {"tokenizer_config.json", Files::read(tokenizer / "tokenizer_config.json")},
        };
        std::string large(static_cast<std::size_t>(largeSize), '\0');
        std::uint32_t state = 12345;
        for (char& byte : large) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<char>(state >> 24);
        }
        largeFile_ = served_.write(largeFile, large);

        const auto& definition = *LocalModelCatalog::shared().definition(ids::gemmaE2B);
        const OpenSslDigest digest;
        Json table = Json::array();
        const auto pin = [&](const std::string& path, const std::string& content) {
            const auto size = static_cast<std::int64_t>(content.size());
            Json file = Json::object().set("path", path).set("size", size);
            if (path == largeFile || path == "tokenizer.json") {
                file.set("sha256", digestOf(digest.sha256(), content));
            } else {
                file.set("gitSHA1", digestOf(digest.gitBlobSHA1(size), content));
            }
            table.push(std::move(file));
        };
        for (const auto& [path, content] : files_) {
            pin(path, content);
            server_.serve(path_(path), content);
        }
        pin(largeFile, large);
        server_.serveFile(path_(largeFile), largeFile_);
        const Json package = Json::object()
                                 .set("id", std::string(ids::gemmaE2B))
                                 .set("repository", definition.package.repository)
                                 .set("revision", definition.revision)
                                 .set("files", std::move(table));
        tableFile_ = home_.write("pinned-files.json", writeJson(Json::object().set("packages", Json::Array{package})));
    }

    // The server's path of a file: as the hub's resolve addresses name it.
    std::string path_(const std::string& file) const {
        const auto& definition = *LocalModelCatalog::shared().definition(ids::gemmaE2B);
        return "/" + definition.package.repository + "/resolve/" + definition.revision + "/" + file;
    }

    std::unique_ptr<ChildProcess> start(int run) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{TOVIRA_PREPARE_MODEL_PACKAGE, server_.baseURL(), tableFile_.string(),
                                     std::string(ids::gemmaE2B)},
            std::map<std::string, std::string>{{"HOME", home_.path().string()},
                                               {"XDG_DATA_HOME", (home_ / "data").string()},
                                               {"XDG_CONFIG_HOME", (home_ / "config").string()},
                                               {"XDG_CACHE_HOME", (home_ / "cache").string()},
                                               {"XDG_RUNTIME_DIR", (home_ / "run").string()}},
            home_ / ("run-" + std::to_string(run) + ".log"));
    }

    std::string log(int run) const { return TempDir::read(home_ / ("run-" + std::to_string(run) + ".log")); }
    fs::path modelsRoot() const { return home_ / "data" / "Tovira" / "Models"; }
    fs::path staging() const { return modelFolders::stagingPackageFolder(modelsRoot() / ".downloads", ids::gemmaE2B); }

    TempDir home_;
    TempDir served_;
    HttpTestServer server_;
    std::map<std::string, std::string> files_;
    fs::path largeFile_;
    fs::path tableFile_;
};

// The program is stopped at about 60 % of the large file, by SIGKILL (a crash,
// a power cut) or SIGTERM (a quit, a shutdown), and started again: it asks
// only for the rest of that file, from the length it had, and the package
// installs and verifies. What the hub sent in all is the package once.
TEST_P(DownloadAcrossRunsTest, AStoppedDownloadCostsOnlyTheRestOfTheFile) {
    const int signal = GetParam();
    server_.hold(path_(largeFile), stoppedAt);
    auto first = start(1);
    const fs::path partial = staging() / (std::string(largeFile) + ".partial");
    ASSERT_TRUE(testing::waitForFileSize(partial, stoppedAt, budget)) << log(1);
    // The small files go on beside the large one; on a busy machine they may
    // still be on their way when it is held.
    for (const auto& [path, content] : files_) {
        ASSERT_TRUE(testing::waitForFileSize(staging() / path, static_cast<std::int64_t>(content.size()), budget))
            << path << "\n" << log(1);
    }
    if (signal == SIGKILL) {
        ::kill(first->pid(), SIGKILL);
        EXPECT_EQ(first->wait(budget), 128 + SIGKILL);
    } else {
        EXPECT_EQ(first->stop(budget), 3) << log(1);
    }
    server_.release();
    // What it left: the plan, the small files, and the bytes of the large one.
    EXPECT_EQ(fs::file_size(partial), std::uintmax_t(stoppedAt));
    EXPECT_TRUE(fs::exists(modelFolders::planFile(modelsRoot() / ".downloads", ids::gemmaE2B)));

    auto second = start(2);
    ASSERT_EQ(second->wait(budget), 0) << log(2);

    const auto requests = server_.requests(path_(largeFile));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].range, "");
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(stoppedAt) + "-");
    EXPECT_EQ(server_.bytesSent(path_(largeFile)), largeSize);
    std::int64_t sent = server_.bytesSent(path_(largeFile)), packageSize = largeSize;
    for (const auto& [path, content] : files_) {
        EXPECT_EQ(server_.requests(path_(path)).size(), 1u) << path;
        sent += server_.bytesSent(path_(path));
        packageSize += static_cast<std::int64_t>(content.size());
    }
    EXPECT_EQ(sent, packageSize);
    std::printf("[ bytes    ] the hub sent %lld bytes in all for a package of %lld bytes\n",
                static_cast<long long>(sent), static_cast<long long>(packageSize));
    RecordProperty("bytesSentInAll", std::to_string(sent));

    const fs::path installed = modelFolders::packageFolder(modelsRoot(), ids::gemmaE2B);
    EXPECT_TRUE(verifyInstalled(installed, *LocalModelCatalog::shared().definition(ids::gemmaE2B)));
    EXPECT_TRUE(TempDir::read(installed / largeFile) == TempDir::read(largeFile_));
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_TRUE(testing::partialFilesIn(modelsRoot()).empty());
}

INSTANTIATE_TEST_SUITE_P(Stops, DownloadAcrossRunsTest, ::testing::Values(SIGKILL, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGKILL ? std::string("Killed") : std::string("Quit");
                         });

}  // namespace
}  // namespace tovira
