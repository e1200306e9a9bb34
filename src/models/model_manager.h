#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_token.h"
#include "base/defaults.h"
#include "base/files.h"
#include "base/main_queue.h"
#include "base/observable.h"
#include "base/paths.h"
#include "base/serial_queue.h"
#include "models/local_model_catalog.h"
#include "models/model_download_plan.h"
#include "models/model_downloader.h"
#include "models/model_package.h"
#include "models/model_readiness.h"
#include "models/pinned_file_list.h"
#include "platform/digest.h"
#include "platform/notifications.h"
#include "platform/tokenizer.h"

namespace tovira {

// The settings keys of the model selection. The speech key is only written:
// the speech selection is worked out anew from the installed packages at
// every launch.
inline constexpr std::string_view selectedSummaryModelKey = "selectedSummaryModel";
inline constexpr std::string_view selectedSpeechModelKey = "selectedSpeechModel";

// The one owner of the on-device model packages: which speech and summary
// package are selected, where each package stands, how far the selected ones
// are prepared; it prepares packages (download, verification, installation)
// and hands out ready package folders under use leases, so that no package
// is deleted while it is read. Made once at launch; it cleans the models
// folder and resumes interrupted downloads then.
//
// Main thread only. Downloads run on the downloader's thread and hashing on
// a utility queue of the manager's own; both report back on the main queue.
class ModelManager {
public:
    using States = std::map<std::string, ModelReadiness, std::less<>>;

    // What the manager works with; everything referenced outlives it.
    struct Services {
        const LocalModelCatalog& catalog;
        const PinnedCatalog& pinned;
        // Ends in "/"; the download addresses are formed under it.
        std::string hubBaseUrl;
        ModelDownloader& downloader;
        Defaults& defaults;
        MainQueue& main;
        const Paths& paths;
        const Digest& digest;
        Notifications& notifications;
        // A downloaded summary package is installed only once its tokenizer
        // loads with this library, the one its model is run with.
        const TokenizerLibrary& tokenizers;
        // The machine's figures, read through these so tests can set them.
        std::function<std::uint64_t()> physicalMemory = Files::physicalMemory;
        std::function<std::int64_t(const std::filesystem::path&)> freeSpace = Files::freeSpace;
    };

    // Throws FileError when the application-data folder cannot be had or
    // made; every later trouble while setting up is absorbed.
    explicit ModelManager(Services services);
    // Stops the running preparations without discarding what they staged,
    // the files in flight included: the next launch resumes them.
    ~ModelManager();
    ModelManager(const ModelManager&) = delete;
    ModelManager& operator=(const ModelManager&) = delete;

    // The catalog's packages, in catalog order.
    const std::vector<ModelPackage>& packages() const { return packages_; }
    const Observable<std::string>& selectedSpeechID() const { return selectedSpeechID_; }
    const Observable<std::string>& selectedSummaryID() const { return selectedSummaryID_; }
    // Readiness by package id; a package without an entry is missing.
    const Observable<States>& states() const { return states_; }
    // The models folder: Application Support/Tovira/Models.
    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& stagingRoot() const { return stagingRoot_; }

    // The selected package of `purpose`. No summary package at all on a
    // machine of 6,999,999,999 bytes of memory or less.
    std::optional<ModelPackage> package(ModelPurpose purpose) const;
    ModelReadiness state(std::string_view packageID) const;
    ModelReadiness state(const ModelPackage& package) const { return state(package.id); }
    // The estimated sizes of the selected packages, added up.
    std::int64_t selectedBytes() const;
    // 0 to 1: how far the selected packages are prepared, weighted by size.
    double selectedProgress() const;

    // Stores the summary selection and writes it to the settings at once;
    // checks nothing and downloads nothing.
    void selectSummaryModel(std::string packageID);

