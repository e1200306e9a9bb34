#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_token.h"
#include "base/defaults.h"
#include "base/main_queue.h"
#include "base/paths.h"
#include "base/signal.h"
#include "models/model_download_plan.h"
#include "models/progress_throttle.h"
#include "platform/downloader_transport.h"

namespace tovira {

// The settings key that lets model downloads use a metered connection (off
// when never set).
inline constexpr std::string_view downloadOverCellularKey = "downloadOverCellular";

// Fetches every file of a package's download plan into the package's staging
// folder, through the transfers of its transport. Each file is a task
// described as the package id, "\n" and the file's local path; a later call
// for the same package attaches to the tasks still running rather than start
// them again. A broken transfer is resumed up to 3 times per call; a finished
// one is checked for a successful answer and its size and moved into place.
// One call waits per package and ends when every file lies complete in
// staging, when a file fails, or when the download is cancelled. Nothing is
// hashed here: the model manager verifies the staged files afterwards.
//
// A file's bytes arrive in a partial file beside its place in staging (its
// local path and ".partial"), which outlives a quit and a crash: a later
// call, in this run or the next, asks only for the rest. A partial file of
// the file's whole size is taken as arrived, a longer one is dropped.
//
// Events are handled on the transport's thread; progress and the end of a
// call are reported on the main queue.
class ModelDownloader final : private DownloaderTransportDelegate {
public:
    using Completion = std::function<void(std::exception_ptr error)>;

    ModelDownloader(std::unique_ptr<DownloaderTransport> transport, MainQueue& main, const Defaults& defaults,
                    std::filesystem::path stagingRoot);
    // Ends every transfer first, so no event arrives afterwards.
    ~ModelDownloader() override;
    ModelDownloader(const ModelDownloader&) = delete;
    ModelDownloader& operator=(const ModelDownloader&) = delete;

    // "Tovira/Models/.downloads" in the application-data folder (made when
    // missing), else in the private temporary folder.
    static std::filesystem::path defaultStagingRoot(const Paths& paths);

    const std::filesystem::path& stagingRoot() const { return stagingRoot_; }

    // Called with a package id on the main queue: at most every 0.5 s per
    // package while bytes arrive, by the main queue's clock, and after each
    // file moved into place. Main thread only.
    void setOnProgress(std::function<void(const std::string& packageID)> onProgress);

    // Downloads the files of `plan` that are not complete in the package's
    // staging folder and calls `completion` on the main queue once all are:
    // with no error, with the failure of a file, or with CancellationError
    // when `cancel` is cancelled, cancel(packageID) is called, or a newer call
    // for the package takes over. The plan must already be stored as the
    // package's plan file: finished files are checked against that file.
    // Throws FileError when the staging folder cannot be made, and
    // LocalAIError invalidArtifact when a local path of the plan is not safe
    // or leads through a symbolic link.
    void download(const std::string& packageID, const ModelDownloadPlan& plan, const CancelToken& cancel,
                  Completion completion);

    // Ends the package's waiting call with CancellationError at once, and its
    // transfers soon after. No transfer started before puts a file into the
    // package's staging folder once this returns, so the caller may delete it.
    void cancel(const std::string& packageID);

    // The bytes of `files` downloaded so far: the size of each complete
    // staged file and, for a file in flight, what arrived, at most its size.
    std::int64_t downloadedBytes(const std::string& packageID, const std::vector<ModelFile>& files) const;

private:
    struct Waiter {
        std::uint64_t identifier = 0;
        // The files the call waits for.
        std::vector<ModelFile> files;
        Completion completion;
        Connection cancellation;
    };

    void didWriteData(const DownloadTaskInfo& task, std::int64_t totalBytesWritten) override;
    void didFinishDownloading(const DownloadTaskInfo& task, int statusCode,
                              const std::filesystem::path& location) override;
    void didComplete(const DownloadTaskInfo& task, const std::optional<URLError>& error,
                     std::optional<DownloadResumeData> resumeData) override;

    void startDownload(const std::string& packageID, const ModelDownloadPlan& plan, const CancelToken& cancel,
                       const Completion& completion);
    void registerWaiter(const std::string& packageID, const std::vector<ModelFile>& files,
                        const CancelToken& cancel, const Completion& completion);
    void cancelTasks(const std::string& packageID);
    void finishIfComplete(const std::string& packageID);
    void failPackage(const std::string& packageID, std::exception_ptr error);
    // Under lock_. Success also drops the package's resume counts.
    std::optional<Waiter> takeWaiter(const std::string& packageID, bool success);
    void resume(std::optional<Waiter> waiter, std::exception_ptr error);
    void dropRetries(const std::string& packageID);
    // Under lock_.
    std::uint64_t generation(std::string_view packageID) const;
    bool isCurrent(const DownloadTaskInfo& task, std::string_view packageID) const;
    void reportProgress(const std::string& packageID);

    std::filesystem::path stagingFolder(std::string_view packageID) const;

    MainQueue& main_;
    const Defaults& defaults_;
    std::filesystem::path stagingRoot_;
    std::function<void(const std::string&)> onProgress_;
    // Posted reports check it, so none reaches a downloader that is gone.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);

    mutable std::mutex lock_;
    std::map<std::string, Waiter, std::less<>> waiters_;
    std::map<std::string, std::map<std::string, std::int64_t>, std::less<>> inFlight_;
    std::map<std::string, int, std::less<>> retries_;
    // Cancelling a package starts a new generation of its tasks; the events
    // of tasks of an earlier one are dropped.
    std::map<std::string, std::uint64_t, std::less<>> generations_;
    std::map<std::uint64_t, std::uint64_t> taskGenerations_;
    ProgressThrottle throttle_{0.5};
    std::uint64_t nextWaiter_ = 1;

    // Last, so it goes first: its thread ends before the state above.
    std::unique_ptr<DownloaderTransport> transport_;
};

}  // namespace tovira
