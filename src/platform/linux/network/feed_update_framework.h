#pragma once

#include <memory>
#include <string>

#include "base/log.h"
#include "base/main_queue.h"
#include "platform/update_framework.h"

namespace tovira {

struct FeedConfiguration;

// The updater of a build that names an update feed: it fetches the feed over
// HTTPS, checks its detached Ed25519 signature against the build's public
// key, and reports a version newer than the running one through the user
// driver's delegate. It never installs anything: what it shows offers the
// release page. The feed's form is described in README.md beside this file.
//
// Scheduled checks run on the main queue's timers: the first a short while
// after start, then one every `checkInterval` seconds. A version found by a
// scheduled check is offered once a run (shown, or held back when the
// delegate says so); a check the user starts shows what it finds at once,
// and says so when it finds nothing newer or fails. Failures (no answer, an
// HTTP error, a bad signature, a feed that does not read) are logged; a
// scheduled check that fails or finds nothing shows nothing.
class FeedUpdateFramework final : public UpdateFramework {
public:
    struct Settings {
        // https://…; http only for 127.0.0.1, where tests serve their feed.
        // The signature is at the same address with ".sig" appended.
        std::string feedUrl;
        // The Ed25519 public key, 32 bytes in standard base64.
        std::string publicKey;
        // The running build's version, dotted numbers ("0.1.0").
        std::string currentVersion;
        double checkInterval = 86'400;
        double firstCheckDelay = 60;
    };

    // Throws std::invalid_argument naming the fault when the feed address is
    // not https (or loopback http), or the key is not a 32-byte base64 key.
    FeedUpdateFramework(Settings settings, MainQueue& main, Logger logger);
    ~FeedUpdateFramework() override;

    std::unique_ptr<UpdaterController> start(UpdateUserDriverDelegate& delegate, UpdateAlerts alerts) override;

private:
    std::shared_ptr<const FeedConfiguration> configuration_;
    MainQueue& main_;
    Logger logger_;
};

// The updater of this build: none when the build names no feed (the default;
// Linux desktops update programs through their package manager), else a
// FeedUpdateFramework over the build's feed address, key and interval. A feed
// or key that does not read is logged and gives none.
std::unique_ptr<UpdateFramework> makeUpdateFramework(MainQueue& main, Logger logger);

}  // namespace tovira
