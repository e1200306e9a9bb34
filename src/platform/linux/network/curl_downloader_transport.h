#pragma once

#include <memory>

#include "platform/downloader_transport.h"
#include "platform/network_monitor.h"

namespace tovira {

// Transfers over libcurl, run side by side on one thread of the transport's
// own ("Tovira.Downloads"), which also reports their events. Redirects are
// followed, never from https down to http; TLS peers and host names are
// verified; a transfer that connects or receives nothing for its request's
// timeout fails.
//
// A transfer whose partial file holds bytes asks for the rest with Range
// from their length. A 206 from that length continues them; a 200 starts the
// file over; any other range, or a range the server cannot give (416), asks
// for the whole file once more without one. Any other answer that is not a
// success (an error page) is a failed transfer: its body is written nowhere
// and the partial file stays as it was. A transfer that breaks off, or never
// connects, keeps what the partial file holds. Destroying the transport ends
// every transfer without reporting it and keeps their partial files, for the
// next run.
class CurlDownloaderTransport final : public DownloaderTransport {
public:
    // `network` is asked at the start of each transfer whether the connection is metered.
    explicit CurlDownloaderTransport(const NetworkMonitor& network);
    ~CurlDownloaderTransport() override;
    CurlDownloaderTransport(const CurlDownloaderTransport&) = delete;
    CurlDownloaderTransport& operator=(const CurlDownloaderTransport&) = delete;

    void setDelegate(DownloaderTransportDelegate& delegate) override;
    std::uint64_t startTask(DownloadRequest request, std::string description) override;
    std::uint64_t resumeTask(DownloadResumeData resumeData, std::string description) override;
    void cancelTask(std::uint64_t identifier) override;
    std::vector<DownloadTaskInfo> tasks() const override;
    void perform(std::function<void()> work) override;

private:
    class Engine;
    std::unique_ptr<Engine> engine_;
};

}  // namespace tovira
