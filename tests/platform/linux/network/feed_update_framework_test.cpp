/*
 * Runs the feed updater end to end against a test HTTP server, a clock moved by hand and a main
 * queue run by hand. The fixture serves a feed with its detached signature, builds a framework
 * around the matching public key and collects what comes back: updates shown, words told to the
 * user and calls to the delegate. A test puts up a feed, starts the framework, causes a check
 * through the controller or by moving the clock, and then settles, because the answer has to run
 * from the main queue before anything can be expected of it.
 */
#include "platform/linux/network/feed_update_framework.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "support/http_test_server.h"

namespace tovira {
namespace {

using testing::HttpTestServer;

// libsodium counts the terminating NUL in the encoded length, so the string is made one longer
// than the text and cut afterwards. A 32-byte public key gives a length of 45 and leaves 44
// characters.
std::string base64(const unsigned char* bytes, std::size_t length) {
    std::string text(sodium_base64_encoded_len(length, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();  // the terminating NUL
    return text;
}

struct KeyPair {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    KeyPair() {
        // sodium_init answers 0 the first time, 1 when the library is already set up and -1 on
        // failure; later pairs in the same process get the 1.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(publicKey, secretKey);
    }
    std::string publicText() const { return base64(publicKey, sizeof publicKey); }
    // Signs the exact bytes of the message, so a feed and its signature have to be made from the
    // same string. The 64 signature bytes become 88 characters, and the newline after them means
    // the updater has to cope with one at the end.
    std::string sign(const std::string& message) const {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), secretKey);
        return base64(signature, sizeof signature) + "\n";
    }
};

// The user driver's delegate as the updater answers it: every call recorded,
// scheduled updates shown unless a recording runs.
class RecordingDelegate final : public UpdateUserDriverDelegate {
public:
    bool supportsGentleScheduledUpdateReminders() const override { return true; }
    bool standardUserDriverShouldHandleShowingScheduledUpdate(const AvailableUpdate& update, bool) override {
        calls.push_back("should show " + update.displayVersion);
        return !recording;
    }
    void standardUserDriverWillHandleShowingUpdate(bool handle, const AvailableUpdate& update) override {
        calls.push_back((handle ? "will show " : "will not show ") + update.displayVersion);
    }
    void standardUserDriverDidReceiveUserAttention(const AvailableUpdate& update) override {
        calls.push_back("attention " + update.displayVersion);
    }
    void standardUserDriverWillFinishUpdateSession() override { calls.push_back("finish"); }

    bool recording = false;
    std::vector<std::string> calls;
};

const std::string newer = R"({"version":"0.2.0","releasePage":"https://tovira.example/releases/0.2.0"})";

class FeedUpdateFrameworkTest : public ::testing::Test {
protected:
    // A signer other than the fixture's key gives a well-formed signature that fails against the
    // public key the framework was built with.
    void publish(const std::string& feed, const KeyPair& signer) {
        server.serve("/feed.json", feed);
        server.serve("/feed.json.sig", signer.sign(feed));
    }

    void start() {
        framework = std::make_unique<FeedUpdateFramework>(
            FeedUpdateFramework::Settings{.feedUrl = server.url("/feed.json"),
                                          .publicKey = key.publicText(),
                                          .currentVersion = "0.1.0",
                                          .checkInterval = 3600,
                                          .firstCheckDelay = 60},
            main, Logger(log, "updates"));
        controller = framework->start(
            delegate, UpdateAlerts{.update =
                                       [this](const AvailableUpdate& update) {
                                           shown.push_back(update.displayVersion + " " + update.releasePageUrl);
                                       },
                                   .upToDate = [this](const std::string& version) { told.push_back("up to date " + version); },
                                   .failed = [this] { told.push_back("failed"); }});
    }

    // Waits (really) for a check's answer to reach the main queue, and runs it.
    void settle() { ASSERT_TRUE(main.waitForPosted(30)) << "the check never reported back"; }

    // Destruction runs from the bottom up, so the controller and then the framework go before the
    // vectors, delegate, queue and clock they were given. A new member that the callbacks use
    // belongs above these two.
    HttpTestServer server;
    KeyPair key;
    ManualClock clock;
    ManualMainQueue main{clock};
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    RecordingDelegate delegate;
    std::vector<std::string> shown;
    // What the user was told of a check that found no update.
    std::vector<std::string> told;
    std::unique_ptr<FeedUpdateFramework> framework;
    std::unique_ptr<UpdaterController> controller;
};

TEST_F(FeedUpdateFrameworkTest, ACheckByTheUserShowsANewerVersionAtOnce) {
    publish(newer, key);
    start();
    controller->checkForUpdates();
    settle();
    EXPECT_EQ(shown, std::vector<std::string>{"0.2.0 https://tovira.example/releases/0.2.0"});
    // There is no "should show" entry, because the delegate is not asked for leave when the user
    // started the check.
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"will show 0.2.0", "attention 0.2.0", "finish"}));
}