    // A use lease on a ready package: its folder, checked against its
    // receipt. Throws LocalAIError notPrepared, and the package becomes
    // missing, when it is not ready or its files no longer match; while the
    // package is being prepared it throws without touching its state.
    std::filesystem::path acquire(const ModelPackage& package);
    // Gives one lease back; the count never goes below 0.
    void release(const ModelPackage& package);
    int leaseCount(std::string_view packageID) const;
    // Removes an installed package. Throws LocalAIError modelInUse while it
    // is leased or being prepared, unsupportedPackage for an id the catalog
    // does not have, FileError when it cannot be removed.
    void deletePackage(const ModelPackage& package);
    // Selects "parakeet-ultra" and removes the legacy speech package, unless
    // it is leased (then its last release removes it).
    void migrateSpeechModel();

    // Starts preparing the package, unless it is not in the catalog, is the
    // legacy speech package, is ready or is already being prepared.
    void prepare(const ModelPackage& package);
    // Asks for notification permission when nobody decided yet, prepares
    // each package in turn, then calls `done` once the jobs of all of them
    // have ended. Outcomes show only in the states.
    void prepareAll(const std::vector<ModelPackage>& packages, std::function<void()> done = {});
    void prepareAndWait(const ModelPackage& package, std::function<void()> done);
    // Cancels the package's preparation (it ends missing, its staging
    // discarded); without one, discards the staging at once.
    void cancel(const ModelPackage& package);
    // Ends the package's transfers and deletes its staging folder and plan;
    // nothing for an id the catalog does not have.
    void discardStaging(const ModelPackage& package);
    // Whether a preparation runs for the package.
    bool hasJob(std::string_view packageID) const;
    // Moves a downloading package's fraction on to what lies in staging; it
    // never goes down.
    void refreshProgress(const std::string& packageID);

    // The free space a new download of `totalBytes` needs: the bytes and a
    // margin, 100,000,000 bytes below 1,000,000,000 bytes, else a tenth.
    static std::int64_t freeSpaceNeeded(std::int64_t totalBytes);

private:
    struct Job {
        ModelPackage package;
        CancelToken cancel;
        ModelDownloadPlan plan;
        // Downloaded, its files being hashed.
        bool checking = false;
        std::vector<std::function<void()>> waiters;
    };

    void setState(const std::string& packageID, ModelReadiness state);
    void setSelectedSpeechID(std::string packageID);
    std::uint64_t physicalMemory() const;
    std::string memoryDefaultSummaryID() const;
    const ModelPackage* catalogPackage(std::string_view packageID) const;
    std::vector<std::string> keptStagedPackages() const;
    void cleanStagingRoot(const std::vector<std::string>& kept) const;
    void cleanModelsRoot() const;
    void discardStaging(const std::string& packageID);

    // The preparation, in its three stretches on the main thread.
    void runPreparation(const std::shared_ptr<Job>& job);
    void downloaded(const std::shared_ptr<Job>& job, std::exception_ptr error);
    void checked(const std::shared_ptr<Job>& job, std::exception_ptr error);
    void endJob(const std::shared_ptr<Job>& job, std::exception_ptr error);
    void checkFreeSpace(std::int64_t totalBytes) const;
    void install(const Job& job);
    void waitInTurn(std::shared_ptr<const std::vector<ModelPackage>> packages, std::size_t index,
                    std::function<void()> done);
    // Runs `work` on the main queue if the manager still exists then.
    std::function<void()> whileAlive(std::function<void()> work);

    Services services_;
    mutable std::once_flag memoryRead_;
    mutable std::uint64_t memory_ = 0;

    std::vector<ModelPackage> packages_;
    Observable<std::string> selectedSpeechID_;
    Observable<std::string> selectedSummaryID_;
    Observable<States> states_;
    std::filesystem::path root_;
    std::filesystem::path stagingRoot_;
    std::map<std::string, std::shared_ptr<Job>, std::less<>> jobs_;
    std::map<std::string, int, std::less<>> leases_;

    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    // Hashing gigabytes is the slow step of a preparation; it keeps out of
    // the way of the interface and of recordings.
    SerialQueue checks_{"Tovira.ModelCheck", QualityOfService::utility};
};

}  // namespace tovira
