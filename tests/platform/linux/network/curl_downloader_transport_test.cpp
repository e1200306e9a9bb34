/*
 * Tests downloads over real connections to a server inside the test process. Each fetch names a
 * partial file; the transport writes there, reports to the Recorder from its delegate calls, and
 * the test blocks in `waitFor` until that task has ended. The server can cut, hold, fail or
 * misplace its answers, which drives the rules for the partial file: what a broken transfer
 * received is kept and continued by a range request, while a finished or cancelled one leaves no
 * file. Two tests go without the HTTP test server, for a refused connection and an untrusted
 * certificate.
 */
#include "platform/linux/network/curl_downloader_transport.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_network_monitor.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using testing::HttpTestServer;
using testing::TempDir;

// Bytes that depend on their position, so that a piece put in the wrong place shows: the first
// three are 00, DD and BB (7919 >> 3 is 989, or 3DD). The pattern repeats every 2048 bytes, and
// none of the cut points used below is a multiple of that.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    return bytes;
}

// How each task ended, as its events told.
class Recorder final : public DownloaderTransportDelegate {
public:
    // Status and body stay unset when the task ended without didFinishDownloading, so a test can
    // tell "no answer" from an empty one.
    struct Ending {
        std::optional<int> status;
        std::optional<std::string> body;
        std::optional<URLError> error;
        std::optional<DownloadResumeData> resumeData;
    };

    void didWriteData(const DownloadTaskInfo&, std::int64_t) override {}

    // The body is read during the call, because the file is gone once the task is over; the tests
    // check that the folder is empty then.
    void didFinishDownloading(const DownloadTaskInfo& task, int statusCode,
                              const std::filesystem::path& location) override {
        std::lock_guard lock(mutex_);
        finished_[task.identifier] = {statusCode, TempDir::read(location)};
    }

    // The last event of a task. It joins what didFinishDownloading stored earlier, if anything,
    // with the error and resume data, and then wakes the waiting test.
    void didComplete(const DownloadTaskInfo& task, const std::optional<URLError>& error,
                     std::optional<DownloadResumeData> resumeData) override {
        std::lock_guard lock(mutex_);
        Ending ending;
        if (const auto finished = finished_.find(task.identifier); finished != finished_.end()) {
            ending.status = finished->second.first;
            ending.body = finished->second.second;
        }
        ending.error = error;
        ending.resumeData = std::move(resumeData);
        endings_.emplace(task.identifier, std::move(ending));
        ended_.notify_all();
    }

    // Blocks until the task has ended, and works as well when it ended before the call, since
    // endings are stored by task. The ending is moved out, so each task can be waited for once.
    Ending waitFor(std::uint64_t task) {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups and against the end of another task.
        const bool ended = ended_.wait_for(lock, std::chrono::seconds(20), [&] { return endings_.contains(task); });
        if (!ended) {
            ADD_FAILURE() << "task " << task << " did not end";
            // The empty ending has neither error nor status, so the caller's own checks go on from
            // there without touching a missing map entry.
            return {};
        }
        Ending ending = std::move(endings_.at(task));
        endings_.erase(task);
        return ending;
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::map<std::uint64_t, std::pair<int, std::string>> finished_;
    std::map<std::uint64_t, Ending> endings_;
};

class CurlDownloaderTransportTest : public ::testing::Test {
protected:
    CurlDownloaderTransportTest() { transport.setDelegate(recorder); }

    // Each fetch lands in a partial file of its own, unless it is given one.
    std::uint64_t fetch(const std::string& url, bool allowsExpensive = true, std::optional<fs::path> partial = {}) {
        // Counting up gives each fetch a fresh name, file-1, file-2 and so on, so none finds the
        // bytes of an earlier one.
        if (!partial) partial = partials / ("file-" + std::to_string(++fetches));
        return transport.startTask(DownloadRequest{url, 60, allowsExpensive, *partial}, "task");
    }