// A check the user started says what came of it; a scheduled one that finds
// nothing keeps quiet. Either way the cause is in the log.
TEST_F(FeedUpdateFrameworkTest, WhatIsNotANewerSignedFeedIsToldOnlyToTheUserWhoAskedAndIsLogged) {
    const KeyPair stranger;
    const std::string failed = "failed", upToDate = "up to date 0.1.0";
    // Each row is a feed that must not be shown, with the log line and the word to the user it
    // causes. Versions are not compared as text: 0.1 against the running 0.1.0 counts as the same,
    // the missing part being zero, and ends in "up to date", not "failed".
    const struct {
        const char* name;
        std::string feed;
        bool signedByStranger;
        int status;  // 0: served
        LogLevel level;
        std::string logged;
        std::string told;
    } cases[] = {
        {"signed by another key", newer, true, 0, LogLevel::error, "signature does not match", failed},
        {"not JSON", "{\"version\":", false, 0, LogLevel::error, "does not read", failed},
        {"no release page", R"({"version":"0.2.0"})", false, 0, LogLevel::error, "releasePage", failed},
        {"a version that is no number", R"({"version":"0.2-beta","releasePage":"https://x.example/"})", false, 0,
         LogLevel::error, "not dotted numbers", failed},
        {"a release page over http", R"({"version":"0.2.0","releasePage":"http://x.example/"})", false, 0,
         LogLevel::error, "not an https address", failed},
        {"the same version", R"({"version":"0.1","releasePage":"https://x.example/"})", false, 0, LogLevel::info,
         "offers 0.1, this is 0.1.0", upToDate},
        {"an older version", R"({"version":"0.0.9","releasePage":"https://x.example/"})", false, 0, LogLevel::info,
         "offers 0.0.9", upToDate},
        {"an HTTP error", newer, false, 503, LogLevel::error, "answered HTTP 503", failed},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        publish(testCase.feed, testCase.signedByStranger ? stranger : key);
        // Set after publish, so that the status replaces the good feed just served. The row that
        // uses it comes last, so no later case meets a path that answers 503.
        if (testCase.status != 0) server.respond("/feed.json", testCase.status);
        log->clear();
        told.clear();
        start();
        controller->checkForUpdates();
        settle();
        EXPECT_TRUE(shown.empty());
        EXPECT_TRUE(delegate.calls.empty());
        EXPECT_EQ(told, std::vector<std::string>{testCase.told});
        EXPECT_TRUE(log->contains(testCase.level, testCase.logged));

        log->clear();
        told.clear();
        // The clock has not moved since start, so 60 seconds bring it exactly to firstCheckDelay
        // and the scheduled check falls due. The user's own check in between does not put it off.
        main.advance(60);
        settle();
        EXPECT_TRUE(told.empty()) << "a scheduled check told the user";
        EXPECT_TRUE(log->contains(testCase.level, testCase.logged)) << "the scheduled check ran";
    }
}

TEST_F(FeedUpdateFrameworkTest, AMissingSignatureRefusesTheFeed) {
    server.serve("/feed.json", newer);
    start();
    controller->checkForUpdates();
    settle();
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(log->contains(LogLevel::error, "feed.json.sig answered HTTP 404"));
}

TEST_F(FeedUpdateFrameworkTest, ScheduledChecksRunOnTheMainQueuesClockAndHoldAnUpdateBackDuringARecording) {
    publish(newer, key);
    start();
    main.drain();
    main.advance(59);
    EXPECT_TRUE(server.requests().empty()) << "nothing is fetched before the first scheduled check";
    EXPECT_TRUE(shown.empty());

    delegate.recording = true;
    // 59 and 1 make the 60 seconds of the first check delay. The manual clock decides when a check
    // is due, while settle waits in real time for its answer.
    main.advance(1);
    settle();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"should show 0.2.0", "will not show 0.2.0"}));

    // The next scheduled check finds the same version: it is not offered again.
    delegate.calls.clear();
    main.advance(3600);
    settle();
    EXPECT_TRUE(delegate.calls.empty());
    EXPECT_EQ(server.requests("/feed.json").size(), 2u);

    // The user opens the reminder.
    controller->checkForUpdates();
    settle();
    // The recording flag is still set, yet the update is shown: holding back applies to scheduled
    // checks, not to one the user asks for.
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"will show 0.2.0", "attention 0.2.0", "finish"}));
}

TEST_F(FeedUpdateFrameworkTest, AScheduledUpdateIsShownWhenNothingRecords) {
    publish(newer, key);
    start();
    main.advance(60);
    settle();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(delegate.calls,
              (std::vector<std::string>{"should show 0.2.0", "will show 0.2.0", "attention 0.2.0", "finish"}));
}

TEST(FeedUpdateFrameworkSettingsTest, AFeedOrKeyThatDoesNotReadIsRefused) {
    ManualClock clock;
    ManualMainQueue main{clock};
    const KeyPair key;
    // Each row pairs one refused setting with a good one, first two addresses and then two keys,
    // so the exception can be put down to a single cause.
    const struct {
        std::string feedUrl;
        std::string publicKey;
    } cases[] = {
        {"http://updates.example/feed.json", key.publicText()},
        {"https://updates.example/feed.json?channel=beta", key.publicText()},
        {"https://updates.example/feed.json", "c2hvcnQ="},
        {"https://updates.example/feed.json", "not base64!"},
    };
    for (const auto& testCase : cases) {
        EXPECT_THROW(FeedUpdateFramework({.feedUrl = testCase.feedUrl,
                                          .publicKey = testCase.publicKey,
                                          .currentVersion = "0.1.0"},
                                         main, Logger(nullptr, "updates")),
                     std::invalid_argument)
            << testCase.feedUrl << " " << testCase.publicKey;
    }
    // This build names no feed, so it has no updater.
    EXPECT_EQ(makeUpdateFramework(main, Logger(nullptr, "updates")), nullptr);
}

}  // namespace
}  // namespace tovira
