/*
 * Runs ModelManager through whole preparations against a local HTTP test server, from the plan
 * through transfers into a staging folder to the installed package with its receipt. A typical
 * test arranges fixtures, server answers or free space on a ModelManagerHarness, starts the
 * manager, calls prepare and lets runUntilSettled drive the work to its end. It then compares the
 * reported state with what is left on disk and with the requests the server saw. Failures differ
 * in what they leave behind: network errors and a tokenizer that does not load keep the plan,
 * while files that contradict their pins or make no sense are discarded with it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "models/local_ai_error.h"
#include "models/model_folders.h"
#include "models/model_manager.h"
#include "models/model_receipt.h"
#include "models/model_test_fixtures.h"
#include "platform/tokenizer_error.h"
#include "platform/url_error.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
namespace ids = modelPackageIDs;
using testing::ModelManagerHarness;
using testing::StateRecorder;

const std::string weightFile = "Encoder.mlmodelc/weights/weight.bin";

// An empty entry is a request without a range, that is, for the whole file, so the list tells a
// fresh start from a resume.
std::vector<std::string> ranges(const std::vector<testing::HttpTestServer::Request>& requests) {
    std::vector<std::string> result;
    for (const auto& request : requests) result.push_back(request.range);
    return result;
}

// For a state that holds no message, the text in parentheses makes a comparison fail readably
// instead of dereferencing an empty optional.
std::string failedMessage(const ModelReadiness& state) { return state.message().value_or("(not failed)"); }

// The fixture's tokenizer.json with the "type" of one of its parts replaced.
std::string tokenizerWithType(std::string_view part, const char* type) {
    const testing::ModelFixtures fixtures("http://127.0.0.1/");
    Json tokenizer = parseJson(fixtures.package(ids::gemmaE2B).files.at("tokenizer.json"));
    for (auto& [key, value] : tokenizer.asObject()) {
        if (key == part) value.set("type", type);
    }
    return writeJson(tokenizer);
}

TEST(ModelPreparationTest, APreparedPackageIsInstalledWithItsReceipt) {
    ModelManagerHarness harness;
    ModelManager& manager = harness.start();
    // The recorder has to be attached before prepare, because the state already changes within
    // that call.
    StateRecorder recorder(manager, std::string(ids::gemmaE2B));
    const ModelPackage& package = harness.package(ids::gemmaE2B);

    manager.prepare(package);
    EXPECT_EQ(manager.state(package), ModelReadiness::preparing());
    ASSERT_TRUE(harness.runUntilSettled(package.id));

    EXPECT_EQ(manager.state(package), ModelReadiness::ready());
    const auto folder = harness.modelsRoot() / package.id;
    for (const auto& [file, content] : harness.fixtures.package(package.id).files) {
        EXPECT_EQ(Files::read(folder / file), content) << file;
        EXPECT_EQ(harness.server.requests(harness.url(package.id, file)).size(), 1u) << file;
    }
    const auto receipt = readReceipt(modelFolders::receiptFile(folder));
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->fingerprint, harness.fixtures.package(package.id).definition.fingerprint());
    EXPECT_EQ(receipt->files, harness.fixtures.planFiles(package.id));
    EXPECT_FALSE(fs::exists(harness.planFile(package.id)));
    EXPECT_FALSE(fs::exists(harness.stagingFolder(package.id)));
    EXPECT_EQ(manager.acquire(package), folder);

    // preparing, then downloading with a fraction that only grows, then
    // preparing again for the check, then ready.
    const auto& seen = recorder.seen();
    // Four is the shortest run: preparing, downloading at 0, preparing, ready. It also keeps
    // seen[1] and size() - 2 below within bounds.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front(), ModelReadiness::preparing());
    EXPECT_EQ(seen[1], ModelReadiness::downloading(0));
    double fraction = 0;
    // Starts at the downloading state checked above and walks on until a state has no fraction.
    // Equal neighbours are allowed, so a repeated fraction is no failure.
    std::size_t index = 1;
    for (; index < seen.size() && seen[index].fraction(); ++index) {
        EXPECT_GE(*seen[index].fraction(), fraction);
        fraction = *seen[index].fraction();
    }
    // Exactly two states may follow the last fraction; a return to downloading after the check
    // would end the walk earlier than this.
    ASSERT_EQ(index, seen.size() - 2);
    EXPECT_EQ(seen[index], ModelReadiness::preparing());
    EXPECT_EQ(seen.back(), ModelReadiness::ready());
}

TEST(ModelPreparationTest, ADamagedInstalledPackageIsReplacedWhole) {
    ModelManagerHarness harness;
    harness.fixtures.install(ids::gemmaE2B, harness.modelsRoot());
    const auto folder = harness.modelsRoot() / std::string(ids::gemmaE2B);
    // The removed tokenizer.json is what makes the package count as missing when the manager
    // starts. left-over.bin is there to tell replacing from merging: if the new files were merely
    // added to the old folder, it would survive.
    Files::writeAtomically(folder / "left-over.bin", "old");
    fs::remove(folder / "tokenizer.json");
    ModelManager& manager = harness.start();
    ASSERT_EQ(manager.state(ids::gemmaE2B), ModelReadiness::missing());

    manager.prepare(harness.package(ids::gemmaE2B));
    ASSERT_TRUE(harness.runUntilSettled(ids::gemmaE2B));
    EXPECT_EQ(manager.state(ids::gemmaE2B), ModelReadiness::ready());
    EXPECT_EQ(Files::read(folder / "tokenizer.json"), harness.fixtures.package(ids::gemmaE2B).files.at("tokenizer.json"));
    EXPECT_FALSE(fs::exists(folder / "left-over.bin"));
    EXPECT_FALSE(fs::exists(harness.stagingFolder(ids::gemmaE2B)));
}

TEST(ModelPreparationTest, ABrokenTransferResumesWithRange) {
    ModelManagerHarness harness;
    ModelManager& manager = harness.start();
    const auto weights = harness.url(ids::parakeetUltra, weightFile);
    // Two transfers break after 100,000 bytes each, so the resumes ask from 100,000 and then from
    // 200,000, and the third transfer brings the rest.
    harness.server.cutAfter(weights, 100'000, 2);

    manager.prepare(harness.package(ids::parakeetUltra));
    ASSERT_TRUE(harness.runUntilSettled(ids::parakeetUltra));

    EXPECT_EQ(manager.state(ids::parakeetUltra), ModelReadiness::ready());
    EXPECT_EQ(ranges(harness.server.requests(weights)),
              (std::vector<std::string>{"", "bytes=100000-", "bytes=200000-"}));
    EXPECT_EQ(Files::read(harness.modelsRoot() / std::string(ids::parakeetUltra) / weightFile),
              harness.fixtures.package(ids::parakeetUltra).files.at(weightFile));
}

// What arrived of a file under a plan that pinned it otherwise (a build
// since pins other bytes) is not the file's: it goes with the plan, and the
// file is fetched whole.
TEST(ModelPreparationTest, APartialFileOfAPlanThatNoLongerMatchesIsDiscarded) {
    ModelManagerHarness harness;
    const auto& fixture = harness.fixtures.package(ids::parakeetUltra);
    std::vector<ModelFile> pinnedOtherwise = harness.fixtures.planFiles(ids::parakeetUltra);
    // Only a digest that is set gets replaced, which keeps the kind of pin, and the fingerprint
    // stays as it was. The old plan thus differs from the current one in the value of this file's
    // pin alone.
    for (ModelFile& file : pinnedOtherwise) {
        if (file.localPath != weightFile) continue;
        if (file.sha256) file.sha256 = std::string(64, 'a');
        if (file.gitSHA1) file.gitSHA1 = std::string(40, 'a');
    }
    const std::string& weights = fixture.files.at(weightFile);
    const auto partial = harness.stagingFolder(ids::parakeetUltra) / (weightFile + ".partial");
    Files::createFolder(partial.parent_path());
    // The size is divided before it is multiplied, so 300,000 bytes give 180,000. These are
    // genuine bytes of the file, and a resume from them would even fit; the empty range below
    // shows they were dropped all the same.
    Files::writeAtomically(partial, weights.substr(0, weights.size() / 10 * 6));
    writeFingerprintedFiles(harness.planFile(ids::parakeetUltra), {fixture.definition.fingerprint(), pinnedOtherwise});

    // No prepare call follows: a plan found on disk is enough for the manager to take up the work
    // when it starts.
    ModelManager& manager = harness.start();
    ASSERT_TRUE(harness.runUntilSettled(ids::parakeetUltra));
    EXPECT_EQ(manager.state(ids::parakeetUltra), ModelReadiness::ready());
    EXPECT_EQ(ranges(harness.server.requests(harness.url(ids::parakeetUltra, weightFile))),
              std::vector<std::string>{""});
    EXPECT_EQ(Files::read(harness.modelsRoot() / std::string(ids::parakeetUltra) / weightFile), weights);
    EXPECT_TRUE(testing::partialFilesIn(harness.modelsRoot()).empty());
}

TEST(ModelPreparationTest, TheFourthBreakOfAFileFailsThePackageAndARetryFetchesOnlyWhatIsMissing) {
    ModelManagerHarness harness;
    ModelManager& manager = harness.start();
    const ModelPackage& ultra = harness.package(ids::parakeetUltra);
    const auto weights = harness.url(ultra.id, weightFile);
    // The first transfer and its three resumes all break, which ends the attempt with 4 * 50,000 =
    // 200,000 bytes received.
    harness.server.cutAfter(weights, 50'000, 4);

    manager.prepare(ultra);
    ASSERT_TRUE(harness.runUntilSettled(ultra.id));
    EXPECT_EQ(failedMessage(manager.state(ultra)), URLError(URLError::Code::networkConnectionLost).description());
    EXPECT_EQ(harness.server.requests(weights).size(), 4u);
    // A network failure keeps what was staged, and the plan, for the retry.
    // The package's other transfers go on after the failure, so on a busy
    // machine they may still be arriving.
    EXPECT_TRUE(fs::exists(harness.planFile(ultra.id)));
    EXPECT_TRUE(harness.runUntil([&] {
        return fs::exists(harness.stagingFolder(ultra.id) / "parakeet_vocab.json") &&
               fs::exists(harness.stagingFolder(ultra.id) / "Encoder.mlmodelc/coremldata.bin");
    }));

    // A server in passing trouble fails a retry without costing the bytes
    // received.
    harness.server.failWith(weights, 503, 1);
    manager.prepare(ultra);
    ASSERT_TRUE(harness.runUntilSettled(ultra.id));
    EXPECT_EQ(failedMessage(manager.state(ultra)), URLError(URLError::Code::badServerResponse).description());
    EXPECT_EQ(fs::file_size(harness.stagingFolder(ultra.id) / (weightFile + ".partial")), 200'000u);

    // The next has three resumes of its own, and goes on from the bytes the
    // four broken transfers received.
    harness.server.cutAfter(weights, 50'000, 3);
    manager.prepare(ultra);
    ASSERT_TRUE(harness.runUntilSettled(ultra.id));
    EXPECT_EQ(manager.state(ultra), ModelReadiness::ready());
    const auto requests = harness.server.requests(weights);
    // Four broken transfers, one answered with 503 and two that finish the file. The 503 brought
    // no bytes, so the request after it asks from the same offset.
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[4].range, "bytes=200000-");
    EXPECT_EQ(requests[5].range, "bytes=200000-");
    // 200,000 + 50,000 + 50,000: the bytes sent add up to the file exactly once, so no part was
    // sent twice.
    EXPECT_EQ(harness.server.bytesSent(weights), 300'000);
    EXPECT_EQ(harness.server.requests(harness.url(ultra.id, "parakeet_vocab.json")).size(), 1u);
    EXPECT_EQ(harness.server.requests(harness.url(ultra.id, "Encoder.mlmodelc/coremldata.bin")).size(), 1u);
}

TEST(ModelPreparationTest, ABadDownloadFailsWithItsReason) {
    const std::string weights = "model.safetensors";
    struct Case {
        const char* name;
        std::function<void(ModelManagerHarness&, const std::string& path, const std::string& content)> serve;
        std::string message;
        bool stagingKept;
    };
    // The last field tells whether plan and staging outlive the failure. A refused request says
    // nothing against the bytes already received, so they stay; content that contradicts its pin
    // cannot be completed by a retry, so it goes.
    const std::vector<Case> cases = {
        {"an answer of 404",
         [](ModelManagerHarness& harness, const std::string& path, const std::string&) {
             harness.server.respond(path, 404);
         },
         URLError(URLError::Code::badServerResponse).description(), true},
        {"a file of another size",
         [](ModelManagerHarness& harness, const std::string& path, const std::string& content) {
             harness.server.serve(path, content + "!");
         },
         LocalAIError::invalidArtifact(weights).description(), false},
        {"a file with another digest",
         [](ModelManagerHarness& harness, const std::string& path, std::string content) {
             // This lambda takes the content by value so that it can change it. One flipped bit
             // keeps the size right, which leaves the digest to catch it.
             content[content.size() / 2] ^= 1;
             harness.server.serve(path, content);
         },
         LocalAIError::invalidArtifact(weights).description(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelManagerHarness harness;
        ModelManager& manager = harness.start();
        // Only the server's answer changes, after the manager has started, so the pins still
        // describe the original content.
        c.serve(harness, harness.url(ids::gemmaE2B, weights), harness.fixtures.package(ids::gemmaE2B).files.at(weights));
        manager.prepare(harness.package(ids::gemmaE2B));
        ASSERT_TRUE(harness.runUntilSettled(ids::gemmaE2B));
        EXPECT_EQ(failedMessage(manager.state(ids::gemmaE2B)), c.message);
        EXPECT_EQ(fs::exists(harness.planFile(ids::gemmaE2B)), c.stagingKept);
        EXPECT_EQ(fs::exists(harness.stagingFolder(ids::gemmaE2B)), c.stagingKept);
        EXPECT_FALSE(fs::exists(harness.modelsRoot() / std::string(ids::gemmaE2B)));
    }
}

TEST(ModelPreparationTest, ShortFreeSpaceRefusesBeforeAnyTransfer) {
    std::int64_t total = 0;
    {
        ModelManagerHarness probe;
        for (const auto& file : probe.fixtures.planFiles(ids::gemmaE2B)) total += file.size;
    }
    // The fixture is smaller than a gigabyte, so the flat margin of 100,000,000 applies.
    const std::int64_t needed = total + 100'000'000;
    // One byte short is refused and exactly enough is accepted, so the comparison includes
    // equality.
    for (const std::int64_t free : {needed - 1, needed}) {
        SCOPED_TRACE(free);
        ModelManagerHarness harness;
        harness.freeSpace = free;
        ModelManager& manager = harness.start();
        manager.prepare(harness.package(ids::gemmaE2B));
        ASSERT_TRUE(harness.runUntilSettled(ids::gemmaE2B));
        if (free < needed) {
            EXPECT_EQ(failedMessage(manager.state(ids::gemmaE2B)), LocalAIError::noSpace(needed).description());
            // The refusal comes before the first request and before a plan is written, so there is
            // nothing to take up again later.
            EXPECT_TRUE(harness.server.requests().empty());
            EXPECT_FALSE(fs::exists(harness.planFile(ids::gemmaE2B)));
        } else {
            EXPECT_EQ(manager.state(ids::gemmaE2B), ModelReadiness::ready());
        }
    }
}

TEST(ModelPreparationTest, TheFreeSpaceMarginIsATenthFromAGigabyte) {
    // Below 1,000,000,000 bytes the margin is a flat 100,000,000, from there on a tenth:
    // 3,590,000,000 + 359,000,000 = 3,949,000,000. The two rules meet without a jump, as the cases
    // of 999,999,999 and 1,000,000,000 show.
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
        {632'000'000, 732'000'000},
        {999'999'999, 1'099'999'999},
        {1'000'000'000, 1'100'000'000},
        {3'590'000'000, 3'949'000'000},
    };
    for (const auto& [total, needed] : cases) EXPECT_EQ(ModelManager::freeSpaceNeeded(total), needed) << total;
}

TEST(ModelPreparationTest, CancellingEndsEveryTransferAndLeavesNothingStaged) {
    ModelManagerHarness harness;
    ModelManager& manager = harness.start();
    const ModelPackage& ultra = harness.package(ids::parakeetUltra);
    std::vector<std::string> held;
    for (const auto& [file, content] : harness.fixtures.package(ultra.id).files) {
        held.push_back(harness.url(ultra.id, file));
        // Each answer stops halfway, so no transfer can finish before the cancel and each has
        // bytes it could leave behind.
        harness.server.hold(held.back(), static_cast<std::int64_t>(content.size() / 2));
    }
    manager.prepare(ultra);
    // Queued work runs first, then the test waits until the server has seen a request for each
    // file; cancelling earlier could miss transfers that had not begun.
    harness.main.drain();
    for (const auto& path : held) ASSERT_TRUE(harness.server.waitForRequests(path, 1));

    manager.cancel(ultra);
    ASSERT_TRUE(harness.runUntilSettled(ultra.id));
    EXPECT_EQ(manager.state(ultra), ModelReadiness::missing());
    EXPECT_FALSE(fs::exists(harness.planFile(ultra.id)));
    EXPECT_FALSE(fs::exists(harness.stagingFolder(ultra.id)));
    // The package may settle before its transfers have wound down, so they are given time to end
    // before the test looks for tasks and partial files they might leave.
    harness.settleTransfers();
    EXPECT_TRUE(harness.transport->tasks().empty());
    EXPECT_TRUE(testing::partialFilesIn(harness.stagingRoot()).empty());
}

TEST(ModelPreparationTest, CancellingWithoutAPreparationDiscardsTheStagingAndKeepsTheState) {
    ModelManagerHarness harness;
    ModelManager& manager = harness.start();
    harness.server.respond(harness.url(ids::gemmaE2B, "tokenizer.json"), 404);
    manager.prepare(harness.package(ids::gemmaE2B));
    ASSERT_TRUE(harness.runUntilSettled(ids::gemmaE2B));
    const ModelReadiness failed = manager.state(ids::gemmaE2B);
    ASSERT_TRUE(failed.is(ModelReadiness::Case::failed));
    ASSERT_TRUE(fs::exists(harness.planFile(ids::gemmaE2B)));

    // No job is running, so there is nothing to wait for: plan and staging have to be gone when
    // the call returns. The state stays failed, unlike that of a cancelled running job, which ends
    // as missing.
    manager.cancel(harness.package(ids::gemmaE2B));
    EXPECT_FALSE(fs::exists(harness.planFile(ids::gemmaE2B)));
    EXPECT_FALSE(fs::exists(harness.stagingFolder(ids::gemmaE2B)));
    EXPECT_EQ(manager.state(ids::gemmaE2B), failed);
}

TEST(ModelPreparationTest, APackageWhoseOwnFilesMakeNoSenseIsDiscarded) {
    struct Case {
        std::string_view package;
        std::string file;
        std::string content;
        std::string detail;
    };
    // The config.json cases cover a wrong value, an array in place of an object and a missing key,
    // and all three are reported as model_type. The vocabulary is reported by its file name, for
    // an empty object as well as for an array.
    const std::vector<Case> cases = {
        {ids::gemmaE2B, "config.json", R"({"model_type":"llama"})", "model_type"},
        {ids::gemmaE2B, "config.json", R"(["gemma4"])", "model_type"},
        {ids::gemmaE2B, "config.json", "{}", "model_type"},
        {ids::parakeetUltra, "parakeet_vocab.json", "{}", "parakeet_vocab.json"},
        {ids::parakeetUltra, "parakeet_vocab.json", R"(["a","b"])", "parakeet_vocab.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        ModelManagerHarness harness;
        // Replaced before the manager starts, so the pins fit the altered content: the download
        // passes its digest and the failure comes from what the file says.
        harness.fixtures.package(c.package).files[c.file] = c.content;
        ModelManager& manager = harness.start();
        manager.prepare(harness.package(c.package));
        ASSERT_TRUE(harness.runUntilSettled(c.package));
        EXPECT_EQ(failedMessage(manager.state(c.package)), LocalAIError::invalidArtifact(c.detail).description());
        EXPECT_FALSE(fs::exists(harness.planFile(c.package)));
        EXPECT_FALSE(fs::exists(harness.stagingFolder(c.package)));
    }
}

// The tokenizer is loaded as the summary engine loads it, not only read as
// JSON: files of the right shape that the tokenizer cannot run are refused.
TEST(ModelPreparationTest, ATokenizerThatDoesNotLoadFailsThePreparationAndKeepsTheStaging) {
    const struct {
        const char* name;
        std::string tokenizer;
        TokenizerError error;
    } cases[] = {
        {"no vocabulary", R"({"model":{"type":"BPE"}})", TokenizerError::invalidFile("tokenizer.json", "")},
        {"a model kind it does not run", tokenizerWithType("model", "WordPiece"),
         TokenizerError::unsupportedComponent("tokenizer.json", "WordPiece")},
        {"a normalizer it does not know", tokenizerWithType("normalizer", "Precompiled"),
         TokenizerError::unsupportedComponent("tokenizer.json", "Precompiled")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelManagerHarness harness;
        harness.fixtures.package(ids::gemmaE2B).files["tokenizer.json"] = c.tokenizer;
        ModelManager& manager = harness.start();
        manager.prepare(harness.package(ids::gemmaE2B));
        ASSERT_TRUE(harness.runUntilSettled(ids::gemmaE2B));
        EXPECT_TRUE(manager.state(ids::gemmaE2B).is(ModelReadiness::Case::failed));
        EXPECT_EQ(failedMessage(manager.state(ids::gemmaE2B)), c.error.description());
        EXPECT_FALSE(fs::exists(harness.modelsRoot() / ids::gemmaE2B));
        // The plan stays here, in contrast to a bad config.json or vocabulary, so what was fetched
        // is not given up with the failed attempt.
        EXPECT_TRUE(fs::exists(harness.planFile(ids::gemmaE2B)));
    }
}

TEST(ModelPreparationTest, PrepareStartsAtMostOneJobAPackage) {
    ModelManagerHarness harness;
    harness.fixtures.install(ids::gemmaE2B, harness.modelsRoot());
    ModelManager& manager = harness.start();
    // A copy with one field changed no longer equals the catalog's package, although its id is
    // known, and it must not start a job under that id.
    ModelPackage stranger = harness.package(ids::gemmaE4B);
    stranger.estimatedBytes += 1;

    manager.prepare(harness.package(ids::gemmaE2B));
    manager.prepare(harness.package(ids::parakeetV3));
    manager.prepare(stranger);
    EXPECT_FALSE(manager.hasJob(ids::gemmaE2B));
    EXPECT_FALSE(manager.hasJob(ids::parakeetV3));
    EXPECT_FALSE(manager.hasJob(ids::gemmaE4B));
    EXPECT_EQ(manager.state(ids::parakeetV3), ModelReadiness::missing());
    EXPECT_EQ(manager.state(ids::gemmaE4B), ModelReadiness::missing());

    manager.prepare(harness.package(ids::parakeetUltra));
    // The second call comes while the first job is still running; a second job would show as
    // another request for the weights.
    manager.prepare(harness.package(ids::parakeetUltra));
    ASSERT_TRUE(harness.runUntilSettled(ids::parakeetUltra));
    EXPECT_EQ(manager.state(ids::parakeetUltra), ModelReadiness::ready());
    EXPECT_EQ(harness.server.requests(harness.url(ids::parakeetUltra, weightFile)).size(), 1u);
}

TEST(ModelPreparationTest, PrepareAllAsksForNotificationsOnlyWhenUndecidedAndWaitsForEveryJob) {
    using Status = Notifications::AuthorizationStatus;
    for (const Status status : {Status::notDetermined, Status::authorized, Status::denied}) {
        SCOPED_TRACE(static_cast<int>(status));
        ModelManagerHarness harness;
        harness.fixtures.install(ids::parakeetUltra, harness.modelsRoot());
        harness.notifications.status = status;
        ModelManager& manager = harness.start();
        bool done = false;
        // One package is installed already and the other is not, so the callback has to wait for
        // the single job that starts.
        manager.prepareAll({harness.package(ids::parakeetUltra), harness.package(ids::gemmaE2B)}, [&] { done = true; });
        EXPECT_FALSE(manager.hasJob(ids::parakeetUltra));
        EXPECT_TRUE(manager.hasJob(ids::gemmaE2B));
        EXPECT_FALSE(done);
        ASSERT_TRUE(harness.runUntil([&] { return done; }));
        EXPECT_EQ(manager.state(ids::gemmaE2B), ModelReadiness::ready());
        // A decision already made, for or against, is not asked about again.
        ASSERT_EQ(harness.notifications.requests.size(), status == Status::notDetermined ? 1u : 0u);
        if (status == Status::notDetermined) {
            EXPECT_TRUE(harness.notifications.requests[0].alert);
            EXPECT_TRUE(harness.notifications.requests[0].sound);
        }
    }
}

}  // namespace
}  // namespace tovira
