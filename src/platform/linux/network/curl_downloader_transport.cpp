#include "platform/linux/network/curl_downloader_transport.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <pthread.h>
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

struct Transfer {
    DownloadTaskInfo info;
    DownloadRequest request;
    std::filesystem::path partialFile;
    FileDescriptor file;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    // What the partial file held when this transfer began (a resumed one), and
    // what this transfer has added.
    std::int64_t offset = 0;
    std::int64_t written = 0;
    std::optional<std::string> sentValidator;
    bool bodyStarted = false;
    // The current answer's headers; a redirect's answer is replaced by the next.
    std::optional<std::int64_t> answeredRangeStart;
    std::optional<std::string> etag;
    std::optional<std::string> lastModified;
    // Why the body callback stopped the transfer.
    int writeErrno = 0;
    bool rangeMismatch = false;
    char errorText[CURL_ERROR_SIZE] = {};
    Observer* observer = nullptr;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (headers) curl_slist_free_all(headers);
        if (easy) curl_easy_cleanup(easy);
    }
};

class Observer {
public:
    virtual ~Observer() = default;
    virtual void wrote(Transfer& transfer) = 0;
};

// The answer's first body bytes decide what a resumed transfer does with the
// partial file: a 206 that continues it appends; any other answer (the whole
// file, or an error page) replaces it.
bool startBody(Transfer& transfer) {
    transfer.bodyStarted = true;
    if (transfer.offset == 0) return true;
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 206) {
        if (transfer.answeredRangeStart == transfer.offset) return true;
        transfer.rangeMismatch = true;
        return false;
    }
    if (::ftruncate(transfer.file.get(), 0) != 0) {
        transfer.writeErrno = errno;
        return false;
    }
    transfer.offset = 0;
    return true;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    if (!transfer.bodyStarted && !startBody(transfer)) return 0;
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

    std::uint64_t add(DownloadRequest request, std::string description,
                      std::shared_ptr<DownloadResumeData> resumeData) {
        std::uint64_t identifier = 0;
        {
            std::lock_guard lock(mutex_);
            identifier = nextIdentifier_++;
            live_[identifier] = DownloadTaskInfo{identifier, description, DownloadTaskState::running};
        }
        auto transfer = std::make_shared<Transfer>();
        transfer->info = DownloadTaskInfo{identifier, std::move(description), DownloadTaskState::running};
        transfer->request = std::move(request);
        post([this, transfer, resumeData] { begin(transfer, resumeData.get()); });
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
        for (auto& [easy, transfer] : transfers_) {
            curl_multi_remove_handle(multi_, easy);
            transfer->file.close();
            ::unlink(transfer->partialFile.c_str());
        }
        transfers_.clear();
    }

    void begin(const std::shared_ptr<Transfer>& transfer, DownloadResumeData* resumeData) {
        if (!transfer->request.allowsExpensiveNetworkAccess && network_.isExpensive()) {
            report(*transfer, URLError(URLError::Code::dataNotAllowed), std::nullopt);
            return;
        }
        if (resumeData) {
            transfer->partialFile = resumeData->release();
            transfer->offset = resumeData->offset();
            transfer->sentValidator = resumeData->validator();
            transfer->file = FileDescriptor(::open(transfer->partialFile.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
            if (transfer->file.isOpen() && ::ftruncate(transfer->file.get(), transfer->offset) != 0) {
                transfer->file.close();
            }
        } else {
            std::string pattern = (transfer->request.temporaryFolder / "download-XXXXXX.partial").string();
            transfer->file = FileDescriptor(::mkostemps(pattern.data(), 8, O_CLOEXEC));
            if (transfer->file.isOpen()) transfer->partialFile = pattern;
        }
        if (!transfer->file.isOpen()) {
            const int error = errno;
            if (!transfer->partialFile.empty()) ::unlink(transfer->partialFile.c_str());
            report(*transfer, URLError(URLError::Code::cannotWriteToFile, std::strerror(error)), std::nullopt);
            return;
        }
        transfer->observer = this;
        transfer->easy = curl_easy_init();
        if (!transfer->easy) {
            ::unlink(transfer->partialFile.c_str());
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
        if (transfer.offset > 0) {
            const std::string range = std::to_string(transfer.offset) + "-";
            curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
            if (transfer.sentValidator) {
                transfer.headers = curl_slist_append(nullptr, ("If-Range: " + *transfer.sentValidator).c_str());
                curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
            }
        }
    }

    void finish(CURL* easy, CURLcode result) {
        const auto found = transfers_.find(easy);
        if (found == transfers_.end()) return;
        const std::shared_ptr<Transfer> transfer = std::move(found->second);
        transfers_.erase(found);
        curl_multi_remove_handle(multi_, easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);

        if (result == CURLE_OK) {
            // An empty answer to a resumed request replaces the partial file too.
            if (!transfer->bodyStarted && transfer->offset > 0 && status != 206) {
                if (::ftruncate(transfer->file.get(), 0) == 0) transfer->offset = 0;
            }
            if (const int error = transfer->file.close(); error != 0) {
                ::unlink(transfer->partialFile.c_str());
                report(*transfer, URLError(URLError::Code::cannotWriteToFile, std::strerror(error)), std::nullopt);
                return;
            }
            forget(transfer->info.identifier);
            if (auto* delegate = delegate_.load()) {
                delegate->didFinishDownloading(transfer->info, static_cast<int>(status), transfer->partialFile);
            }
            ::unlink(transfer->partialFile.c_str());
            if (auto* delegate = delegate_.load()) delegate->didComplete(transfer->info, std::nullopt, std::nullopt);
            return;
        }

        transfer->file.close();
        URLError error = failure(*transfer, result);
        std::optional<DownloadResumeData> resumeData;
        if (canResume(error.code(), status)) {
            resumeData.emplace(transfer->request, transfer->partialFile, transfer->offset + transfer->written,
                               transfer->etag ? transfer->etag : transfer->lastModified);
        } else {
            ::unlink(transfer->partialFile.c_str());
        }
        report(*transfer, error, std::move(resumeData));
    }

    static URLError failure(const Transfer& transfer, CURLcode result) {
        if (transfer.rangeMismatch) {
            return URLError(URLError::Code::badServerResponse, "the answer does not continue the partial file");
        }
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
            ::unlink(transfer->partialFile.c_str());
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
    return engine_->add(std::move(request), std::move(description), nullptr);
}

std::uint64_t CurlDownloaderTransport::resumeTask(DownloadResumeData resumeData, std::string description) {
    DownloadRequest request = resumeData.request();
    return engine_->add(std::move(request), std::move(description),
                        std::make_shared<DownloadResumeData>(std::move(resumeData)));
}

void CurlDownloaderTransport::cancelTask(std::uint64_t identifier) { engine_->cancel(identifier); }

std::vector<DownloadTaskInfo> CurlDownloaderTransport::tasks() const { return engine_->tasks(); }

void CurlDownloaderTransport::perform(std::function<void()> work) { engine_->post(std::move(work)); }

}  // namespace tovira
