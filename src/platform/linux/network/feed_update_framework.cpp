/*
 * Checks a signed JSON feed for a newer version, on a timer or on request, and passes the result
 * to alerts and a delegate. The constructor turns the settings into a validated, read-only
 * configuration, and start gives it to a session driven from the main queue. Each check runs on
 * the session's worker queue, which fetches the feed and its detached signature, verifies the
 * bytes and only then parses them. The outcome returns through the main queue, where the session
 * decides whom to tell. One check is in flight per session, and a user's request made meanwhile
 * shares its result.
 */
#include "platform/linux/network/feed_update_framework.h"

#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/serial_queue.h"
#include "build_settings.h"

namespace tovira {
namespace {

// Both limits bound what is held in memory before any signature has been checked. An Ed25519
// signature is 64 bytes, 88 characters in base64, so 1024 leaves ample room for line breaks.
constexpr std::size_t maximumFeedBytes = 64 * 1024;
constexpr std::size_t maximumSignatureBytes = 1024;
// Covers one whole transfer, redirects included. A check makes two transfers, so it can take about
// twice this.
constexpr long timeoutSeconds = 30;

using Version = std::vector<std::int64_t>;

// Dotted numbers, "1", "0.2" or "1.10.3"; anything else is not a version.
std::optional<Version> parseVersion(std::string_view text) {
    Version parts;
    std::size_t start = 0;
    while (true) {
        // Without another dot, find gives npos, which min turns into the end of the text, so the
        // last part takes the same path as the others. "1." leaves an empty part after its dot and
        // is refused.
        const std::size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view part = text.substr(start, dot - start);
        // Nine digits at most keep stoll within range, so it cannot throw here.
        if (part.empty() || part.size() > 9 || !std::all_of(part.begin(), part.end(), [](char c) {
                return c >= '0' && c <= '9';
            })) {
            return std::nullopt;
        }
        parts.push_back(std::stoll(std::string(part)));
        if (dot == text.size()) break;
        start = dot + 1;
    }
    return parts;
}

// "1.2" and "1.2.0" are the same version.
bool isNewer(Version candidate, Version current) {
    // Equal lengths make the vector comparison purely numeric, part by part: 1.10 against 1.9.2
    // becomes {1,10,0} against {1,9,2}, and 10 > 9 decides it.
    const std::size_t length = std::max(candidate.size(), current.size());
    candidate.resize(length, 0);
    current.resize(length, 0);
    return candidate > current;
}

// The prefix includes the colon or slash after the address, so a longer host name that begins with
// the same digits does not match. Neither does "localhost".
bool isLoopbackHttp(std::string_view url) {
    return url.starts_with("http://127.0.0.1:") || url.starts_with("http://127.0.0.1/");
}

// Accepts printable ASCII without the space. Bytes from 0x80 up fail whether char is signed (they
// are negative) or unsigned. Empty text passes, so callers check the length themselves.
bool hasOnlyURLCharacters(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// Gives exactly expectedBytes bytes or nothing. Spaces and line breaks are skipped, so a signature
// file may end in a newline, but other text after the base64 is refused. The spare bytes in the
// buffer let a slightly long input decode and then fail the length comparison.
std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text, std::size_t expectedBytes) {
    std::vector<unsigned char> bytes(expectedBytes + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), " \r\n", &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != expectedBytes) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

// What fetch shares with its curl callbacks during one blocking transfer. The flag behind
// `cancelled` belongs to the caller and must outlive the transfer.
struct Download {
    std::string body;
    std::size_t limit = 0;
    bool tooLarge = false;
    const std::atomic<bool>* cancelled = nullptr;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& download = *static_cast<Download*>(context);
    // Checked before appending, so the body never passes the limit: with 1000 of 1024 bytes held,
    // a chunk of 24 fits and one of 25 stops the transfer. Returning 0 for a chunk makes libcurl
    // fail with a write error.
    if (download.body.size() + size * count > download.limit) {
        download.tooLarge = true;
        return 0;
    }
    download.body.append(data, size * count);
    return size * count;
}

// libcurl calls this repeatedly, also while no data arrives, and a nonzero return aborts the
// transfer. That bounds how long a session being destroyed waits for its worker.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Download*>(context)->cancelled->load() ? 1 : 0;
}

// The body of a 200 answer, or throws a runtime_error saying what went wrong.
std::string fetch(const std::string& url, std::size_t limit, const std::atomic<bool>& cancelled) {
    // Each session has its own worker, so two fetches can arrive here together; one initializes
    // libcurl while the other waits.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) throw std::runtime_error("libcurl could not start a transfer");
    Download download{{}, limit, false, &cancelled};
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Plain http reaches only this machine; everything else goes over TLS, verified.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, isLoopbackHttp(url) ? "http" : "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    // Holds for a loopback feed too: its first request may be plain http, but a redirect from it
    // must lead to https.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, timeoutSeconds);
    // Keeps libcurl from using signals for timeouts, which do not suit a transfer on a worker
    // thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
    // Progress is off by default, and onProgress would then not be called.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &download);
    const CURLcode result = curl_easy_perform(handle);
    // Comes before the result check, as an overrun also shows up as a write error, whose text
    // would hide the real reason.
    if (download.tooLarge) throw std::runtime_error(url + " is larger than " + std::to_string(limit) + " bytes");
    if (result != CURLE_OK) {
        throw std::runtime_error(url + ": " + (errorText[0] != '\0' ? errorText : curl_easy_strerror(result)));
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // A completed 404 or 500 is still CURLE_OK to libcurl, so the status needs its own check.
    // After redirects it is the last answer's.
    if (status != 200) throw std::runtime_error(url + " answered HTTP " + std::to_string(status));
    return std::move(download.body);
}

}  // namespace

// What every check of one updater reads, shared with its fetches.
struct FeedConfiguration {
    // Has no query or fragment, so appending ".sig" gives the signature's address.
    std::string feedUrl;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    // The parsed form is compared; the text is what the log and the up-to-date alert show.
    Version currentVersion;
    std::string currentVersionText;
    double checkInterval = 0;
    double firstCheckDelay = 0;
};

namespace {

// What one check found: an update newer than the running build, a feed that
// offers nothing newer, or the reason it could not tell.
struct CheckOutcome {
    // Set only for a newer version. A nonempty `problem` overrides the other fields, and
    // `offeredVersion` may be filled beside it when a later step failed.
    std::optional<AvailableUpdate> update;
    std::string offeredVersion;
    std::string problem;
};

CheckOutcome checkFeed(const FeedConfiguration& configuration, const std::atomic<bool>& cancelled) {
    CheckOutcome outcome;
    try {
        // The two files are fetched one after the other. If the feed is replaced in between, they
        // do not match and this check fails; a later one starts afresh.
        const std::string feed = fetch(configuration.feedUrl, maximumFeedBytes, cancelled);
        const std::string signatureText = fetch(configuration.feedUrl + ".sig", maximumSignatureBytes, cancelled);
        const auto signature = decodeBase64(signatureText, crypto_sign_BYTES);
        if (!signature) throw std::runtime_error("the signature is not a base64 Ed25519 signature");
        // The signature covers the exact bytes received, so even a changed line break breaks it.
        // Nothing from the feed is parsed before this passes.
        if (crypto_sign_verify_detached(signature->data(), reinterpret_cast<const unsigned char*>(feed.data()),
                                        feed.size(), configuration.publicKey.data()) != 0) {
            throw std::runtime_error("the feed's signature does not match the build's key");
        }
        const Json document = parseJson(feed);
        const JsonReader reader(document);
        outcome.offeredVersion = reader.requiredString("version");
        const std::string releasePage = reader.requiredString("releasePage");
        const auto version = parseVersion(outcome.offeredVersion);
        if (!version) throw std::runtime_error("the feed's version \"" + outcome.offeredVersion + "\" is not dotted numbers");
        if (!releasePage.starts_with("https://") || releasePage.size() <= 8 || !hasOnlyURLCharacters(releasePage)) {
            throw std::runtime_error("the feed's release page \"" + releasePage + "\" is not an https address");
        }
        if (isNewer(*version, configuration.currentVersion)) {
            outcome.update = AvailableUpdate{outcome.offeredVersion, releasePage};
        }
    } catch (const JsonError& error) {
        outcome.problem = std::string("the feed does not read: ") + error.what();
    } catch (const std::exception& error) {
        outcome.problem = error.what();
    }
    return outcome;
}

// One started updater: its timers, its checks in flight, what it offered.
// Lives on the main thread; the fetch runs on its own queue and reports back
// through the main queue to a session that may be gone by then.
class UpdateSession : public std::enable_shared_from_this<UpdateSession> {
public:
    UpdateSession(std::shared_ptr<const FeedConfiguration> configuration, MainQueue& main, Logger logger,
                  UpdateUserDriverDelegate& delegate, UpdateAlerts alerts)
        : configuration_(std::move(configuration)),
          main_(main),
          logger_(std::move(logger)),
          delegate_(delegate),
          alerts_(std::move(alerts)) {}

