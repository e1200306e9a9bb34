/*
 * Runs an HTTP server on a local port whose answers a test sets by path, including failures,
 * redirects, and cut or held transfers. One GET handler records the request, finds its Route and
 * chooses the answer; a body then goes out in pieces through a content provider that runs after
 * the handler has returned. The test and the server's threads share the routes, requests and flags
 * under mutex_, and changed_ wakes those waiting for a request, a release or the shutdown. A path
 * needs a route before cutAfter, failWith, hold or answerRanges, whose at() throws without one.
 */
#include "support/http_test_server.h"

#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>

namespace tovira::testing {

// What one path answers. In cutBytes and holdBytes -1 means no limit, so 0 is a real one that acts
// before the first byte. An empty `file` means the body is in `content`. Transfers keep their
// Route through a shared_ptr, so replacing a path's route leaves a running transfer on the old
// one.
struct HttpTestServer::Route {
    std::shared_ptr<const std::string> content;
    std::filesystem::path file;
    std::int64_t length = 0;
    int status = 200;
    std::string location;
    std::int64_t cutBytes = -1;
    int cutCount = 0;
    int failStatus = 0;
    int failCount = 0;
    std::int64_t holdBytes = -1;
    Ranges ranges = Ranges::honoured;
    std::int64_t bytesSent = 0;
};

namespace {

// Small pieces for fixtures in memory, so a transfer reports progress several
// times; large ones for files on disk, which are the large fixtures.
constexpr std::size_t pieceBytes = 64 * 1024;
constexpr std::size_t filePieceBytes = 1024 * 1024;

}  // namespace

HttpTestServer::HttpTestServer() : server_(std::make_unique<httplib::Server>()) {
    // A client that hangs up mid-answer must not end the test run.
    ::signal(SIGPIPE, SIG_IGN);
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        std::shared_ptr<Route> route;
        std::int64_t cut = -1;
        int failure = 0;
        {
            // Recording the request and drawing down the counters happen under one lock, so of
            // several simultaneous requests exactly as many fail or are cut as was set. A request
            // that both counters cover uses up one of each, and the failure decides the answer.
            std::lock_guard lock(mutex_);
            requests_.push_back({request.path, request.get_header_value("Range")});
            changed_.notify_all();
            const auto found = routes_.find(request.path);
            if (found != routes_.end()) route = found->second;
            if (route && route->cutCount > 0) {
                --route->cutCount;
                cut = route->cutBytes;
            }
            if (route && route->failCount > 0) {
                --route->failCount;
                failure = route->failStatus;
            }
        }
        // The library answers the ranges a request holds, an error page's
        // body too (as 416, for a range past its end); a server answers an
        // error whole.
        auto& ranges = const_cast<httplib::Request&>(request).ranges;
        if (!route) {
            ranges.clear();
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        // A failure set for a number of requests goes before the route's lasting status.
        if (failure == 0 && route->status != 200) failure = route->status;
        if (failure != 0) {
            ranges.clear();
            response.status = failure;
            response.set_content("status " + std::to_string(failure), "text/plain");
            return;
        }
        if (!route->location.empty()) {
            response.set_redirect(route->location);
            return;
        }
        // A server that answers a range otherwise than asked is one whose
        // request the library never saw it in.
        if (!ranges.empty() && route->ranges == Ranges::refused) {
            response.status = 416;
            return;
        }
        if (!ranges.empty() && route->ranges == Ranges::ignored) ranges.clear();
        // -1 leaves the end open, so a request for bytes from 100 on is answered from byte 0.
        if (!ranges.empty() && route->ranges == Ranges::misplaced) ranges = {{0, -1}};
        const std::int64_t hold = route->holdBytes;
        // Counts this transfer from its own first byte, not from the start of the content: a cut
        // after 100 bytes on a range from 500 ends before byte 600. It is shared because the
        // provider outlives this handler call.
        auto sent = std::make_shared<std::int64_t>(0);
        auto stream = route->file.empty() ? nullptr : std::make_shared<std::ifstream>(route->file, std::ios::binary);
        response.set_content_provider(
            static_cast<std::size_t>(route->length), "application/octet-stream",
            [this, route, cut, hold, sent, stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // Returning false breaks the transfer off, so the client gets fewer bytes than
                // were announced.
                if (cut >= 0 && *sent >= cut) return false;
                if (hold >= 0 && *sent >= hold) {
                    std::unique_lock lock(mutex_);
                    // Waiting for stopping_ too lets the destructor finish while a transfer is
                    // held. After a release the flag stays set, so further pieces pass straight
                    // through.
                    changed_.wait(lock, [this] { return released_ || stopping_; });
                    if (stopping_) return false;
                }
                std::int64_t piece = static_cast<std::int64_t>(std::min(length, stream ? filePieceBytes : pieceBytes));
                // Shortens the piece to end exactly on the limit: a cut after 100000 bytes sends
                // 65536 and then 34464 from memory.
                if (cut >= 0) piece = std::min(piece, cut - *sent);
                // Applies only before the hold point; past it, the difference would be zero or
                // negative.
                if (hold >= 0 && *sent < hold) piece = std::min(piece, hold - *sent);
                const auto size = static_cast<std::size_t>(piece);
                // Counted before it goes: the client may have the piece, and
                // the test read the count, before the write returns here.
                const auto count = [&](std::int64_t bytes) {
                    std::lock_guard lock(mutex_);
                    route->bytesSent += bytes;
                };
                count(piece);
                bool written = false;
                if (stream) {
                    std::string buffer(size, '\0');
                    stream->seekg(static_cast<std::streamoff>(offset));
                    stream->read(buffer.data(), static_cast<std::streamsize>(size));
                    written = sink.write(buffer.data(), size);
                } else {
                    written = sink.write(route->content->data() + offset, size);
                }
                if (!written) {
                    // Takes the early count back, so a piece that could not be written does not
                    // stay in the total.
                    count(-piece);
                    return false;
                }
                *sent += piece;
                return true;
            });
    });
    // Binding before the thread starts makes the port known to the constructor; the system picks a
    // free one, so test runs side by side do not collide.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the test server cannot bind to 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is lost on a server that has not begun to listen yet.
    while (!server_->is_running()) std::this_thread::yield();
}

