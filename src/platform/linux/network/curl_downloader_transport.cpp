#include "platform/linux/network/curl_downloader_transport.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "base/file_descriptor.h"

namespace tovira {
namespace {

// Large reads keep the per-chunk work (a write and a progress event) small
// next to the bytes moved; a loopback or fast link fills them.
constexpr long receiveBufferBytes = 512 * 1024;
constexpr long maximumRedirects = 10;

void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

URLError::Code codeOf(CURLcode result) {
    switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL: return URLError::Code::unsupportedURL;
    case CURLE_URL_MALFORMAT: return URLError::Code::badURL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: return URLError::Code::cannotFindHost;
    case CURLE_COULDNT_CONNECT: return URLError::Code::cannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return URLError::Code::timedOut;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return URLError::Code::networkConnectionLost;
    case CURLE_SSL_CONNECT_ERROR: return URLError::Code::secureConnectionFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return URLError::Code::serverCertificateUntrusted;
    case CURLE_TOO_MANY_REDIRECTS: return URLError::Code::tooManyRedirects;
    case CURLE_WRITE_ERROR: return URLError::Code::cannotWriteToFile;
    default: return URLError::Code::unknown;
    }
}

// A transfer that broke off mid-answer can go on from where it stopped; one
// that never got a successful answer cannot.
bool canResume(URLError::Code code, long status) {
    return (status == 200 || status == 206) &&
           (code == URLError::Code::networkConnectionLost || code == URLError::Code::timedOut);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// "bytes 1000-4999/5000" gives 1000.
std::optional<std::int64_t> rangeStart(std::string_view value) {
    constexpr std::string_view unit = "bytes ";
    if (value.size() < unit.size() || !equalsIgnoringCase(value.substr(0, unit.size()), unit)) return std::nullopt;
    value.remove_prefix(unit.size());
    std::int64_t start = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), start);
    if (error != std::errc() || end == value.data() + value.size() || *end != '-') return std::nullopt;
    return start;
}

class Observer;

// What the answer's status and range make of the partial file.
enum class Decision {
    undecided,
    // The answer continues the bytes there (or there were none).
    append,
    // The answer is the whole file: the partial file starts over.
    replace,
    // An answer that is not the file (an error page): a failed transfer.
    // Nothing of it is written, and the bytes there stay as they were, for a
    // later transfer to go on from.
    discard,
    // The answer neither continues the bytes there nor is the whole file (a
    // range from elsewhere, or a range the server cannot give): the file is
    // asked for whole instead.
    restart,
};

struct Transfer {
    DownloadTaskInfo info;
    DownloadRequest request;
    FileDescriptor file;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    // What the partial file held when this request began, and what this
    // request has added.
    std::int64_t offset = 0;
    std::int64_t written = 0;
    std::optional<std::string> sentValidator;
    Decision decision = Decision::undecided;
    // Whether the file was asked for whole once a ranged answer did not fit.
    bool restarted = false;
    // The current answer's headers; a redirect's answer is replaced by the next.
    std::optional<std::int64_t> answeredRangeStart;
    std::optional<std::string> etag;
    std::optional<std::string> lastModified;
    // Why the body callback stopped the transfer.
    int writeErrno = 0;
    char errorText[CURL_ERROR_SIZE] = {};
    Observer* observer = nullptr;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (headers) curl_slist_free_all(headers);
        if (easy) curl_easy_cleanup(easy);
    }

    // The bytes the partial file holds for sure.
    std::int64_t kept() const { return offset + written; }
};

class Observer {
public:
    virtual ~Observer() = default;
    virtual void wrote(Transfer& transfer) = 0;
};

long responseCode(const Transfer& transfer) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

Decision decide(const Transfer& transfer) {
    const long status = responseCode(transfer);
    const bool success = status >= 200 && status <= 299;
    if (transfer.offset == 0) return success ? Decision::append : Decision::discard;
    if (status == 206 && transfer.answeredRangeStart == transfer.offset) return Decision::append;
    if ((status == 206 || status == 416) && !transfer.restarted) return Decision::restart;
    return success ? Decision::replace : Decision::discard;
}