    // Runs before the members are destroyed, so the flag is already set when `worker_` waits for
    // its running fetch.
    ~UpdateSession() { cancelled_->store(true); }

    void begin() {
        // weak_from_this works only once a shared_ptr owns the session, so this cannot be done in
        // the constructor. A strong pointer in the timers' callbacks would let the session keep
        // itself alive.
        std::weak_ptr<UpdateSession> weak = weak_from_this();
        firstCheck_ = main_.after(configuration_->firstCheckDelay, [weak] {
            const auto session = weak.lock();
            if (!session) return;
            session->check(false);
            // Created when the first check fires, so the interval counts from that check and not
            // from the start.
            session->repeatedChecks_ = session->main_.every(session->configuration_->checkInterval, [weak] {
                if (const auto again = weak.lock()) again->check(false);
            });
        });
    }

    void check(bool userInitiated) {
        // A user's request is only noted here and answered by the running check. A scheduled check
        // arriving during a user's one leaves the note set.
        if (inFlight_) {
            userWaiting_ = userWaiting_ || userInitiated;
            return;
        }
        inFlight_ = true;
        userWaiting_ = userInitiated;
        std::weak_ptr<UpdateSession> weak = weak_from_this();
        // The job holds its own references to the configuration and the flag, so it can run on
        // without the session. It does not lock `weak` on the worker: holding the last reference
        // there would destroy the session, and with it the queue, from the queue's own thread.
        worker_.async([weak, configuration = configuration_, cancelled = cancelled_, &main = main_] {
            CheckOutcome outcome = checkFeed(*configuration, *cancelled);
            main.async([weak, outcome = std::move(outcome)] {
                if (const auto session = weak.lock()) session->finish(outcome);
            });
        });
    }

private:
    void finish(const CheckOutcome& outcome) {
        // Both flags are reset before any callback runs, so an alert or the delegate can ask for a
        // new check at once.
        inFlight_ = false;
        const bool userInitiated = std::exchange(userWaiting_, false);
        if (!outcome.problem.empty()) {
            logger_.error("Update check failed: %s", outcome.problem.c_str());
            // Scheduled failures go only to the log; an alert is for a user who is waiting for an
            // answer.
            if (userInitiated && alerts_.failed) alerts_.failed();
            return;
        }
        if (!outcome.update) {
            logger_.info("No update: the feed offers %s, this is %s", outcome.offeredVersion.c_str(),
                         configuration_->currentVersionText.c_str());
            if (userInitiated && alerts_.upToDate) alerts_.upToDate(configuration_->currentVersionText);
            return;
        }
        const AvailableUpdate& update = *outcome.update;
        logger_.notice("Update %s found", update.displayVersion.c_str());
        // User checks are recorded too, so a later scheduled check does not offer the same version
        // again. The text is the key: "1.2" and "1.2.0" count as two offers.
        const bool firstOffer = offered_.insert(update.displayVersion).second;
        // Asking by hand shows the update every time, even one already offered or held back.
        if (userInitiated) {
            present(update);
        } else if (firstOffer) {
            // A scheduled check offers a version once a run: shown now, or
            // held back for the user to open when it suits them.
            if (!delegate_.supportsGentleScheduledUpdateReminders() ||
                delegate_.standardUserDriverShouldHandleShowingScheduledUpdate(update, false)) {
                present(update);
            } else {
                delegate_.standardUserDriverWillHandleShowingUpdate(false, update);
            }
        }
    }