HttpTestServer::~HttpTestServer() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so a provider about to sleep cannot miss the wake-up. Held transfers
        // must end before the join below can return.
        stopping_ = true;
    }
    changed_.notify_all();
    server_->stop();
    thread_.join();
}

std::string HttpTestServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::string HttpTestServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Installs a fresh route, so cuts, failures, holds and the byte count set up for this path before
// are gone.
void HttpTestServer::serve(const std::string& path, std::string content) {
    auto route = std::make_shared<Route>();
    // Taken before the content is moved away in the next statement.
    route->length = static_cast<std::int64_t>(content.size());
    route->content = std::make_shared<const std::string>(std::move(content));
    std::lock_guard lock(mutex_);
    routes_[path] = route;
}

void HttpTestServer::serveFile(const std::string& path, std::filesystem::path file) {
    auto route = std::make_shared<Route>();
    // Throws if the file does not exist. The length is fixed here while the file is opened anew
    // for each transfer, so it must keep its size while it is served.
    route->length = static_cast<std::int64_t>(std::filesystem::file_size(file));
    route->file = std::move(file);
    std::lock_guard lock(mutex_);
    routes_[path] = route;
}

void HttpTestServer::respond(const std::string& path, int status) {
    auto route = std::make_shared<Route>();
    route->status = status;
    std::lock_guard lock(mutex_);
    routes_[path] = route;
}

void HttpTestServer::redirect(const std::string& path, const std::string& location) {
    auto route = std::make_shared<Route>();
    route->location = location;
    std::lock_guard lock(mutex_);
    routes_[path] = route;
}

void HttpTestServer::cutAfter(const std::string& path, std::int64_t bytes, int count) {
    std::lock_guard lock(mutex_);
    const auto route = routes_.at(path);
    route->cutBytes = bytes;
    route->cutCount = count;
}

void HttpTestServer::failWith(const std::string& path, int status, int count) {
    std::lock_guard lock(mutex_);
    const auto route = routes_.at(path);
    route->failStatus = status;
    route->failCount = count;
}

void HttpTestServer::hold(const std::string& path, std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    routes_.at(path)->holdBytes = bytes;
    // One flag serves all paths, so a new hold has to take back an earlier release.
    released_ = false;
}

void HttpTestServer::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        // Clears the limits for later requests; transfers already under way have their own copy of
        // the limit and go by released_ instead.
        for (auto& [path, route] : routes_) route->holdBytes = -1;
    }
    changed_.notify_all();
}

void HttpTestServer::answerRanges(const std::string& path, Ranges ranges) {
    std::lock_guard lock(mutex_);
    routes_.at(path)->ranges = ranges;
}

// The sum over all transfers of the current route, and 0 for an unknown path.
std::int64_t HttpTestServer::bytesSent(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto found = routes_.find(path);
    return found == routes_.end() ? 0 : found->second->bytesSent;
}

// Returns a copy, so the test can go through it while further requests come in.
std::vector<HttpTestServer::Request> HttpTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<HttpTestServer::Request> HttpTestServer::requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<Request> result;
    for (const Request& request : requests_) {
        if (request.path == path) result.push_back(request);
    }
    return result;
}

// `count` is a total since the server started, not a number of new requests, so this returns at
// once if it is already reached. A request is recorded before it is answered, so its transfer may
// still be running; false means the time ran out.
bool HttpTestServer::waitForRequests(const std::string& path, std::size_t count, double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
        std::size_t seen = 0;
        for (const Request& request : requests_) seen += request.path == path ? 1 : 0;
        return seen >= count;
    });
}

}  // namespace tovira::testing
