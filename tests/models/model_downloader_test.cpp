/*
 * Runs the downloader against a local test server and checks how each call ends, what was asked of
 * the server and what is left in staging. A test stores a plan on disk, starts a call whose
 * completion fills an Outcome, and runs the harness until that has arrived. To act in the middle
 * of a transfer, a test holds the server after some bytes, waits for the request, makes its change
 * and releases the server. The last test replaces the transport with a stub and needs no server.
 */
#include "models/model_downloader.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "models/local_ai_error.h"
#include "models/model_folders.h"
#include "models/model_test_fixtures.h"
#include "platform/url_error.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
namespace ids = modelPackageIDs;
using testing::ModelManagerHarness;

// Relative to the package's staging folder, and also the key of the file's content in the
// fixtures. At 300,000 bytes it is long enough to be held or cut off partway.
const std::string weightFile = "Encoder.mlmodelc/weights/weight.bin";

// One download call's outcome, once it came.
struct Outcome {
    // Kept apart from the error because a null error means success; without it a waiting call
    // would look like a finished one.
    bool arrived = false;
    std::exception_ptr error;

    // The callback keeps a pointer to this Outcome, so the Outcome must stay where it is until its
    // call has ended. A second end fails the test instead of quietly replacing the first result.
    ModelDownloader::Completion completion() {
        return [this](std::exception_ptr result) {
            EXPECT_FALSE(arrived) << "a call ended twice";
            arrived = true;
            error = std::move(result);
        };
    }
    // "success", "cancelled", or the error's text.
    std::string text() const {
        if (!arrived) return "(waiting)";
        if (!error) return "success";
        try {
            // Rethrowing is how the type behind an exception_ptr is found. The cancellation
            // handler stands first so that the general one cannot take its place.
            std::rethrow_exception(error);
        } catch (const CancellationError&) {
            return "cancelled";
        } catch (const std::exception& failure) {
            return failure.what();
        }
    }
};

// gtest builds a new fixture for each test, so server counts and staging start afresh between
// tests but carry over between the cases of one test. The members are public because the
// cancellation cases reach the harness through a reference to this base class, which protected
// access would not allow.
class ModelDownloaderTest : public ::testing::Test {
public:
    ModelDownloaderTest() { harness.startDownloader(); }

    // The plan is both written to disk and returned, since the downloader depends on the two: it
    // is passed the plan with the call, and a call whose plan file disappears ends with an error.
    ModelDownloadPlan storePlan(std::string_view id) {
        ModelDownloadPlan plan{{harness.fixtures.package(id).definition.fingerprint(), harness.fixtures.planFiles(id)}};
        Files::createFolder(harness.stagingRoot());
        writeFingerprintedFiles(harness.planFile(id), plan);
        return plan;
    }

    // The default token is one that no test holds, so such a call is not cancelled through it. The
    // downloader may also refuse a plan by throwing from here, before any completion; the symbolic
    // link test expects that.
    void download(std::string_view id, const ModelDownloadPlan& plan, Outcome& outcome,
                  const CancelToken& cancel = CancelToken()) {
        harness.downloader->download(std::string(id), plan, cancel, outcome.completion());
    }

    // Callers assert the result, so a call that does not end fails there and not in a later
    // comparison of its text.
    bool runUntilArrived(const Outcome& outcome) {
        return harness.runUntil([&] { return outcome.arrived; });
    }

    std::string staged(std::string_view id, const std::string& file) {
        return Files::read(harness.stagingFolder(id) / file);
    }

    ModelManagerHarness harness;
};

TEST_F(ModelDownloaderTest, APlanAlreadyStagedWholeStartsNoTransfer) {
    const auto plan = storePlan(ids::parakeetUltra);
    for (const auto& [file, content] : harness.fixtures.package(ids::parakeetUltra).files) {
        Files::createFolder((harness.stagingFolder(ids::parakeetUltra) / file).parent_path());
        Files::writeAtomically(harness.stagingFolder(ids::parakeetUltra) / file, content);
    }
    Outcome outcome;
    download(ids::parakeetUltra, plan, outcome);
    ASSERT_TRUE(runUntilArrived(outcome));
    EXPECT_EQ(outcome.text(), "success");
    // Requests for all files are counted here, so success must have been decided from the staged
    // files alone.
    EXPECT_TRUE(harness.server.requests().empty());
}

