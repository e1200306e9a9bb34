#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "models/local_ai_error.h"
#include "models/local_model_catalog.h"
#include "models/model_file_verification.h"
#include "models/model_manager.h"
#include "models/model_test_fixtures.h"
#include "models/pinned_catalog.h"
#include "models/pinned_catalog_json.h"
#include "models/resolve_urls.h"

extern char** environ;

namespace tovira {
namespace {

namespace fs = std::filesystem;
namespace ids = modelPackageIDs;
using testing::ModelManagerHarness;

std::string digestOf(std::unique_ptr<DigestComputation> computation, const std::string& bytes) {
    computation->update(bytes);
    return computation->finish();
}

// The program's exit status; its output goes to `log`.
int runProgram(const std::vector<std::string>& arguments, const fs::path& log) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// CTest gives the tests the source tree's place.
fs::path sourceDir() {
    const char* dir = std::getenv("TOVIRA_SOURCE_DIR");
    return dir != nullptr ? fs::path(dir) : fs::current_path();
}

// The compiled-in table agrees with the catalog: every package has a list at
// the catalog's revision, and the program asks each package's own repository.
TEST(PinnedCatalogTableTest, TheCompiledInTableMatchesTheCatalogAndTheDataFile) {
    const LocalModelCatalog& catalog = LocalModelCatalog::shared();
    const Json file = parseJson(Files::read(sourceDir() / "resources/models/pinned-files.json"));
    EXPECT_EQ(decodePinnedCatalog(writeJson(file)), pinnedCatalog());
    for (const Json& package : file.find("packages")->asArray()) {
        const std::string& id = package.find("id")->asString();
        const auto* definition = catalog.definition(id);
        ASSERT_NE(definition, nullptr) << id;
        EXPECT_EQ(package.find("repository")->asString(), definition->package.repository) << id;
        EXPECT_EQ(package.find("revision")->asString(), definition->revision) << id;
    }
    EXPECT_EQ(pinnedCatalog().size(), catalog.packages().size());
}

// Every file of every built-in package is pinned, so each package can be
// planned for download: none is refused for a missing digest.
TEST(PinnedCatalogTableTest, EveryBuiltInFileHasExactlyOneWellFormedDigest) {
    const LocalModelCatalog& catalog = LocalModelCatalog::shared();
    const std::map<std::string, std::size_t> fileCounts = {
        {std::string(ids::parakeetUltra), 18}, {std::string(ids::parakeetV3), 20},
        {std::string(ids::gemmaE2B), 7}, {std::string(ids::gemmaE4B), 7}};
    for (const auto& definition : catalog.catalogDefinitions()) {
        SCOPED_TRACE(definition.package.id);
        const PinnedFileList& list = pinnedCatalog().at(definition.package.id);
        for (const PinnedModelFile& file : list.files) EXPECT_TRUE(file.hasWellFormedDigest()) << file.path;
        std::vector<ModelFile> files;
        ASSERT_NO_THROW(files = resolveURLs(definition, pinnedCatalog(), "https://huggingface.co/"));
        EXPECT_EQ(files.size(), fileCounts.at(definition.package.id));
        EXPECT_NO_THROW(requiredFiles(files, definition));
    }
}

// A build as it comes, with its own catalog and table: preparing any package
// it offers plans its files and asks the hub for every one of them. This hub
// has none of them, so each preparation then fails for want of the files;
// none is refused before it starts. The legacy speech package is never
// prepared, only kept once installed; its plan is the test above's.
TEST(PinnedCatalogTableTest, ABuildAsItComesAsksTheHubForEveryFileOfEachPackage) {
    ModelManagerHarness harness;
    harness.startDownloader();
    harness.catalog = std::make_unique<LocalModelCatalog>(LocalModelCatalog::builtIn(harness.server.baseURL()));
    harness.pinned = pinnedCatalog();
    ModelManager& manager = harness.restart();
    for (const auto& definition : harness.catalog->catalogDefinitions()) {
        const ModelPackage& package = definition.package;
        if (package.id == ids::parakeetV3) continue;
        SCOPED_TRACE(package.id);
        const testing::StateRecorder states(manager, package.id);
        manager.prepare(package);
        ASSERT_TRUE(harness.runUntilSettled(package.id));
        EXPECT_TRUE(std::any_of(states.seen().begin(), states.seen().end(), [](const ModelReadiness& state) {
            return state.is(ModelReadiness::Case::downloading);
        }));
        EXPECT_TRUE(manager.state(package).is(ModelReadiness::Case::failed));
        // The loopback server answers 8 connections at a time and keeps each
        // open 5 s after its answer: some of the files are asked for late.
        const std::string base = harness.server.baseURL();
        for (const ModelFile& file : resolveURLs(definition, pinnedCatalog(), base)) {
            EXPECT_TRUE(harness.server.waitForRequests(file.url.substr(base.size() - 1), 1, 60)) << file.localPath;
        }
    }
}

// The index files of the two summary packages, as the hub serves them at the
// pinned revisions, pass the check a download goes through.
TEST(PinnedCatalogTableTest, ThePublishedIndexFilesMatchTheirPinnedDigests) {
    const LocalModelCatalog& catalog = LocalModelCatalog::shared();
    const OpenSslDigest digest;
    for (const std::string_view id : {ids::gemmaE2B, ids::gemmaE4B}) {
        SCOPED_TRACE(id);
        const auto files = resolveURLs(*catalog.definition(id), pinnedCatalog(), "https://huggingface.co/");
        const auto index = std::find_if(files.begin(), files.end(), [](const ModelFile& file) {
            return file.localPath == "model.safetensors.index.json";
        });
        ASSERT_NE(index, files.end());
        ASSERT_TRUE(index->gitSHA1.has_value());
        const fs::path published =
            sourceDir() / "tests/data/real-model-files" / (std::string(id) + ".model.safetensors.index.json");
        EXPECT_NO_THROW(hashFile(*index, published, digest, CancelToken()));
        // The same bytes one digit off are refused: the check reads them all.
        testing::TempDir folder;
        std::string bytes = Files::read(published);
        bytes[bytes.size() / 2] ^= 1;
        folder.write("index.json", bytes);
        EXPECT_THROW(hashFile(*index, folder.path() / "index.json", digest, CancelToken()), LocalAIError);
    }
}

TEST(PinnedCatalogTableTest, AMalformedTableIsRefusedNamingTheFault) {
    const struct {
        const char* json;
        const char* fault;
    } cases[] = {
        {R"({"packages":[{"id":"a","revision":"r","files":[{"path":"x","size":1}]}]})", "exactly one"},
        {R"({"packages":[{"id":"a","revision":"r","files":[{"path":"x","size":1,"sha256":"","gitSHA1":""}]}]})",
         "exactly one"},
        {R"({"packages":[{"id":"a","revision":"r","files":[{"path":"x","sha256":""}]}]})", "size"},
        {R"({"packages":[{"id":"a","revision":"r","files":[]},{"id":"a","revision":"s","files":[]}]})", "twice"},
        {R"({"packages":{}})", "packages"},
    };
    for (const auto& testCase : cases) {
        try {
            decodePinnedCatalog(testCase.json);
            ADD_FAILURE() << testCase.json;
        } catch (const JsonError& error) {
            EXPECT_NE(std::string(error.what()).find(testCase.fault), std::string::npos) << error.what();
        }
    }
    // An empty digest is kept as an empty digest of its kind, which refuses the package.
    const PinnedCatalog table =
        decodePinnedCatalog(R"({"packages":[{"id":"a","revision":"r","files":[{"path":"x","size":1,"sha256":""}]}]})");
    EXPECT_EQ(table.at("a").files.at(0).sha256, "");
    EXPECT_FALSE(table.at("a").files.at(0).hasWellFormedDigest());
}

// The table for a package is written by scripts/pin-model-digests from a
// loopback server that answers like the hub; the model manager then
// downloads, verifies and installs the package with it.
TEST(PinnedCatalogTableTest, ATableWrittenByTheProgramInstallsItsPackage) {
    ModelManagerHarness harness;
    harness.startDownloader();
    const testing::FixturePackage& fixture = harness.fixtures.package(ids::gemmaE2B);
    const std::string& repository = fixture.package().repository;
    const std::string& revision = fixture.definition.revision;

    // The hub's answers: the revision's commit, and its tree with git blob ids
    // and, for the file kept in large-file storage, its SHA-256.
    Json tree = Json::array();
    Json table = Json::array();
    for (const auto& [path, content] : fixture.files) {
        const auto size = static_cast<std::int64_t>(content.size());
        const bool large = path == "model.safetensors";
        Json entry = Json::object()
                         .set("type", "file")
                         .set("oid", digestOf(harness.digest.gitBlobSHA1(size), content))
                         .set("size", size)
                         .set("path", path);
        if (large) {
            entry.set("lfs", Json::object()
                                 .set("oid", digestOf(harness.digest.sha256(), content))
                                 .set("size", size)
                                 .set("pointerSize", 134));
        }
        tree.push(std::move(entry));
        table.push(Json::object().set("path", path).set("size", size).set(large ? "sha256" : "gitSHA1", ""));
    }
    harness.server.serve("/api/models/" + repository + "/revision/" + revision,
                         writeJson(Json::object().set("id", repository).set("sha", revision)));
    harness.server.serve("/api/models/" + repository + "/tree/" + revision, writeJson(tree));

    const fs::path tableFile = harness.home.path() / "pinned-files.json";
    const Json package = Json::object()
                             .set("id", fixture.id())
                             .set("repository", repository)
                             .set("revision", revision)
                             .set("files", std::move(table));
    Files::writeAtomically(tableFile, writeJson(Json::object().set("packages", Json::Array{package})));

    const fs::path log = harness.home.path() / "program.log";
    const int status = runProgram({"python3", (sourceDir() / "scripts/pin-model-digests").string(), "--verify",
                                   "--hub", harness.server.baseURL(), "--table", tableFile.string()},
                                  log);
    ASSERT_EQ(status, 0) << Files::read(log);

    const PinnedCatalog written = decodePinnedCatalog(Files::read(tableFile));
    const PinnedCatalog expected = harness.fixtures.pinned();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.at(fixture.id()), expected.at(fixture.id()));

    harness.pinned = written;
    ModelManager& manager = harness.restart();
    manager.prepare(fixture.package());
    ASSERT_TRUE(harness.runUntilSettled(fixture.id()));
    EXPECT_EQ(manager.state(fixture.package()), ModelReadiness::ready());
    for (const auto& [path, content] : fixture.files) {
        EXPECT_EQ(Files::read(harness.modelsRoot() / fixture.id() / path), content) << path;
    }
}

}  // namespace
}  // namespace tovira
