#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/download_request.h"
#include "platform/download_resume_data.h"
#include "platform/url_error.h"

namespace tovira {

// The transfers of the model downloads: files fetched over HTTP(S) into the
// partial files their requests name, each transfer a task with a description
// its owner gives it. Transfers live as long as the process; their partial
// files outlive it, so that a later transfer of the same file, in this run or
// the next, goes on from the bytes already there.

enum class DownloadTaskState {
    running,
    // Cancelled, its end not yet reported.
    canceling,
};

struct DownloadTaskInfo {
    std::uint64_t identifier = 0;
    std::string description;
    DownloadTaskState state = DownloadTaskState::running;
};

// The events of every task. They arrive one at a time on the transport's own
// thread, in the order they happen, together with the work given to `perform`.
class DownloaderTransportDelegate {
public:
    virtual ~DownloaderTransportDelegate() = default;

    // Bytes arrived: `totalBytesWritten` is all the file holds so far,
    // including what an earlier, resumed transfer received.
    virtual void didWriteData(const DownloadTaskInfo& task, std::int64_t totalBytesWritten) = 0;
    // The answer arrived whole, whatever its status; `statusCode` is that of
    // the last answer after redirects. `location`, the request's partial
    // file, holds the file after a successful answer, and is deleted once
    // this returns unless it was moved away. After any other answer, whose
    // body is not the file's, it holds what it held before the request and
    // stays, for a later transfer to go on from.
    virtual void didFinishDownloading(const DownloadTaskInfo& task, int statusCode,
                                      const std::filesystem::path& location) = 0;
    // The task ended: after didFinishDownloading without an error, otherwise
    // with one (`cancelled` for a cancelled task). `resumeData` comes with a
    // transfer that broke off after the server began a successful answer.
    virtual void didComplete(const DownloadTaskInfo& task, const std::optional<URLError>& error,
                             std::optional<DownloadResumeData> resumeData) = 0;
};

class DownloaderTransport {
public:
    virtual ~DownloaderTransport() = default;

    // Set once, before the first task.
    virtual void setDelegate(DownloaderTransportDelegate& delegate) = 0;

    // Every operation below is safe from any thread, the transport's own
    // included, and takes effect on that thread in the order called.
    virtual std::uint64_t startTask(DownloadRequest request, std::string description) = 0;
    // A new task that goes on from where a broken one stopped, asking only
    // for a file unchanged since (If-Range).
    virtual std::uint64_t resumeTask(DownloadResumeData resumeData, std::string description) = 0;
    // The task's partial file is deleted and its end reported as cancelled.
    virtual void cancelTask(std::uint64_t identifier) = 0;
    // The tasks that have not ended yet.
    virtual std::vector<DownloadTaskInfo> tasks() const = 0;
    // Runs `work` on the transport's thread, after every event and operation
    // already due.
    virtual void perform(std::function<void()> work) = 0;
};

}  // namespace tovira