TEST_F(ModelDownloaderTest, AStagedFileOfAnotherSizeIsFetchedAgain) {
    const auto plan = storePlan(ids::parakeetUltra);
    const auto& files = harness.fixtures.package(ids::parakeetUltra).files;
    Files::createFolder((harness.stagingFolder(ids::parakeetUltra) / weightFile).parent_path());
    // One byte less than the real file, but under its final name and not as a .partial, so it is
    // replaced rather than accepted as complete.
    Files::writeAtomically(harness.stagingFolder(ids::parakeetUltra) / weightFile, files.at(weightFile).substr(1));
    Outcome outcome;
    download(ids::parakeetUltra, plan, outcome);
    ASSERT_TRUE(runUntilArrived(outcome));
    EXPECT_EQ(outcome.text(), "success");
    for (const auto& [file, content] : files) EXPECT_EQ(staged(ids::parakeetUltra, file), content) << file;
}

// What an earlier run left of a file beside its place in staging is gone on
// from: the rest is asked for from its length. One of the whole size has
// arrived; a longer one cannot be the file's.
TEST_F(ModelDownloaderTest, AFileLeftPartlyFetchedIsFetchedOnFromWhereItStopped) {
    const std::string& content = harness.fixtures.package(ids::parakeetUltra).files.at(weightFile);
    const auto size = static_cast<std::int64_t>(content.size());
    struct Case {
        const char* name;
        std::string partial;
        // The Range of the one request, none when nothing is asked for.
        std::optional<std::string> range;
        // What the server sends for the file in this case alone: 300,000 - 180,000 = 120,000 bytes
        // for the first one, and all 300,000 when the partial file is too long to be used.
        std::int64_t sent;
    };
    // An empty range stands for a request for the whole file, while nullopt means that no request
    // is made.
    const std::vector<Case> cases = {
        {"60 % there", content.substr(0, 180'000), "bytes=180000-", size - 180'000},
        {"a byte short", content.substr(0, content.size() - 1), "bytes=299999-", 1},
        {"whole", content, std::nullopt, 0},
        {"longer than the file", content + "x", "", size},
    };
    const auto weights = harness.url(ids::parakeetUltra, weightFile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = storePlan(ids::parakeetUltra);
        // The case before left the finished file here, and with it nothing would be fetched. The
        // plan just stored lies outside this folder and survives.
        fs::remove_all(harness.stagingFolder(ids::parakeetUltra));
        const auto partial = harness.stagingFolder(ids::parakeetUltra) / (weightFile + ".partial");
        Files::createFolder(partial.parent_path());
        Files::writeAtomically(partial, c.partial);
        // The progress counts it before any transfer reports.
        EXPECT_EQ(harness.downloader->downloadedBytes(std::string(ids::parakeetUltra), plan.files),
                  std::min<std::int64_t>(static_cast<std::int64_t>(c.partial.size()), size));
        // The server's counts run on through the cases, so each case looks at the difference.
        const std::size_t before = harness.server.requests(weights).size();
        const std::int64_t sentBefore = harness.server.bytesSent(weights);
        Outcome outcome;
        download(ids::parakeetUltra, plan, outcome);
        ASSERT_TRUE(runUntilArrived(outcome));
        EXPECT_EQ(outcome.text(), "success");
        EXPECT_EQ(staged(ids::parakeetUltra, weightFile), content);
        EXPECT_FALSE(fs::exists(partial));
        const auto requests = harness.server.requests(weights);
        ASSERT_EQ(requests.size(), before + (c.range ? 1 : 0));
        if (c.range) EXPECT_EQ(requests.back().range, *c.range);
        EXPECT_EQ(harness.server.bytesSent(weights) - sentBefore, c.sent);
    }
}

TEST_F(ModelDownloaderTest, ANewerCallTakesOverAndAttachesToTheRunningTransfers) {
    const auto plan = storePlan(ids::parakeetUltra);
    const auto weights = harness.url(ids::parakeetUltra, weightFile);
    harness.server.hold(weights, 1000);
    Outcome first, second;
    download(ids::parakeetUltra, plan, first);
    // Without this wait the second call could come before there is a transfer to attach to.
    ASSERT_TRUE(harness.server.waitForRequests(weights, 1));
    download(ids::parakeetUltra, plan, second);
    // The server is still holding the file, so the first call must end because of the takeover and
    // not because its bytes came.
    ASSERT_TRUE(runUntilArrived(first));
    EXPECT_EQ(first.text(), "cancelled");
    EXPECT_FALSE(second.arrived);

    harness.server.release();
    ASSERT_TRUE(runUntilArrived(second));
    EXPECT_EQ(second.text(), "success");
    // Two calls but one request: the second took on the running transfer instead of starting it
    // anew.
    EXPECT_EQ(harness.server.requests(weights).size(), 1u);
    EXPECT_EQ(staged(ids::parakeetUltra, weightFile), harness.fixtures.package(ids::parakeetUltra).files.at(weightFile));
}

TEST_F(ModelDownloaderTest, ACancelledDownloadEndsItsCallAndItsTransfers) {
    struct Case {
        const char* name;
        // Given both the fixture and the token, so that each case can cancel in its own way.
        std::function<void(ModelDownloaderTest&, const CancelToken&)> cancel;
    };
    const std::vector<Case> cases = {
        {"by the package", [](ModelDownloaderTest& test, const CancelToken&) {
             test.harness.downloader->cancel(std::string(ids::parakeetUltra));
         }},
        {"by the calling task", [](ModelDownloaderTest&, const CancelToken& token) { token.cancel(); }},
    };
    const auto weights = harness.url(ids::parakeetUltra, weightFile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = storePlan(ids::parakeetUltra);
        // Small files may have finished in the case before; clearing them lets both cases start
        // from the same state.
        fs::remove_all(harness.stagingFolder(ids::parakeetUltra));
        const std::size_t before = harness.server.requests(weights).size();
        harness.server.hold(weights, 1000);
        Outcome outcome;
        CancelToken token;
        download(ids::parakeetUltra, plan, outcome, token);
        // The request of the case before is still counted, hence one more than before.
        ASSERT_TRUE(harness.server.waitForRequests(weights, before + 1));
        c.cancel(*this, token);
        ASSERT_TRUE(runUntilArrived(outcome));
        EXPECT_EQ(outcome.text(), "cancelled");
        // The call may end ahead of its transfers, so tasks and partial files are looked at once
        // those have settled.
        harness.settleTransfers();
        EXPECT_TRUE(harness.transport->tasks().empty());
        // A cancelled download leaves nothing to go on from, unlike a stopped program, whose
        // partial files are kept for the next run.
        EXPECT_TRUE(testing::partialFilesIn(harness.stagingRoot()).empty());
        EXPECT_FALSE(fs::exists(harness.stagingFolder(ids::parakeetUltra) / weightFile));
        harness.server.release();
        // The cancelled transfers' own ends change nothing.
        harness.main.drain();
    }
}

TEST_F(ModelDownloaderTest, ACallWhosePlanGoesAwayEndsWithAnError) {
    const auto plan = storePlan(ids::parakeetUltra);
    const auto weights = harness.url(ids::parakeetUltra, weightFile);
    harness.server.hold(weights, 1000);
    Outcome outcome;
    download(ids::parakeetUltra, plan, outcome);
    ASSERT_TRUE(harness.server.waitForRequests(weights, 1));
    // Done while the weights are held, so at least that file finishes after the plan is gone and
    // the call cannot have succeeded earlier.
    fs::remove(harness.planFile(ids::parakeetUltra));
    harness.server.release();
    ASSERT_TRUE(runUntilArrived(outcome));
    EXPECT_EQ(outcome.text(), LocalAIError::invalidArtifact("manifest").description());
}

TEST_F(ModelDownloaderTest, NoFileIsWrittenThroughASymbolicLinkInStaging) {
    const auto outside = harness.home.path() / "outside";
    Files::createFolder(outside);
    const auto link = harness.stagingFolder(ids::parakeetUltra) / "Encoder.mlmodelc";
    const auto plan = storePlan(ids::parakeetUltra);

    // Put there before the call: refused at once.
    Files::createFolder(harness.stagingFolder(ids::parakeetUltra));
    fs::create_directory_symlink(outside, link);
    Outcome refused;
    try {
        // The refusal is thrown by the call itself, so there is no completion to run for.
        download(ids::parakeetUltra, plan, refused);
        ADD_FAILURE() << "a plan leading through a symbolic link was accepted";
    } catch (const LocalAIError& error) {
        EXPECT_EQ(error.detail(), "Encoder.mlmodelc/coremldata.bin");
    }
    // Removes the link and not the folder it points to. Left in place, it would get the next call
    // refused at once as well.
    fs::remove(link);

    // Put there while the files are on their way, in place of the folder
    // their bytes arrive in: the finished file is refused.
    const auto coreData = harness.url(ids::parakeetUltra, "Encoder.mlmodelc/coremldata.bin");
    // Both files belong in the folder about to be swapped; holding them keeps them unfinished
    // until the link is there.
    harness.server.hold(coreData, 100);
    harness.server.hold(harness.url(ids::parakeetUltra, weightFile), 1000);
    Outcome outcome;
    download(ids::parakeetUltra, plan, outcome);
    ASSERT_TRUE(harness.server.waitForRequests(coreData, 1));
    // By now this path is the real folder made by the download. It is moved aside, not deleted, to
    // free its name for the link.
    fs::rename(link, harness.home.path() / "stepped-aside");
    fs::create_directory_symlink(outside, link);
    harness.server.release();
    ASSERT_TRUE(runUntilArrived(outcome));
    // Either held file may be the first to be refused, so only the folder is looked for.
    EXPECT_TRUE(outcome.text().find("Encoder.mlmodelc/") != std::string::npos) << outcome.text();
    // A late write would otherwise come after the check that the outside folder is empty.
    harness.settleTransfers();
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ModelDownloaderTest, ProgressIsThrottledPerPackageAndReportedForEveryFile) {
    // The clock stands still, so after each package's first report only the
    // reports of finished files come through.
    std::map<std::string, int> reports;
    harness.downloader->setOnProgress([&](const std::string& id) { ++reports[id]; });
    Outcome ultra, legacy;
    download(ids::parakeetUltra, storePlan(ids::parakeetUltra), ultra);
    download(ids::parakeetV3, storePlan(ids::parakeetV3), legacy);
    ASSERT_TRUE(harness.runUntil([&] { return ultra.arrived && legacy.arrived; }));
    // Reports still queued when the calls ended are delivered before they are counted.
    harness.main.drain();
    EXPECT_EQ(ultra.text(), "success");
    EXPECT_EQ(legacy.text(), "success");
    const int files = static_cast<int>(harness.fixtures.package(ids::parakeetUltra).files.size());
    // One first report and one for each finished file. A throttle shared by both packages would
    // swallow the first report of whichever came second.
    EXPECT_EQ(reports[std::string(ids::parakeetUltra)], 1 + files);
    // Uses the other package's file count, so both fixture packages must have the same number of
    // files.
    EXPECT_EQ(reports[std::string(ids::parakeetV3)], 1 + files);
}

TEST_F(ModelDownloaderTest, AMeteredConnectionIsUsedOnlyWhenTheSettingAllowsIt) {
    harness.network.setExpensive(true);
    // The refused case has to come first: after a success the server would already have requests,
    // and the staged files would need no transfer.
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        // Changed while the downloader already exists, so the setting must take effect without
        // building a new one.
        harness.defaults.set(downloadOverCellularKey, Json(allowed));
        Outcome outcome;
        download(ids::parakeetUltra, storePlan(ids::parakeetUltra), outcome);
        ASSERT_TRUE(runUntilArrived(outcome));
        EXPECT_EQ(outcome.text(), allowed ? "success" : URLError(URLError::Code::dataNotAllowed).description());
        EXPECT_EQ(harness.server.requests().empty(), !allowed);
    }
}

