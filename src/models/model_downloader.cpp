#include "models/model_downloader.h"

#include <sys/stat.h>

#include <set>
#include <system_error>
#include <utility>

#include "base/files.h"
#include "models/local_ai_error.h"
#include "models/local_path.h"
#include "models/model_folders.h"

namespace tovira {
namespace {

constexpr int maximumResumes = 3;
constexpr double requestTimeoutSeconds = 60;
// A file's bytes arrive beside the place it is moved to once whole, under its
// name and this: inside the package's staging folder, so they stay with its
// plan across runs and go with it when the staging is discarded.
constexpr std::string_view partialSuffix = ".partial";

std::string taskDescription(std::string_view packageID, std::string_view localPath) {
    std::string description(packageID);
    description += '\n';
    description += localPath;
    return description;
}

struct TaskName {
    std::string packageID;
    std::string localPath;
};

// The package id and local path of a task's description: split at the first
// line feed, skipping empty pieces; the path keeps any later line feeds.
// Tasks described otherwise are not the downloader's.
std::optional<TaskName> parseTaskDescription(std::string_view description) {
    const std::size_t idStart = description.find_first_not_of('\n');
    if (idStart == std::string_view::npos) return std::nullopt;
    const std::size_t idEnd = description.find('\n', idStart);
    if (idEnd == std::string_view::npos) return std::nullopt;
    const std::size_t pathStart = description.find_first_not_of('\n', idEnd);
    if (pathStart == std::string_view::npos) return std::nullopt;
    return TaskName{std::string(description.substr(idStart, idEnd - idStart)),
                    std::string(description.substr(pathStart))};
}

std::string retryPrefix(std::string_view packageID) { return std::string(packageID) + '\n'; }

// Whether `file` lies whole in `folder`: a regular file of exactly its size,
// reached through no symbolic link. An attribute that cannot be read counts
// as not complete.
bool isFileComplete(const ModelFile& file, const std::filesystem::path& folder) {
    if (!isSafeRelativePath(file.localPath) || hasSymbolicLinkOnTheWay(folder, file.localPath)) return false;
    struct stat attributes {};
    if (::lstat((folder / file.localPath).c_str(), &attributes) != 0) return false;
    return S_ISREG(attributes.st_mode) && static_cast<std::int64_t>(attributes.st_size) == file.size;
}

bool allComplete(const std::vector<ModelFile>& files, const std::filesystem::path& folder) {
    for (const ModelFile& file : files) {
        if (!isFileComplete(file, folder)) return false;
    }
    return true;
}

const ModelFile* fileAt(const std::vector<ModelFile>& files, std::string_view localPath) {
    for (const ModelFile& file : files) {
        if (file.localPath == localPath) return &file;
    }
    return nullptr;
}

// Puts the finished file at `destination`, replacing what lay there.
void moveIntoPlace(const std::filesystem::path& location, const std::filesystem::path& destination) {
    Files::createFolder(destination.parent_path());
    std::error_code error;
    std::filesystem::remove(destination, error);
    if (error) throw FileError(destination, "remove", error.value());
    std::filesystem::rename(location, destination, error);
    if (error) throw FileError(destination, "rename", error.value());
}

// Where the bytes of `file` arrive in `folder`.
std::filesystem::path partialLocation(const std::filesystem::path& folder, const ModelFile& file) {
    return fileLocation(folder, file.localPath + std::string(partialSuffix));
}

// The bytes of `file` that an earlier transfer left in `folder`, 0 for none.
std::int64_t partialBytes(const std::filesystem::path& folder, const ModelFile& file) {
    if (!isSafeRelativePath(file.localPath)) return 0;
    const auto partial = folder / (file.localPath + std::string(partialSuffix));
    struct stat attributes {};
    if (::lstat(partial.c_str(), &attributes) != 0 || !S_ISREG(attributes.st_mode)) return 0;
    return static_cast<std::int64_t>(attributes.st_size);
}

// Readies what an earlier transfer left of `file` for the next one to go on
// from; true when that left the file whole, which is then moved into place.
// Bytes past the file's size cannot be its own: they go, as does anything
// but a regular file in their place.
bool takePartial(const std::filesystem::path& folder, const ModelFile& file) {
    const auto partial = partialLocation(folder, file);
    Files::createFolder(partial.parent_path());
    struct stat attributes {};
    if (::lstat(partial.c_str(), &attributes) != 0) return false;
    const bool regular = S_ISREG(attributes.st_mode);
    if (regular && static_cast<std::int64_t>(attributes.st_size) == file.size) {
        moveIntoPlace(partial, fileLocation(folder, file.localPath));
        return true;
    }
    if (!regular || static_cast<std::int64_t>(attributes.st_size) > file.size) {
        std::error_code error;
        std::filesystem::remove_all(partial, error);
        if (error) throw FileError(partial, "remove", error.value());
    }
    return false;
}

}  // namespace

ModelDownloader::ModelDownloader(std::unique_ptr<DownloaderTransport> transport, MainQueue& main,
                                 const Defaults& defaults, std::filesystem::path stagingRoot)
    : main_(main), defaults_(defaults), stagingRoot_(std::move(stagingRoot)), transport_(std::move(transport)) {
    transport_->setDelegate(*this);
}

ModelDownloader::~ModelDownloader() {
    // Work of ours may still be running on the transport's thread, and it
    // calls the transport: `transport_` keeps pointing at it until it is gone.
    transport_.get_deleter()(transport_.get());
    (void)transport_.release();
}

std::filesystem::path ModelDownloader::defaultStagingRoot(const Paths& paths) {
    try {
        const auto support = paths.applicationSupport();
        Files::createFolder(support);
        return modelFolders::stagingRoot(support);
    } catch (const std::exception&) {
        return modelFolders::stagingRoot(paths.temporary());
    }
}

void ModelDownloader::setOnProgress(std::function<void(const std::string& packageID)> onProgress) {
    onProgress_ = std::move(onProgress);
}

void ModelDownloader::download(const std::string& packageID, const ModelDownloadPlan& plan,
                               const CancelToken& cancel, Completion completion) {
    const auto folder = stagingFolder(packageID);
    Files::createFolder(folder);
    // A plan is a file on disk: none of its paths may lead out of staging.
    for (const ModelFile& file : plan.files) {
        fileLocation(folder, file.localPath);
        partialLocation(folder, file);
    }
    transport_->perform([this, packageID, plan, cancel, completion = std::move(completion)] {
        startDownload(packageID, plan, cancel, completion);
    });
}

void ModelDownloader::startDownload(const std::string& packageID, const ModelDownloadPlan& plan,
                                    const CancelToken& cancel, const Completion& completion) {
    // Every call gets its full count of resumes, so a retry after a failure
    // is not cut short by the failures before it.
    dropRetries(packageID);
    if (cancel.isCancelled()) {
        cancelTasks(packageID);
        main_.async([completion] { completion(std::make_exception_ptr(CancellationError())); });
        return;
    }
    std::set<std::string, std::less<>> attached;
    for (const DownloadTaskInfo& task : transport_->tasks()) {
        if (task.state != DownloadTaskState::running) continue;
        auto name = parseTaskDescription(task.description);
        if (name && name->packageID == packageID) attached.insert(std::move(name->localPath));
    }
    const auto folder = stagingFolder(packageID);
    const bool allowsExpensive = defaults_.boolValue(downloadOverCellularKey).value_or(false);
    for (const ModelFile& file : plan.files) {
        if (isFileComplete(file, folder) || attached.contains(file.localPath)) continue;
        try {
            if (takePartial(folder, file)) continue;
        } catch (...) {
            // This call ends here, and so does an earlier one it takes over from.
            std::optional<Waiter> earlier;
            {
                std::lock_guard lock(lock_);
                earlier = takeWaiter(packageID, false);
            }
            resume(std::move(earlier), std::make_exception_ptr(CancellationError()));
            main_.async([completion, error = std::current_exception()] { completion(error); });
            return;
        }
        // Events come on this thread, so none can arrive before the task is known.
        const std::uint64_t task = transport_->startTask(
            DownloadRequest{file.url, requestTimeoutSeconds, allowsExpensive, partialLocation(folder, file)},
            taskDescription(packageID, file.localPath));
        std::lock_guard lock(lock_);
        taskGenerations_[task] = generation(packageID);
    }
    registerWaiter(packageID, plan.files, cancel, completion);
}

void ModelDownloader::registerWaiter(const std::string& packageID, const std::vector<ModelFile>& files,
                                     const CancelToken& cancel, const Completion& completion) {
    std::optional<Waiter> earlier;
    std::uint64_t identifier = 0;
    {
        std::unique_lock lock(lock_);
        if (allComplete(files, stagingFolder(packageID))) {
            lock.unlock();
            main_.async([completion] { completion(nullptr); });
            return;
        }
        if (cancel.isCancelled()) {
            lock.unlock();
            main_.async([completion] { completion(std::make_exception_ptr(CancellationError())); });
            return;
        }
        earlier = takeWaiter(packageID, false);
        identifier = nextWaiter_++;
        waiters_[packageID] = Waiter{identifier, files, completion, {}};
    }
    resume(std::move(earlier), std::make_exception_ptr(CancellationError()));
    // Connected once the waiter stands, so a cancellation from now on finds it;
    // one that came just before runs the handler at once.
    Connection cancellation = cancel.onCancel([this, packageID] { this->cancel(packageID); });
    std::lock_guard lock(lock_);
    const auto waiter = waiters_.find(packageID);
    if (waiter != waiters_.end() && waiter->second.identifier == identifier) {
        waiter->second.cancellation = std::move(cancellation);
    }
}

void ModelDownloader::cancel(const std::string& packageID) {
    std::optional<Waiter> waiter;
    {
        std::lock_guard lock(lock_);
        ++generations_[packageID];
        waiter = takeWaiter(packageID, false);
    }
    resume(std::move(waiter), std::make_exception_ptr(CancellationError()));
    // In order with calls already on their way, so their tasks and waiter end too.
    transport_->perform([this, packageID] {
        cancelTasks(packageID);
        std::optional<Waiter> late;
        {
            std::lock_guard lock(lock_);
            late = takeWaiter(packageID, false);
        }
        resume(std::move(late), std::make_exception_ptr(CancellationError()));
    });
}

void ModelDownloader::cancelTasks(const std::string& packageID) {
    for (const DownloadTaskInfo& task : transport_->tasks()) {
        const auto name = parseTaskDescription(task.description);
        if (name && name->packageID == packageID && task.state == DownloadTaskState::running) {
            transport_->cancelTask(task.identifier);
        }
    }
}

std::int64_t ModelDownloader::downloadedBytes(const std::string& packageID,
                                              const std::vector<ModelFile>& files) const {
    std::map<std::string, std::int64_t> inFlight;
    {
        std::lock_guard lock(lock_);
        if (const auto entry = inFlight_.find(packageID); entry != inFlight_.end()) inFlight = entry->second;
    }
    const auto folder = stagingFolder(packageID);
    std::int64_t total = 0;
    for (const ModelFile& file : files) {
        if (isFileComplete(file, folder)) {
            total += file.size;
        } else if (const auto bytes = inFlight.find(file.localPath); bytes != inFlight.end()) {
            total += std::min(bytes->second, file.size);
        } else {
            // What an earlier run left, before its transfer reports.
            total += std::min(partialBytes(folder, file), file.size);
        }
    }
    return total;
}

void ModelDownloader::didWriteData(const DownloadTaskInfo& task, std::int64_t totalBytesWritten) {
    const auto name = parseTaskDescription(task.description);
    if (!name) return;
    bool report = false;
    {
        std::lock_guard lock(lock_);
        inFlight_[name->packageID][name->localPath] = totalBytesWritten;
        report = throttle_.admit(name->packageID, main_.clock().uptime());
    }
    if (report) reportProgress(name->packageID);
}

void ModelDownloader::didFinishDownloading(const DownloadTaskInfo& task, int statusCode,
                                           const std::filesystem::path& location) {
    const auto name = parseTaskDescription(task.description);
    if (!name) return;
    const auto plan = readPlan(modelFolders::planFile(stagingRoot_, name->packageID));
    const ModelFile* file = plan ? fileAt(plan->files, name->localPath) : nullptr;
    const auto folder = stagingFolder(name->packageID);
    std::exception_ptr failure;
    {
        // Held while the file moves in, so that a cancellation either comes
        // first and the file is dropped, or waits until it lies in staging.
        std::lock_guard lock(lock_);
        if (!isCurrent(task, name->packageID)) return;
        if (!file) {
            // The plan went, or no longer lists the file. A call waiting for
            // it would wait for ever; a stray task's data is simply dropped.
            const auto waiter = waiters_.find(name->packageID);
            if (waiter == waiters_.end() || !fileAt(waiter->second.files, name->localPath)) return;
            failure = std::make_exception_ptr(LocalAIError::invalidArtifact("manifest"));
        } else {
            try {
                // The plan on disk may have been edited since the call began.
                const auto destination = fileLocation(folder, file->localPath);
                if (statusCode < 200 || statusCode > 299) throw URLError(URLError::Code::badServerResponse);
                moveIntoPlace(location, destination);
                if (!isFileComplete(*file, folder)) {
                    std::error_code ignored;
                    std::filesystem::remove(destination, ignored);
                    throw LocalAIError::invalidArtifact(file->localPath);
                }
                if (const auto entry = inFlight_.find(name->packageID); entry != inFlight_.end()) {
                    entry->second.erase(name->localPath);
                }
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) return failPackage(name->packageID, failure);
    reportProgress(name->packageID);
    finishIfComplete(name->packageID);
}

void ModelDownloader::didComplete(const DownloadTaskInfo& task, const std::optional<URLError>& error,
                                  std::optional<DownloadResumeData> resumeData) {
    const auto name = parseTaskDescription(task.description);
    if (!name) return;
    int failures = 0;
    std::uint64_t taskGeneration = 0;
    {
        std::lock_guard lock(lock_);
        const bool current = isCurrent(task, name->packageID);
        const auto known = taskGenerations_.find(task.identifier);
        if (known != taskGenerations_.end()) {
            taskGeneration = known->second;
            taskGenerations_.erase(known);
        }
        if (!error || !current) return;
        failures = ++retries_[task.description];
    }
    if (resumeData && failures <= maximumResumes) {
        const std::uint64_t resumed = transport_->resumeTask(std::move(*resumeData), task.description);
        std::lock_guard lock(lock_);
        taskGenerations_[resumed] = taskGeneration;
        return;
    }
    if (error->code() == URLError::Code::cancelled) return;
    failPackage(name->packageID, std::make_exception_ptr(*error));
}

void ModelDownloader::finishIfComplete(const std::string& packageID) {
    const auto plan = readPlan(modelFolders::planFile(stagingRoot_, packageID));
    const auto folder = stagingFolder(packageID);
    if (!plan || !allComplete(plan->files, folder)) return;
    // Nothing of a transfer goes into the installed package.
    for (const ModelFile& file : plan->files) {
        if (!isSafeRelativePath(file.localPath)) continue;
        std::error_code ignored;
        std::filesystem::remove(folder / (file.localPath + std::string(partialSuffix)), ignored);
    }
    std::optional<Waiter> waiter;
    {
        std::lock_guard lock(lock_);
        waiter = takeWaiter(packageID, true);
    }
    resume(std::move(waiter), nullptr);
}

// The waiting call ends with the error; the package's other transfers go on.
void ModelDownloader::failPackage(const std::string& packageID, std::exception_ptr error) {
    std::optional<Waiter> waiter;
    {
        std::lock_guard lock(lock_);
        waiter = takeWaiter(packageID, false);
    }
    resume(std::move(waiter), std::move(error));
}

std::optional<ModelDownloader::Waiter> ModelDownloader::takeWaiter(const std::string& packageID, bool success) {
    if (success) std::erase_if(retries_, [&](const auto& entry) { return entry.first.starts_with(retryPrefix(packageID)); });
    const auto waiter = waiters_.find(packageID);
    if (waiter == waiters_.end()) return std::nullopt;
    Waiter taken = std::move(waiter->second);
    waiters_.erase(waiter);
    return taken;
}

void ModelDownloader::resume(std::optional<Waiter> waiter, std::exception_ptr error) {
    if (!waiter) return;
    waiter->cancellation.disconnect();
    main_.async([completion = std::move(waiter->completion), error] { completion(error); });
}

void ModelDownloader::dropRetries(const std::string& packageID) {
    std::lock_guard lock(lock_);
    std::erase_if(retries_, [&](const auto& entry) { return entry.first.starts_with(retryPrefix(packageID)); });
}

std::uint64_t ModelDownloader::generation(std::string_view packageID) const {
    const auto entry = generations_.find(packageID);
    return entry == generations_.end() ? 0 : entry->second;
}

// Tasks the downloader did not start (none, as transfers end with the
// process) count as current.
bool ModelDownloader::isCurrent(const DownloadTaskInfo& task, std::string_view packageID) const {
    const auto known = taskGenerations_.find(task.identifier);
    return known == taskGenerations_.end() || known->second == generation(packageID);
}

void ModelDownloader::reportProgress(const std::string& packageID) {
    main_.async([this, alive = std::weak_ptr<int>(lifetime_), packageID] {
        if (alive.lock() && onProgress_) onProgress_(packageID);
    });
}

std::filesystem::path ModelDownloader::stagingFolder(std::string_view packageID) const {
    return modelFolders::stagingPackageFolder(stagingRoot_, packageID);
}

}  // namespace tovira