    void present(const AvailableUpdate& update) {
        // The delegate hears of the update before the alert opens. Attention and the end of the
        // session are reported as soon as the alert callback returns, or at once when there is
        // none.
        delegate_.standardUserDriverWillHandleShowingUpdate(true, update);
        if (alerts_.update) alerts_.update(update);
        delegate_.standardUserDriverDidReceiveUserAttention(update);
        delegate_.standardUserDriverWillFinishUpdateSession();
    }

    std::shared_ptr<const FeedConfiguration> configuration_;
    // Held by reference, as is the delegate; both must outlive the session.
    MainQueue& main_;
    Logger logger_;
    UpdateUserDriverDelegate& delegate_;
    UpdateAlerts alerts_;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    TimerHandle firstCheck_;
    TimerHandle repeatedChecks_;
    bool inFlight_ = false;
    // Means something only while `inFlight_` is true.
    bool userWaiting_ = false;
    std::set<std::string> offered_;
    // Last, so that it stops (finishing the fetch it runs, cut short by
    // `cancelled_`) before the rest goes.
    SerialQueue worker_{"Tovira.Updates"};
};

// The lasting owner of the session, since timers and jobs hold weak pointers. Destroying the
// controller therefore ends the checks.
class FeedUpdaterController final : public UpdaterController {
public:
    explicit FeedUpdaterController(std::shared_ptr<UpdateSession> session) : session_(std::move(session)) {}
    void checkForUpdates() override { session_->check(true); }

private:
    std::shared_ptr<UpdateSession> session_;
};

}  // namespace

FeedUpdateFramework::FeedUpdateFramework(Settings settings, MainQueue& main, Logger logger)
    : main_(main), logger_(std::move(logger)) {
    // Must come before other libsodium calls. It returns 1 when the library is already
    // initialized, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
    const std::string_view url = settings.feedUrl;
    // A query is refused because ".sig" is appended to the whole address: "feed?a=1" would become
    // "feed?a=1.sig", which still names the feed.
    if ((!url.starts_with("https://") && !isLoopbackHttp(url)) || url.size() <= 8 || !hasOnlyURLCharacters(url) ||
        url.find_first_of("?#") != std::string_view::npos) {
        throw std::invalid_argument("the update feed \"" + settings.feedUrl +
                                    "\" is not an https address without a query");
    }
    const auto key = decodeBase64(settings.publicKey, crypto_sign_PUBLICKEYBYTES);
    if (!key) throw std::invalid_argument("the update key is not a base64 Ed25519 public key");
    const auto current = parseVersion(settings.currentVersion);
    if (!current) throw std::invalid_argument("the build's version \"" + settings.currentVersion + "\" is not dotted numbers");
    // Written as negations so that NaN, for which every comparison is false, is refused too. A
    // delay of zero is allowed.
    if (!(settings.checkInterval > 0) || !(settings.firstCheckDelay >= 0)) {
        throw std::invalid_argument("the update check interval must be positive");
    }
    auto configuration = std::make_shared<FeedConfiguration>();
    // `url` is a view into this string, so the move waits until the last check that reads it.
    configuration->feedUrl = std::move(settings.feedUrl);
    // decodeBase64 has already ensured the key's exact length, so this fills the array.
    std::copy(key->begin(), key->end(), configuration->publicKey.begin());
    configuration->currentVersion = *current;
    configuration->currentVersionText = std::move(settings.currentVersion);
    configuration->checkInterval = settings.checkInterval;
    configuration->firstCheckDelay = settings.firstCheckDelay;
    configuration_ = std::move(configuration);
}

FeedUpdateFramework::~FeedUpdateFramework() = default;

// Each call makes an independent session with its own timers, worker and record of offers; only
// the configuration is shared.
std::unique_ptr<UpdaterController> FeedUpdateFramework::start(UpdateUserDriverDelegate& delegate, UpdateAlerts alerts) {
    auto session =
        std::make_shared<UpdateSession>(configuration_, main_, logger_, delegate, std::move(alerts));
    session->begin();
    return std::make_unique<FeedUpdaterController>(std::move(session));
}

std::unique_ptr<UpdateFramework> makeUpdateFramework(MainQueue& main, Logger logger) {
    const std::string feedUrl = buildSettings::updateFeedUrl;
    const std::string publicKey = buildSettings::updatePublicKey;
    // With neither value set there are no updates, and nothing is logged. With just one set, the
    // constructor throws and the reason is logged below.
    if (feedUrl.empty() && publicKey.empty()) return nullptr;
    try {
        return std::make_unique<FeedUpdateFramework>(
            FeedUpdateFramework::Settings{.feedUrl = feedUrl,
                                          .publicKey = publicKey,
                                          .currentVersion = buildSettings::version,
                                          .checkInterval = buildSettings::updateCheckInterval},
            main, logger);
    } catch (const std::exception& error) {
        logger.error("No update checks: %s", error.what());
        return nullptr;
    }
}

}  // namespace tovira
