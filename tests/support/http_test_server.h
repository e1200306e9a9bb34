#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tovira::testing {

// A real HTTP server on 127.0.0.1 (a free port) for download tests, with
// faults to order. Everything it serves answers GET with Range requests
// honoured (206), as the model hub does.
class HttpTestServer {
public:
    HttpTestServer();
    // Lets held answers go, then stops.
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/".
    std::string baseURL() const;
    // The address of `path` ("/a/b"), which starts with "/".
    std::string url(const std::string& path) const;

    void serve(const std::string& path, std::string content);
    // A file read from disk in pieces as it is sent, for large fixtures.
    void serveFile(const std::string& path, std::filesystem::path file);
    // Answers with `status` and a short text body.
    void respond(const std::string& path, int status);
    void redirect(const std::string& path, const std::string& location);
    // The next `count` answers for `path` break off after `bytes` bytes of
    // body: the connection closes mid-answer.
    void cutAfter(const std::string& path, std::int64_t bytes, int count);
    // The next `count` answers for `path` are `status`, with a short text
    // body, as from a server in passing trouble.
    void failWith(const std::string& path, int status, int count);
    // Answers for `path` send `bytes` bytes of body, then wait for release().
    void hold(const std::string& path, std::int64_t bytes);
    void release();

    // How answers for `path` meet a Range request: as asked (206), with the
    // whole file (200), with a range from the file's start instead (206), or
    // refused as not satisfiable (416).
    enum class Ranges { honoured, ignored, misplaced, refused };
    void answerRanges(const std::string& path, Ranges ranges);
    // The bytes of body sent for `path` so far, over all its answers.
    std::int64_t bytesSent(const std::string& path) const;

    struct Request {
        std::string path;
        // The Range header, empty when there was none.
        std::string range;
    };
    std::vector<Request> requests() const;
    std::vector<Request> requests(const std::string& path) const;
    // Waits (really) until `path` has been asked for `count` times.
    bool waitForRequests(const std::string& path, std::size_t count, double timeoutSeconds = 10);

private:
    struct Route;

    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::shared_ptr<Route>> routes_;
    std::vector<Request> requests_;
    bool released_ = false;
    bool stopping_ = false;
};

}  // namespace tovira::testing