// Carries out the work it is given only as it ends, as a transport's thread
// does with the work in hand when its owner goes.
class WorkOnTheWayOutTransport final : public DownloaderTransport {
public:
    explicit WorkOnTheWayOutTransport(int& askedForTasks) : askedForTasks_(askedForTasks) {}
    // The destructor's body runs before the members go, so the work can still call this transport.
    // An item must not call perform, which would grow the vector being walked.
    ~WorkOnTheWayOutTransport() override {
        for (auto& item : work_) item();
    }

    void setDelegate(DownloaderTransportDelegate&) override {}
    std::uint64_t startTask(DownloadRequest, std::string) override { return 0; }
    std::uint64_t resumeTask(DownloadResumeData, std::string) override { return 0; }
    void cancelTask(std::uint64_t) override {}
    // Counting through the reference is the one trace that work leaves here, and it can be read
    // after the transport is gone.
    std::vector<DownloadTaskInfo> tasks() const override {
        ++askedForTasks_;
        return {};
    }
    void perform(std::function<void()> work) override { work_.push_back(std::move(work)); }

private:
    int& askedForTasks_;
    std::vector<std::function<void()>> work_;
};

TEST(ModelDownloaderEndTest, ACancellationStillUnderWayWhenTheDownloaderGoesReachesItsTransport) {
    testing::TempDir staging;
    ManualClock clock;
    ManualMainQueue main{clock};
    Defaults defaults;
    int askedForTasks = 0;
    {
        // The downloader owns the transport, so leaving this block destroys both, while the
        // counter outside lives on.
        ModelDownloader downloader(std::make_unique<WorkOnTheWayOutTransport>(askedForTasks), main, defaults,
                                   staging.path());
        // The stub merely stores the work, so the cancellation is still pending when the block
        // ends.
        downloader.cancel(std::string(ids::parakeetUltra));
    }
    // Exactly one: the pending cancellation ran during destruction and still reached its
    // transport.
    EXPECT_EQ(askedForTasks, 1);
}

}  // namespace
}  // namespace tovira
