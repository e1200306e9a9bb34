/*
 * Runs a ModelManager against temporary folders, a local HTTP server and a settable memory size,
 * and checks what it selects, cleans up, resumes, leases and reports as progress. Files, plans and
 * settings that a launch should find are put in place before start(), which creates the manager.
 * Preparation finishes through the harness's main queue, so the tests pump it with
 * runUntilSettled() before they read the outcome. To look at a transfer halfway, a test has the
 * server hold a file and releases it later.
 */
#include "models/model_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "models/local_ai_error.h"
#include "models/model_folders.h"
#include "models/model_test_fixtures.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
namespace ids = modelPackageIDs;
using testing::ModelManagerHarness;

constexpr std::uint64_t gibibyte = 1'073'741'824;
constexpr std::uint64_t sixteenGiB = 16 * gibibyte;
constexpr std::uint64_t fifteenGiB = 15 * gibibyte;

// Turns a refused lease into a value the tests can compare. Nullopt means that acquire()
// succeeded, and the lease is then still held, since nothing here releases it.
std::optional<LocalAIError::Case> leaseFailure(ModelManager& manager, const ModelPackage& package) {
    try {
        manager.acquire(package);
    } catch (const LocalAIError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// Selected and offered are separate answers: at 6,999,999,999 bytes E2B is still the selected id,
// though package() returns nothing. An empty `written` requires the settings key to be absent.
TEST(ModelManagerSelectionTest, TheSummaryPackageFollowsTheMachinesMemory) {
    struct Case {
        const char* name;
        std::uint64_t memory;
        std::optional<std::string> stored;
        std::string selected;
        bool offered;
        // What the settings hold afterwards: a default chosen by memory is not written.
        std::optional<std::string> written;
    };
    const std::string e2b(ids::gemmaE2B), e4b(ids::gemmaE4B);
    // The cases sit on both sides of two limits. 15 GiB stays 15 and gets E2B, while 15.5 GiB
    // counts as 16 and gets E4B; 7,000,000,000 bytes, about 6.5 GiB, is just enough to be offered
    // a package. In the cases with a stored id, an unusable one is replaced in the settings, while
    // a usable one wins over the E4B that 16 GiB would give.
    const std::vector<Case> cases = {
        // The system reports less than is installed: what a machine of
        // 16 GiB reports is rounded up to them.
        {"16 GiB reported choose the larger package", sixteenGiB, {}, e4b, true, {}},
        {"15.5 GiB reported are 16 GiB installed", fifteenGiB + gibibyte / 2, {}, e4b, true, {}},
        {"31.3 GiB reported choose the larger package", std::uint64_t(31.3 * double(gibibyte)), {}, e4b, true, {}},
        {"15 GiB reported are 15 GiB installed", fifteenGiB, {}, e2b, true, {}},
        {"7,000,000,000 bytes are offered a package", 7'000'000'000, {}, e2b, true, {}},
        {"6,999,999,999 bytes are offered none", 6'999'999'999, {}, e2b, false, {}},
        {"a stored speech package gives way to the default", sixteenGiB, std::string(ids::parakeetUltra), e4b, true, e4b},
        {"a stored unknown id gives way to the default", fifteenGiB, "gemma-9", e2b, true, e2b},
        {"a stored choice stands", sixteenGiB, e2b, e2b, true, e2b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelManagerHarness harness;
        harness.physicalMemory = c.memory;
        if (c.stored) harness.defaults.set(selectedSummaryModelKey, Json(*c.stored));
        ModelManager& manager = harness.start();
        EXPECT_EQ(*manager.selectedSummaryID(), c.selected);
        const auto summary = manager.package(ModelPurpose::summary);
        EXPECT_EQ(summary.has_value(), c.offered);
        if (summary) {
            EXPECT_EQ(summary->id, c.selected);
        }
        EXPECT_EQ(harness.defaults.stringValue(selectedSummaryModelKey), c.written);
    }
}

TEST(ModelManagerSelectionTest, TheSpeechSelectionComesFromTheInstalledPackages) {
    struct Case {
        const char* name;
        bool ultraInstalled;
        bool legacyInstalled;
        bool legacyDamaged;
        std::string_view selected;
        bool legacyFolderStays;
    };
    const std::vector<Case> cases = {
        {"only the legacy package, which stays in use", false, true, false, ids::parakeetV3, true},
        {"both, and the legacy one goes", true, true, false, ids::parakeetUltra, false},
        {"a damaged legacy package goes", false, true, true, ids::parakeetUltra, false},
        {"neither", false, false, false, ids::parakeetUltra, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelManagerHarness harness;
        if (c.ultraInstalled) harness.fixtures.install(ids::parakeetUltra, harness.modelsRoot());
        if (c.legacyInstalled) harness.fixtures.install(ids::parakeetV3, harness.modelsRoot());
        const auto legacyFolder = harness.modelsRoot() / std::string(ids::parakeetV3);
        // The receipt written by install() still lists this file, so the folder no longer matches
        // it. Ultra is absent too, which shows that a damaged legacy package is not kept as a
        // fallback.
        if (c.legacyDamaged) fs::remove(legacyFolder / "parakeet_vocab.json");
        ModelManager& manager = harness.start();
        EXPECT_EQ(*manager.selectedSpeechID(), c.selected);
        EXPECT_EQ(manager.package(ModelPurpose::speech)->id, c.selected);
        EXPECT_EQ(harness.defaults.stringValue(selectedSpeechModelKey), std::string(c.selected));
        EXPECT_EQ(fs::exists(legacyFolder), c.legacyFolderStays);
    }
}

// The two runs differ in whether the legacy package is leased while ultra is prepared. Without a
// lease its folder is gone once ultra has settled; with one, the removal waits until the lease is
// returned, although the selection has already moved on.
TEST(ModelManagerSelectionTest, TheLegacyPackageGoesOnceUltraIsReadyAndNobodyUsesIt) {
    for (const bool leased : {false, true}) {
        SCOPED_TRACE(leased ? "leased while ultra is prepared" : "not leased");
        ModelManagerHarness harness;
        harness.fixtures.install(ids::parakeetV3, harness.modelsRoot());
        ModelManager& manager = harness.start();
        const ModelPackage& legacy = harness.package(ids::parakeetV3);
        const auto legacyFolder = harness.modelsRoot() / legacy.id;
        if (leased) {
            EXPECT_EQ(manager.acquire(legacy), legacyFolder);
        }

        manager.prepare(harness.package(ids::parakeetUltra));
        ASSERT_TRUE(harness.runUntilSettled(ids::parakeetUltra));
        EXPECT_EQ(manager.state(ids::parakeetUltra), ModelReadiness::ready());
        EXPECT_EQ(*manager.selectedSpeechID(), ids::parakeetUltra);
        EXPECT_EQ(fs::exists(legacyFolder), leased);

        if (leased) {
            // The main queue is not pumped before the next check, so release() itself has to
            // remove the folder before it returns.
            manager.release(legacy);
            EXPECT_FALSE(fs::exists(legacyFolder));
        }
        EXPECT_EQ(manager.state(legacy), ModelReadiness::missing());
    }
}

// Lays out what earlier runs could leave behind: a complete E4B, an outdated plan for E2B and a
// current plan for ultra. Nothing here calls prepare(), so the job for ultra can only come from
// the manager's creation.
TEST(ModelManagerCreationTest, CreationKeepsOnlyPackagesAndCurrentPlansAndResumesThem) {
    ModelManagerHarness harness;
    const auto root = harness.modelsRoot();
    const auto staging = harness.stagingRoot();
    harness.fixtures.install(ids::gemmaE4B, root);
    Files::createFolder(root / "stray-folder");
    Files::writeAtomically(root / "stray-folder" / "file", "x");
    Files::writeAtomically(root / "stray.txt", "x");
    Files::createFolder(staging);
    Files::writeAtomically(staging / "stray.bin", "x");
    // A plan of an earlier revision, with what it staged.
    writeFingerprintedFiles(harness.planFile(ids::gemmaE2B),
                            {std::string(ids::gemmaE2B) + ":0000000000000000000000000000000000000000",
                             harness.fixtures.planFiles(ids::gemmaE2B)});
    Files::createFolder(harness.stagingFolder(ids::gemmaE2B));
    Files::writeAtomically(harness.stagingFolder(ids::gemmaE2B) / "config.json", "{}");
    // The current plan of ultra, one of its files already staged.
    const auto ultra = harness.fixtures.package(ids::parakeetUltra);
    writeFingerprintedFiles(harness.planFile(ids::parakeetUltra),
                            {ultra.definition.fingerprint(), harness.fixtures.planFiles(ids::parakeetUltra)});
    Files::createFolder(harness.stagingFolder(ids::parakeetUltra) / "Encoder.mlmodelc");
    Files::writeAtomically(harness.stagingFolder(ids::parakeetUltra) / "Encoder.mlmodelc" / "coremldata.bin",
                           ultra.files.at("Encoder.mlmodelc/coremldata.bin"));

    ModelManager& manager = harness.start();

    EXPECT_FALSE(fs::exists(root / "stray-folder"));
    EXPECT_FALSE(fs::exists(root / "stray.txt"));
    EXPECT_FALSE(fs::exists(staging / "stray.bin"));
    EXPECT_FALSE(fs::exists(harness.planFile(ids::gemmaE2B)));
    EXPECT_FALSE(fs::exists(harness.stagingFolder(ids::gemmaE2B)));
    EXPECT_TRUE(Files::isExcludedFromBackup(root));
    EXPECT_EQ(manager.state(ids::gemmaE4B), ModelReadiness::ready());
    EXPECT_EQ(manager.state(ids::gemmaE2B), ModelReadiness::missing());
    EXPECT_FALSE(manager.hasJob(ids::gemmaE2B));
    // An ASSERT, because without a job runUntilSettled() would return at once and the checks after
    // it would say nothing about resuming.
    ASSERT_TRUE(manager.hasJob(ids::parakeetUltra));

    ASSERT_TRUE(harness.runUntilSettled(ids::parakeetUltra));
    EXPECT_EQ(manager.state(ids::parakeetUltra), ModelReadiness::ready());
    EXPECT_TRUE(harness.server.requests(harness.url(ids::parakeetUltra, "Encoder.mlmodelc/coremldata.bin")).empty());
    EXPECT_EQ(harness.server.requests(harness.url(ids::parakeetUltra, "Encoder.mlmodelc/weights/weight.bin")).size(),
              1u);
}

// A quit in the middle of a file keeps what arrived of it: the next launch
// asks only for the rest, and the package installs whole.
TEST(ModelManagerCreationTest, ALaunchGoesOnWithTheFileInFlightWhenTheLastRunStopped) {
    ModelManagerHarness harness;
    ModelManager& manager = harness.start();
    const ModelPackage& ultra = harness.package(ids::parakeetUltra);
    const std::string weightFile = "Encoder.mlmodelc/weights/weight.bin";
    const auto weights = harness.url(ultra.id, weightFile);
    const auto size = static_cast<std::int64_t>(harness.fixtures.package(ultra.id).files.at(weightFile).size());
    // Multiplying first keeps the integer result: 300,000 * 6 / 10 is 180,000, while 6 / 10 on its
    // own would be 0.
    const std::int64_t stopped = size * 6 / 10;
    harness.server.hold(weights, stopped);
    manager.prepare(ultra);
    const auto partial = harness.stagingFolder(ultra.id) / (weightFile + ".partial");
    // A single drain instead of runUntilSettled(): with the weights held the job cannot end, and
    // waiting for it would use up the timeout.
    harness.main.drain();
    ASSERT_TRUE(testing::waitForFileSize(partial, stopped));

    ModelManager& relaunched = harness.restart();
    // Released only after the restart. Earlier, the first run could fetch the rest and leave
    // nothing to resume.
    harness.server.release();
    ASSERT_TRUE(relaunched.hasJob(ultra.id));
    ASSERT_TRUE(harness.runUntilSettled(ultra.id));
    EXPECT_EQ(relaunched.state(ultra), ModelReadiness::ready());
    const auto requests = harness.server.requests(weights);
    ASSERT_EQ(requests.size(), 2u);
    // The second request starts at the first byte not yet on disk, bytes=180000-. The two
    // responses then send 180,000 + 120,000 bytes, exactly the file's size, so no part went out
    // twice.
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(stopped) + "-");
    EXPECT_EQ(harness.server.bytesSent(weights), size);
    EXPECT_EQ(Files::read(harness.modelsRoot() / ultra.id / weightFile),
              harness.fixtures.package(ultra.id).files.at(weightFile));
    // The staging root lies inside the models root, so this search covers the staged files as well
    // as the installed ones.
    EXPECT_TRUE(testing::partialFilesIn(harness.modelsRoot()).empty());
}

TEST(ModelManagerLeaseTest, LeasesPairUpAndKeepAPackageFromDeletion) {
    ModelManagerHarness harness;
    harness.fixtures.install(ids::gemmaE2B, harness.modelsRoot());
    ModelManager& manager = harness.start();
    const ModelPackage& package = harness.package(ids::gemmaE2B);
    const auto folder = harness.modelsRoot() / package.id;

    // A release without a lease must leave the count at 0. Were it to fall to -1, the two leases
    // below would add up to 1 and one release too few would free the package.
    manager.release(package);
    EXPECT_EQ(manager.leaseCount(package.id), 0);
    EXPECT_EQ(manager.acquire(package), folder);
    EXPECT_EQ(manager.acquire(package), folder);
    EXPECT_EQ(manager.leaseCount(package.id), 2);

    // A try block lets the test check both the kind and the text of the error, which says that the
    // model is working and processing must be stopped first.
    try {
        manager.deletePackage(package);
        ADD_FAILURE() << "a leased package was deleted";
    } catch (const LocalAIError& error) {
        EXPECT_EQ(error.kind(), LocalAIError::Case::modelInUse);
        EXPECT_EQ(error.description(), "Модель зараз працює. Спершу зупиніть обробку.");
    }
    EXPECT_TRUE(fs::exists(folder));
    EXPECT_EQ(manager.state(package), ModelReadiness::ready());

    // Three releases for two leases: the count goes from 2 to 1 to 0, and the third leaves it
    // there.
    for (int i = 0; i < 3; ++i) manager.release(package);
    EXPECT_EQ(manager.leaseCount(package.id), 0);
    manager.deletePackage(package);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(manager.state(package), ModelReadiness::missing());
}

// Each case makes the package unusable in another way before a lease is asked for. Refusal is only
// part of the check: the attempt must also turn the state to missing, even from failed, and leave
// no lease counted.
TEST(ModelManagerLeaseTest, ALeaseOnAPackageThatIsNotSoundMarksItMissing) {
    const auto packageFile = [](ModelManagerHarness& harness, const char* file) {
        return harness.modelsRoot() / std::string(ids::gemmaE2B) / file;
    };
    struct Case {
        const char* name;
        bool installed;
        std::function<void(ModelManagerHarness&)> afterLaunch;
    };
    // The rewritten config.json shrinks from 40 bytes to 2 under the same name, so a check that
    // the files merely exist would not notice it.
    const std::vector<Case> cases = {
        {"never installed", false, [](ModelManagerHarness&) {}},
        {"a file removed after launch", true,
         [&](ModelManagerHarness& harness) { fs::remove(packageFile(harness, "model.safetensors")); }},
        {"a file rewritten to another size", true,
         [&](ModelManagerHarness& harness) { Files::writeAtomically(packageFile(harness, "config.json"), "{}"); }},
        {"its preparation failed", false,
         [](ModelManagerHarness& harness) {
             harness.server.respond(harness.url(ids::gemmaE2B, "config.json"), 404);
             harness.manager->prepare(harness.package(ids::gemmaE2B));
             ASSERT_TRUE(harness.runUntilSettled(ids::gemmaE2B));
             ASSERT_TRUE(harness.manager->state(ids::gemmaE2B).is(ModelReadiness::Case::failed));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelManagerHarness harness;
        if (c.installed) harness.fixtures.install(ids::gemmaE2B, harness.modelsRoot());
        ModelManager& manager = harness.start();
        c.afterLaunch(harness);
        EXPECT_EQ(leaseFailure(manager, harness.package(ids::gemmaE2B)), LocalAIError::Case::notPrepared);
        EXPECT_EQ(manager.state(ids::gemmaE2B), ModelReadiness::missing());
        EXPECT_EQ(manager.leaseCount(ids::gemmaE2B), 0);
    }
}

TEST(ModelManagerLeaseTest, ALeaseAskedDuringAPreparationLeavesItsStateAlone) {
    ModelManagerHarness harness;
    ModelManager& manager = harness.start();
    const auto weights = harness.url(ids::parakeetUltra, "Encoder.mlmodelc/weights/weight.bin");
    harness.server.hold(weights, 1000);
    const ModelPackage& ultra = harness.package(ids::parakeetUltra);
    manager.prepare(ultra);
    harness.main.drain();
    ASSERT_TRUE(harness.server.waitForRequests(weights, 1));
    // Kept to compare with after the refused lease; the queue is not pumped in between. A package
    // with a running job must not be marked missing like the ones in the test above, or its
    // download would vanish from the reported state.
    const ModelReadiness during = manager.state(ultra);
    ASSERT_TRUE(during.is(ModelReadiness::Case::downloading));

    EXPECT_EQ(leaseFailure(manager, ultra), LocalAIError::Case::notPrepared);
    EXPECT_EQ(manager.state(ultra), during);

    harness.server.release();
    ASSERT_TRUE(harness.runUntilSettled(ultra.id));
    EXPECT_EQ(manager.state(ultra), ModelReadiness::ready());
}

// The weights are the sizes the definitions declare, not the few hundred kilobytes the fixtures
// serve, so progress starts at 632 / 4,222, about 0.15.
TEST(ModelManagerProgressTest, TheSelectedProgressWeighsThePackagesBySize) {
    ModelManagerHarness harness;
    // Below 16 GiB the default summary package is E2B. With E4B selected the byte total and the
    // expected shares would be different.
    harness.physicalMemory = fifteenGiB;
    harness.fixtures.install(ids::parakeetUltra, harness.modelsRoot());
    ModelManager& manager = harness.start();
    const double speech = 632'000'000, summary = 3'590'000'000;
    EXPECT_EQ(manager.selectedBytes(), 632'000'000 + 3'590'000'000);

    // What the progress must be for each state the summary package passes through.
    std::vector<ModelReadiness::Case> seen;
    // Compares the progress at each state change. With the download half done it must be (632 +
    // 1,795) / 4,222, about 0.575; while preparing it is about 0.9915. A state with no fraction
    // that is neither preparing nor ready adds nothing to the speech share. The connection is
    // declared after `seen`, which its callback fills, so it is destroyed first.
    auto connection = manager.states().observe([&](const ModelManager::States&) {
        const ModelReadiness state = manager.state(ids::gemmaE2B);
        double expected = speech;
        if (const auto fraction = state.fraction()) expected += *fraction * summary;
        if (state.is(ModelReadiness::Case::preparing)) expected += 0.99 * summary;
        if (state.is(ModelReadiness::Case::ready)) expected += summary;
        EXPECT_DOUBLE_EQ(manager.selectedProgress(), expected / (speech + summary));
        seen.push_back(state.kind());
    });
    EXPECT_DOUBLE_EQ(manager.selectedProgress(), speech / (speech + summary));
    manager.prepare(harness.package(ids::gemmaE2B));
    ASSERT_TRUE(harness.runUntilSettled(ids::gemmaE2B));
    EXPECT_DOUBLE_EQ(manager.selectedProgress(), 1.0);
    // The search for preparing begins at the first downloading state, so a preparing state seen
    // before the download would not satisfy it.
    const auto downloading = std::find(seen.begin(), seen.end(), ModelReadiness::Case::downloading);
    ASSERT_NE(downloading, seen.end());
    // The check after the download counts as nearly done.
    EXPECT_NE(std::find(downloading, seen.end(), ModelReadiness::Case::preparing), seen.end());
    EXPECT_EQ(seen.back(), ModelReadiness::Case::ready);
}

}  // namespace
}  // namespace tovira