// Decides, once the answer's status is known, what becomes of the bytes in
// the partial file; false when the file must be asked for anew, or cannot
// be written.
bool settle(Transfer& transfer) {
    transfer.decision = decide(transfer);
    if (transfer.decision == Decision::restart) return false;
    if (transfer.decision == Decision::replace) {
        if (::ftruncate(transfer.file.get(), 0) != 0) {
            transfer.writeErrno = errno;
            return false;
        }
        transfer.offset = 0;
    }
    return true;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    if (transfer.decision == Decision::undecided && !settle(transfer)) return 0;
    if (transfer.decision == Decision::discard) return length;
    std::size_t done = 0;
    while (done < length) {
        const ssize_t result = ::pwrite(transfer.file.get(), data + done, length - done,
                                        static_cast<off_t>(transfer.offset + transfer.written + done));
        if (result < 0) {
            if (errno == EINTR) continue;
            transfer.writeErrno = errno;
            return 0;
        }
        done += static_cast<std::size_t>(result);
    }
    transfer.written += static_cast<std::int64_t>(length);
    transfer.observer->wrote(transfer);
    return length;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        transfer.answeredRangeStart.reset();
        transfer.etag.reset();
        transfer.lastModified.reset();
        return length;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    const std::string_view name = trimmed(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (equalsIgnoringCase(name, "content-range")) {
        transfer.answeredRangeStart = rangeStart(value);
    } else if (equalsIgnoringCase(name, "etag")) {
        // If-Range takes only a strong validator.
        if (!value.starts_with("W/")) transfer.etag = std::string(value);
    } else if (equalsIgnoringCase(name, "last-modified")) {
        transfer.lastModified = std::string(value);
    }
    return length;
}

// Leaves in the partial file what it holds for sure, or nothing when that is
// no byte at all.
void keepPartial(Transfer& transfer) {
    const std::int64_t kept = transfer.kept();
    if (transfer.file.isOpen()) {
        if (::ftruncate(transfer.file.get(), static_cast<off_t>(kept)) != 0) {
            transfer.file.close();
            ::unlink(transfer.request.partialFile.c_str());
            return;
        }
        transfer.file.close();
    }
    if (kept == 0) ::unlink(transfer.request.partialFile.c_str());
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

class CurlDownloaderTransport::Engine final : private Observer {
public:
    explicit Engine(const NetworkMonitor& network) : network_(network) {
        initializeCurlOnce();
        multi_ = curl_multi_init();
        if (!multi_) throw std::runtime_error("libcurl cannot make a transfer set");
        thread_ = std::thread([this] { run(); });
    }

    ~Engine() override {
        stop();
        curl_multi_cleanup(multi_);
    }

    // Ends the thread after the work in hand; what that work asks for then is dropped.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        if (thread_.joinable()) thread_.join();
    }

    void setDelegate(DownloaderTransportDelegate& delegate) { delegate_.store(&delegate); }

    std::uint64_t add(DownloadRequest request, std::string description, std::optional<std::string> validator) {
        std::uint64_t identifier = 0;
        {
            std::lock_guard lock(mutex_);
            identifier = nextIdentifier_++;
            live_[identifier] = DownloadTaskInfo{identifier, description, DownloadTaskState::running};
        }
        auto transfer = std::make_shared<Transfer>();
        transfer->info = DownloadTaskInfo{identifier, std::move(description), DownloadTaskState::running};
        transfer->request = std::move(request);
        transfer->sentValidator = std::move(validator);
        post([this, transfer] { begin(transfer); });
        return identifier;
    }

    void cancel(std::uint64_t identifier) {
        {
            std::lock_guard lock(mutex_);
            const auto task = live_.find(identifier);
            if (task == live_.end()) return;
            task->second.state = DownloadTaskState::canceling;
        }
        post([this, identifier] { end(identifier); });
    }

    std::vector<DownloadTaskInfo> tasks() const {
        std::lock_guard lock(mutex_);
        std::vector<DownloadTaskInfo> result;
        result.reserve(live_.size());
        for (const auto& [identifier, info] : live_) result.push_back(info);
        return result;
    }

    void post(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(std::move(work));
        }
        curl_multi_wakeup(multi_);
    }

private:
    void run() {
        pthread_setname_np(pthread_self(), "Tovira.Download");
        while (true) {
            std::deque<std::function<void()>> work;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
                work.swap(commands_);
            }
            for (auto& item : work) {
                // The work is a caller's; an exception it lets out must not end
                // every other transfer with the thread.
                try {
                    item();
                } catch (...) {
                }
            }
            int running = 0;
            curl_multi_perform(multi_, &running);
            // Removing a handle invalidates the messages, so they are read first.
            std::vector<std::pair<CURL*, CURLcode>> finished;
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                if (message->msg == CURLMSG_DONE) finished.emplace_back(message->easy_handle, message->data.result);
            }
            for (const auto& [easy, result] : finished) finish(easy, result);
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
                if (!commands_.empty()) continue;
            }
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        // Their partial files stay, for the next run to go on from.
        for (auto& [easy, transfer] : transfers_) {
            curl_multi_remove_handle(multi_, easy);
            keepPartial(*transfer);
        }
        transfers_.clear();
    }

    void begin(const std::shared_ptr<Transfer>& transfer) {
        if (!transfer->request.allowsExpensiveNetworkAccess && network_.isExpensive()) {
            report(*transfer, URLError(URLError::Code::dataNotAllowed), std::nullopt);
            return;
        }
        // The bytes already there are gone on from. Only a regular file is
        // written; opening never waits on a pipe put in its place.
        const auto& partial = transfer->request.partialFile;
        transfer->file =
            FileDescriptor(::open(partial.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
        struct stat attributes {};
        const bool regular = transfer->file.isOpen() && ::fstat(transfer->file.get(), &attributes) == 0 &&
                             S_ISREG(attributes.st_mode);
        if (!regular) {
            const int error = transfer->file.isOpen() ? EINVAL : errno;
            transfer->file.close();
            report(*transfer, URLError(URLError::Code::cannotWriteToFile, std::strerror(error)), std::nullopt);
            return;
        }
        transfer->offset = static_cast<std::int64_t>(attributes.st_size);
        if (transfer->offset == 0) transfer->sentValidator.reset();
        transfer->observer = this;
        transfer->easy = curl_easy_init();
        if (!transfer->easy) {
            keepPartial(*transfer);
            report(*transfer, URLError(URLError::Code::unknown, "libcurl cannot make a transfer"), std::nullopt);
            return;
        }
        configure(*transfer);
        transfers_[transfer->easy] = transfer;
        curl_multi_add_handle(multi_, transfer->easy);
    }

    static void configure(Transfer& transfer) {
        CURL* easy = transfer.easy;
        const DownloadRequest& request = transfer.request;
        const long timeout = std::max(1L, static_cast<long>(std::ceil(request.timeoutSeconds)));
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // The hub's resolve addresses redirect to its storage; a redirect may
        // never leave TLS once the request used it.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, maximumRedirects);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                         startsWithIgnoringCase(request.url, "https:") ? "https" : "http,https");
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, timeout);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, timeout);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receiveBufferBytes);
        if (transfer.headers) {
            curl_slist_free_all(transfer.headers);
            transfer.headers = nullptr;
        }
        if (transfer.offset > 0) {
            const std::string range = std::to_string(transfer.offset) + "-";
            curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
            if (transfer.sentValidator) {
                transfer.headers = curl_slist_append(nullptr, ("If-Range: " + *transfer.sentValidator).c_str());
            }
        } else {
            curl_easy_setopt(easy, CURLOPT_RANGE, nullptr);
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
    }

    void finish(CURL* easy, CURLcode result) {
        const auto found = transfers_.find(easy);
        if (found == transfers_.end()) return;
        const std::shared_ptr<Transfer> transfer = std::move(found->second);
        transfers_.erase(found);
        curl_multi_remove_handle(multi_, easy);
        const long status = responseCode(*transfer);

        // An answer without a body is settled now; one that does not fit the
        // bytes there asks for the whole file, once.
        if (result == CURLE_OK && transfer->decision == Decision::undecided && !settle(*transfer) &&
            transfer->decision != Decision::restart) {
            result = CURLE_WRITE_ERROR;
        }
        if (transfer->decision == Decision::restart) return restart(transfer);

        if (result == CURLE_OK) {
            if (const int error = transfer->file.close(); error != 0) {
                ::unlink(transfer->request.partialFile.c_str());
                report(*transfer, URLError(URLError::Code::cannotWriteToFile, std::strerror(error)), std::nullopt);
                return;
            }
            forget(transfer->info.identifier);
            const auto& partial = transfer->request.partialFile;
            if (auto* delegate = delegate_.load()) {
                delegate->didFinishDownloading(transfer->info, static_cast<int>(status), partial);
            }
            if (transfer->decision != Decision::discard || transfer->kept() == 0) ::unlink(partial.c_str());
            if (auto* delegate = delegate_.load()) delegate->didComplete(transfer->info, std::nullopt, std::nullopt);
            return;
        }

        URLError error = failure(*transfer, result);
        std::optional<DownloadResumeData> resumeData;
        const std::int64_t kept = transfer->kept();
        keepPartial(*transfer);
        if (canResume(error.code(), status) && transfer->decision != Decision::discard) {
            resumeData.emplace(transfer->request, kept, transfer->etag ? transfer->etag : transfer->lastModified);
        }
        report(*transfer, error, std::move(resumeData));
    }

    // The file asked for anew, from its first byte.
    void restart(const std::shared_ptr<Transfer>& transfer) {
        if (::ftruncate(transfer->file.get(), 0) != 0) {
            const int error = errno;
            keepPartial(*transfer);
            report(*transfer, URLError(URLError::Code::cannotWriteToFile, std::strerror(error)), std::nullopt);
            return;
        }
        transfer->offset = 0;
        transfer->written = 0;
        transfer->sentValidator.reset();
        transfer->decision = Decision::undecided;
        transfer->restarted = true;
        transfer->errorText[0] = '\0';
        configure(*transfer);
        transfers_[transfer->easy] = transfer;
        curl_multi_add_handle(multi_, transfer->easy);
    }

    static URLError failure(const Transfer& transfer, CURLcode result) {
        if (transfer.writeErrno != 0) {
            return URLError(URLError::Code::cannotWriteToFile, std::strerror(transfer.writeErrno));
        }
        return URLError(codeOf(result), transfer.errorText[0] ? transfer.errorText : curl_easy_strerror(result));
    }

    // A cancelled task: its transfer stops here and its partial file goes.
    void end(std::uint64_t identifier) {
        for (auto entry = transfers_.begin(); entry != transfers_.end(); ++entry) {
            if (entry->second->info.identifier != identifier) continue;
            const std::shared_ptr<Transfer> transfer = std::move(entry->second);
            transfers_.erase(entry);
            curl_multi_remove_handle(multi_, transfer->easy);
            transfer->file.close();
            ::unlink(transfer->request.partialFile.c_str());
            transfer->info.state = DownloadTaskState::canceling;
            report(*transfer, URLError(URLError::Code::cancelled), std::nullopt);
            return;
        }
    }

    void report(const Transfer& transfer, const std::optional<URLError>& error,
                std::optional<DownloadResumeData> resumeData) {
        forget(transfer.info.identifier);
        if (auto* delegate = delegate_.load()) delegate->didComplete(transfer.info, error, std::move(resumeData));
    }

    void forget(std::uint64_t identifier) {
        std::lock_guard lock(mutex_);
        live_.erase(identifier);
    }

    void wrote(Transfer& transfer) override {
        if (auto* delegate = delegate_.load()) {
            delegate->didWriteData(transfer.info, transfer.offset + transfer.written);
        }
    }

    const NetworkMonitor& network_;
    std::atomic<DownloaderTransportDelegate*> delegate_{nullptr};
    CURLM* multi_ = nullptr;

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> commands_;
    std::map<std::uint64_t, DownloadTaskInfo> live_;
    std::uint64_t nextIdentifier_ = 1;
    bool stopping_ = false;

    // Touched only on the transport's thread.
    std::map<CURL*, std::shared_ptr<Transfer>> transfers_;
    std::thread thread_;
};

CurlDownloaderTransport::CurlDownloaderTransport(const NetworkMonitor& network)
    : engine_(std::make_unique<Engine>(network)) {}

// The thread ends first: work still running on it may call this transport.
CurlDownloaderTransport::~CurlDownloaderTransport() { engine_->stop(); }

void CurlDownloaderTransport::setDelegate(DownloaderTransportDelegate& delegate) { engine_->setDelegate(delegate); }

std::uint64_t CurlDownloaderTransport::startTask(DownloadRequest request, std::string description) {
    return engine_->add(std::move(request), std::move(description), std::nullopt);
}

std::uint64_t CurlDownloaderTransport::resumeTask(DownloadResumeData resumeData, std::string description) {
    return engine_->add(resumeData.request(), std::move(description), resumeData.validator());
}

void CurlDownloaderTransport::cancelTask(std::uint64_t identifier) { engine_->cancel(identifier); }

std::vector<DownloadTaskInfo> CurlDownloaderTransport::tasks() const { return engine_->tasks(); }

void CurlDownloaderTransport::perform(std::function<void()> work) { engine_->post(std::move(work)); }

}  // namespace tovira