    HttpTestServer server;
    TempDir partials;
    int fetches = 0;
    FakeNetworkMonitor network;
    Recorder recorder;
    // Declared last and so destroyed first, while the recorder, the monitor and the folder it
    // works with still exist.
    CurlDownloaderTransport transport{network};
};

// An error page is not the file: it is never written where the file's bytes go.
TEST_F(CurlDownloaderTransportTest, TheLastAnswerArrivesWholeWithItsStatus) {
    const std::string content = patterned(300'000);
    server.serve("/file", content);
    server.redirect("/old", "/file");
    server.respond("/broken", 500);
    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    // A redirect is followed and only the last status is told. An HTTP error is still an answer:
    // it ends without an URLError, with its status and an empty body, as none of the page is kept.
    const std::vector<Case> cases = {
        {"/file", 200, content},
        {"/old", 200, content},
        {"/missing", 404, ""},
        {"/broken", 500, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto ending = recorder.waitFor(fetch(server.url(c.path)));
        EXPECT_FALSE(ending.error);
        EXPECT_EQ(ending.status, c.status);
        EXPECT_EQ(ending.body, c.body);
        // Holds after errors as well: no empty partial file may be left behind.
        EXPECT_TRUE(fs::is_empty(partials.path()));
    }
}

TEST_F(CurlDownloaderTransportTest, ABrokenTransferGoesOnWithRangeFromItsPartialFile) {
    const std::string content = patterned(200'000);
    server.serve("/file", content);
    // Just one answer is cut after 70,000 bytes, so the resumed transfer can run to its end.
    server.cutAfter("/file", 70'000, 1);

    auto broken = recorder.waitFor(fetch(server.url("/file")));
    ASSERT_TRUE(broken.error);
    EXPECT_EQ(broken.error->code(), URLError::Code::networkConnectionLost);
    ASSERT_TRUE(broken.resumeData);
    EXPECT_EQ(broken.resumeData->offset(), 70'000);
    // The offset and the file's length have to agree, or the range asked for next would leave a
    // gap or repeat bytes.
    EXPECT_EQ(fs::file_size(broken.resumeData->request().partialFile), 70'000u);

    // The resume data is moved into the new task, so `broken` must not be used for another resume.
    auto resumed = recorder.waitFor(transport.resumeTask(std::move(*broken.resumeData), "task"));
    EXPECT_FALSE(resumed.error);
    // 206 is Partial Content: the server sent the remaining 130,000 bytes, and the body is whole
    // because they were appended to the 70,000 in the file.
    EXPECT_EQ(resumed.status, 206);
    // Compared inside EXPECT_TRUE, so that a failure does not print 200,000 bytes.
    EXPECT_TRUE(resumed.body == content);
    const auto requests = server.requests("/file");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].range, "");
    EXPECT_EQ(requests[1].range, "bytes=70000-");
    EXPECT_TRUE(fs::is_empty(partials.path()));
}

// What a broken transfer received stays in its partial file, for a later
// transfer of the file, in a later run too, to go on from.
TEST_F(CurlDownloaderTransportTest, ALaterTransferGoesOnFromThePartialFileItFinds) {
    const std::string content = patterned(100'000);
    server.serve("/file", content);
    server.cutAfter("/file", 30'000, 1);
    const fs::path partial = partials / "file.partial";
    auto broken = recorder.waitFor(fetch(server.url("/file"), true, partial));
    ASSERT_TRUE(broken.error);
    // Dropping the resume data must not remove the file. The next transfer has just the file to go
    // by, as it would in a new run.
    broken.resumeData.reset();
    ASSERT_EQ(fs::file_size(partial), 30'000u);

    auto later = recorder.waitFor(fetch(server.url("/file"), true, partial));
    EXPECT_FALSE(later.error);
    EXPECT_EQ(later.status, 206);
    EXPECT_TRUE(later.body == content);
    EXPECT_EQ(server.requests("/file").back().range, "bytes=30000-");
    // 30,000 bytes before the cut and 70,000 after it: none was sent twice.
    EXPECT_EQ(server.bytesSent("/file"), 100'000);
    EXPECT_FALSE(fs::exists(partial));
}

// Only a range from the partial file's length continues it; the whole file
// replaces it, and any other range, or a range refused, asks for the whole
// file. An error answer is a failed transfer, not the file: what the partial
// file holds stays as it was, and a later transfer goes on from it.
TEST_F(CurlDownloaderTransportTest, TheAnswerToARangeDecidesWhatBecomesOfThePartialFile) {
    const std::string content = patterned(50'000);
    const std::string received = content.substr(0, 20'000);
    struct Case {
        const char* name;
        HttpTestServer::Ranges ranges;
        // The status of the one answer to the range that is an error, 0 for none.
        int failure;
        int status;
        std::vector<std::string> asked;
    };
    // `asked` lists the range of each request, beginning with the broken transfer's, which has
    // none. An ignored range is answered with the whole file at once, so two requests do. A
    // misplaced or refused one needs a third request without a range. The two error answers end
    // the transfer with no further request.
    const std::vector<Case> cases = {
        {"the whole file", HttpTestServer::Ranges::ignored, 0, 200, {"", "bytes=20000-"}},
        {"a range from elsewhere", HttpTestServer::Ranges::misplaced, 0, 200, {"", "bytes=20000-", ""}},
        {"a range refused", HttpTestServer::Ranges::refused, 0, 200, {"", "bytes=20000-", ""}},
        {"a server unavailable", HttpTestServer::Ranges::honoured, 503, 503, {"", "bytes=20000-"}},
        {"a file not found", HttpTestServer::Ranges::honoured, 404, 404, {"", "bytes=20000-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's index in the table, which works because `c` is a reference into it. A path of
        // its own gives each case its own list of requests.
        const std::string path = "/" + std::to_string(&c - cases.data());
        // The same name in each case: a case ends with the file removed, so the next one starts
        // without it.
        const fs::path partial = partials / "file.partial";
        server.serve(path, content);
        // The bytes there are those of a transfer that broke off.
        server.cutAfter(path, 20'000, 1);
        auto broken = recorder.waitFor(fetch(server.url(path), true, partial));
        ASSERT_TRUE(broken.error);
        ASSERT_EQ(fs::file_size(partial), 20'000u);

        // Set after the broken transfer, so the change applies to the request that goes on from
        // it.
        server.answerRanges(path, c.ranges);
        // One failure only, so that the later transfer below meets a server that answers ranges
        // again.
        if (c.failure != 0) server.failWith(path, c.failure, 1);
        auto ending = recorder.waitFor(fetch(server.url(path), true, partial));
        EXPECT_FALSE(ending.error);
        EXPECT_EQ(ending.status, c.status);
        std::vector<std::string> asked;
        for (const auto& request : server.requests(path)) asked.push_back(request.range);
        EXPECT_EQ(asked, c.asked);
        if (c.failure == 0) {
            EXPECT_TRUE(ending.body == content);
            EXPECT_FALSE(fs::exists(partial));
            // The rest concerns the error answers, after which the partial file is still there to
            // go on from.
            continue;
        }
        // None of the error page is written, and the bytes received stay.
        EXPECT_TRUE(ending.body == received);
        // Fatal, as the file is read on the next line.
        ASSERT_TRUE(fs::exists(partial));
        EXPECT_TRUE(TempDir::read(partial) == received);

        auto later = recorder.waitFor(fetch(server.url(path), true, partial));
        EXPECT_FALSE(later.error);
        EXPECT_EQ(later.status, 206);
        EXPECT_TRUE(later.body == content);
        EXPECT_EQ(server.requests(path).back().range, "bytes=20000-");
        // 20,000 bytes before the cut and 30,000 at the end; the failed request in between adds
        // none to the count.
        EXPECT_EQ(server.bytesSent(path), 50'000);
        EXPECT_FALSE(fs::exists(partial));
    }
}

// A transport that goes (the program quits) keeps what its transfers received.
TEST(CurlDownloaderTransportEndTest, AStoppedTransportKeepsItsPartialFiles) {
    HttpTestServer server;
    TempDir partials;
    FakeNetworkMonitor network;
    Recorder recorder;
    server.serve("/file", patterned(100'000));
    // The server stops after 40,000 bytes and keeps the connection open, so the transfer is still
    // running when the transport is destroyed.
    server.hold("/file", 40'000);
    const fs::path partial = partials / "file.partial";
    {
        // The block's end destroys the transport with its task unfinished, which is what the test
        // is about.
        CurlDownloaderTransport transport(network);
        transport.setDelegate(recorder);
        transport.startTask(DownloadRequest{server.url("/file"), 60, true, partial}, "task");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The existence is asked first because file_size throws for a missing file. The deadline
        // keeps a transfer that never gets there from hanging the test.
        while ((!fs::exists(partial) || fs::file_size(partial) < 40'000) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Released after the transport is gone, so the remaining bytes have nobody to reach.
    server.release();
    ASSERT_TRUE(fs::exists(partial));
    EXPECT_EQ(fs::file_size(partial), 40'000u);
}

// A transport failure is a failed transfer too: the bytes a partial file
// holds stay for the next.
TEST_F(CurlDownloaderTransportTest, ARefusedConnectionLeavesNoResumeDataAndThePartialFileAsItWas) {
    // A port that was free a moment ago, and so has nobody listening.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one, which getsockname then tells.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);

    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/file";
    auto ending = recorder.waitFor(fetch(url));
    ASSERT_TRUE(ending.error);
    EXPECT_EQ(ending.error->code(), URLError::Code::cannotConnectToHost);
    // Nothing was received, so there is nothing to resume and the folder stays empty too.
    EXPECT_FALSE(ending.resumeData);
    EXPECT_TRUE(fs::is_empty(partials.path()));

    const std::string received = patterned(20'000);
    // The second half starts with bytes already there. A connection that fails before any answer
    // must neither shorten nor delete them.
    partials.write("file.partial", received);
    auto resumed = recorder.waitFor(fetch(url, true, partials / "file.partial"));
    ASSERT_TRUE(resumed.error);
    EXPECT_EQ(resumed.error->code(), URLError::Code::cannotConnectToHost);
    EXPECT_TRUE(TempDir::read(partials / "file.partial") == received);
}

TEST_F(CurlDownloaderTransportTest, ACancelledTransferEndsAsCancelledWithoutItsPartialFile) {
    server.serve("/file", patterned(100'000));
    // Held after 1,000 of 100,000 bytes, so the transfer cannot finish before it is cancelled.
    server.hold("/file", 1000);
    const std::uint64_t task = fetch(server.url("/file"));
    // Makes sure the transfer has reached the server, so that a running one is cancelled and not
    // one still waiting to start.
    ASSERT_TRUE(server.waitForRequests("/file", 1));
    transport.cancelTask(task);
    // Cancelling only asks for the end: the task stays listed as canceling until the transport has
    // wound it up.
    const auto tasks = transport.tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].state, DownloadTaskState::canceling);

    auto ending = recorder.waitFor(task);
    ASSERT_TRUE(ending.error);
    EXPECT_EQ(ending.error->code(), URLError::Code::cancelled);
    EXPECT_FALSE(ending.resumeData);
    // didFinishDownloading was not called, so no file was handed over.
    EXPECT_FALSE(ending.status);
    EXPECT_TRUE(transport.tasks().empty());
    // Unlike a broken transfer, a cancelled one gives up the bytes it received.
    EXPECT_TRUE(fs::is_empty(partials.path()));
    server.release();
}

TEST_F(CurlDownloaderTransportTest, AMeteredConnectionIsRefusedUnlessTheRequestAllowsIt) {
    server.serve("/file", "content");
    network.setExpensive(true);
    auto refused = recorder.waitFor(fetch(server.url("/file"), false));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code(), URLError::Code::dataNotAllowed);
    // The refusal comes before any request is sent, so no data is spent on the metered connection.
    EXPECT_TRUE(server.requests().empty());

    auto allowed = recorder.waitFor(fetch(server.url("/file"), true));
    EXPECT_FALSE(allowed.error);
    EXPECT_EQ(allowed.body, "content");
}

// A key and a certificate signed by itself, for 127.0.0.1.
void writeSelfSignedCertificate(const fs::path& certificateFile, const fs::path& keyFile) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    // The field counts from zero, so 2 means an X.509 version 3 certificate.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    // Valid from now for 3600 seconds, so the certificate is not refused for its dates.
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    // The first -1 lets OpenSSL measure the string; the -1 and 0 after it append the entry as a
    // new one.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer and subject being the same name, signed with its own key, makes it self-signed.
    X509_set_issuer_name(certificate, name);
    // Signed last, because the signature covers the fields set above; a later change would make it
    // invalid.
    X509_sign(certificate, key, EVP_sha256());
    FILE* out = std::fopen(certificateFile.c_str(), "w");
    PEM_write_X509(out, certificate);
    std::fclose(out);
    out = std::fopen(keyFile.c_str(), "w");
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    // The certificate holds its own reference to the key, so both are released here.
    X509_free(certificate);
    EVP_PKEY_free(key);
}

TEST_F(CurlDownloaderTransportTest, AServerWhoseCertificateIsNotTrustedIsRefused) {
    TempDir keys;
    writeSelfSignedCertificate(keys / "certificate.pem", keys / "key.pem");
    httplib::SSLServer secure((keys / "certificate.pem").c_str(), (keys / "key.pem").c_str());
    // Written by the server's thread and read here after the join, so it needs no lock.
    bool served = false;
    secure.Get("/file", [&](const httplib::Request&, httplib::Response& response) {
        served = true;
        response.set_content("content", "application/octet-stream");
    });
    // Bound before the thread starts, so the port is known here and may be put into the URL.
    const int port = secure.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listener([&] { secure.listen_after_bind(); });
    while (!secure.is_running()) std::this_thread::yield();

    auto ending = recorder.waitFor(fetch("https://127.0.0.1:" + std::to_string(port) + "/file"));
    // Stopped and joined before the fatal check below: returning early with a joinable std::thread
    // would end the whole program.
    secure.stop();
    listener.join();
    ASSERT_TRUE(ending.error);
    EXPECT_EQ(ending.error->code(), URLError::Code::serverCertificateUntrusted);
    EXPECT_FALSE(ending.resumeData);
    // The connection is given up during the TLS handshake, so the request itself is not sent.
    EXPECT_FALSE(served);
}

}  // namespace
}  // namespace tovira
