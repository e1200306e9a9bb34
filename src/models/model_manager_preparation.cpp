#include "models/model_manager.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "base/files.h"
#include "base/json.h"
#include "base/task.h"
#include "models/local_ai_error.h"
#include "models/model_failure_description.h"
#include "models/model_file_verification.h"
#include "models/model_folders.h"
#include "models/model_receipt.h"
#include "models/resolve_urls.h"

namespace tovira {
namespace {

namespace ids = modelPackageIDs;

std::int64_t totalSize(const std::vector<ModelFile>& files) {
    std::int64_t total = 0;
    for (const ModelFile& file : files) total += file.size;
    return total;
}

Json readJsonFile(const std::filesystem::path& file) { return parseJson(Files::read(file)); }

// The package's own files make sense for its purpose: a summary package's
// tokenizer loads, as strictly as the summary engine loads it, and its
// configuration names the model family; a speech package's vocabulary is a
// non-empty object.
void checkPackageContents(const LocalModelCatalog::Definition& definition, const std::filesystem::path& folder,
                          const TokenizerLibrary& tokenizers) {
    if (definition.package.purpose == ModelPurpose::summary) {
        tokenizers.loadFromFolder(folder, true);
        const Json config = readJsonFile(folder / "config.json");
        const Json* modelType = config.isObject() ? config.find("model_type") : nullptr;
        if (!modelType || !modelType->isString() || modelType->asString() != "gemma4") {
            throw LocalAIError::invalidArtifact("model_type");
        }
    } else {
        const Json vocabulary = readJsonFile(folder / "parakeet_vocab.json");
        if (!vocabulary.isObject() || vocabulary.asObject().empty()) {
            throw LocalAIError::invalidArtifact("parakeet_vocab.json");
        }
    }
}

// Removes a package's staging folder, all of it. The transfers being
// cancelled delete their partial files in it meanwhile, on their own thread,
// and the library's remove_all stops at an entry that went between listing
// and removal, leaving the rest: it is run again while that is its only
// trouble. Nothing new is written there once the downloader has cancelled.
void removeStaging(const std::filesystem::path& folder) {
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::remove_all(folder, error);
        if (error.value() != ENOENT) return;
    }
}

// Puts the staged folder where the installed package is. An installed
// package is swapped out in one step, so a failure leaves either the old
// package or the new one in place, never neither; the old one then goes.
void replaceFolder(const std::filesystem::path& staged, const std::filesystem::path& installed) {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(installed, error))) {
        if (::rename(staged.c_str(), installed.c_str()) != 0) throw FileError(installed, "rename", errno);
        return;
    }
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) throw FileError(installed, "exchange", errno);
        // A file system that cannot swap: the old package steps aside first
        // and comes back when the new one cannot take its place.
        std::filesystem::path aside = staged;
        aside += ".replaced";
        std::filesystem::remove_all(aside, error);
        if (::rename(installed.c_str(), aside.c_str()) != 0) throw FileError(installed, "rename", errno);
        if (::rename(staged.c_str(), installed.c_str()) != 0) {
            const int failure = errno;
            ::rename(aside.c_str(), installed.c_str());
            throw FileError(installed, "rename", failure);
        }
        std::filesystem::remove_all(aside, error);
        return;
    }
    std::filesystem::remove_all(staged, error);
}

}  // namespace

std::int64_t ModelManager::freeSpaceNeeded(std::int64_t totalBytes) {
    const std::int64_t margin = totalBytes < 1'000'000'000 ? 100'000'000 : totalBytes / 10;
    return totalBytes + margin;
}

void ModelManager::prepare(const ModelPackage& package) {
    if (!services_.catalog.definition(package) || package.id == ids::parakeetV3 || state(package) == ModelReadiness::ready() ||
        hasJob(package.id)) {
        return;
    }
    setState(package.id, ModelReadiness::preparing());
    auto job = std::make_shared<Job>();
    job->package = package;
    jobs_[package.id] = job;
    services_.main.async(whileAlive([this, job] { runPreparation(job); }));
}

void ModelManager::prepareAll(const std::vector<ModelPackage>& packages, std::function<void()> done) {
    // Asked once, before the first downloads; nothing waits for the answer
    // and no notification is ever posted.
    if (services_.notifications.authorizationStatus() == Notifications::AuthorizationStatus::notDetermined) {
        services_.notifications.requestAuthorization({.alert = true, .sound = true});
    }
    for (const ModelPackage& package : packages) prepare(package);
    waitInTurn(std::make_shared<const std::vector<ModelPackage>>(packages), 0, std::move(done));
}

void ModelManager::waitInTurn(std::shared_ptr<const std::vector<ModelPackage>> packages, std::size_t index,
                              std::function<void()> done) {
    for (; index < packages->size(); ++index) {
        const auto job = jobs_.find((*packages)[index].id);
        if (job == jobs_.end()) continue;
        job->second->waiters.push_back(
            whileAlive([this, packages, index, done] { waitInTurn(packages, index + 1, done); }));
        return;
    }
    if (done) done();
}

void ModelManager::prepareAndWait(const ModelPackage& package, std::function<void()> done) {
    prepare(package);
    const auto job = jobs_.find(package.id);
    if (job == jobs_.end()) {
        if (done) done();
        return;
    }
    if (done) job->second->waiters.push_back(std::move(done));
}

void ModelManager::cancel(const ModelPackage& package) {
    if (const auto job = jobs_.find(package.id); job != jobs_.end()) {
        job->second->cancel.cancel();
        return;
    }
    discardStaging(package);
}

void ModelManager::discardStaging(const ModelPackage& package) {
    // Only a catalog id names a folder of ours.
    if (catalogPackage(package.id)) discardStaging(package.id);
}

void ModelManager::discardStaging(const std::string& packageID) {
    services_.downloader.cancel(packageID);
    removeStaging(modelFolders::stagingPackageFolder(stagingRoot_, packageID));
    std::error_code ignored;
    std::filesystem::remove(modelFolders::planFile(stagingRoot_, packageID), ignored);
}

void ModelManager::refreshProgress(const std::string& packageID) {
    const auto fraction = state(packageID).fraction();
    if (!fraction) return;
    const auto plan = readPlan(modelFolders::planFile(stagingRoot_, packageID));
    if (!plan) return;
    const std::int64_t total = totalSize(plan->files);
    if (total < 1) return;
    const std::int64_t done = services_.downloader.downloadedBytes(packageID, plan->files);
    const double progress = std::min(static_cast<double>(done) / static_cast<double>(total), 1.0);
    setState(packageID, ModelReadiness::downloading(std::max(*fraction, progress)));
}

void ModelManager::checkFreeSpace(std::int64_t totalBytes) const {
    const std::int64_t available = services_.freeSpace(root_);
    const std::int64_t needed = freeSpaceNeeded(totalBytes);
    if (available < needed) throw LocalAIError::noSpace(needed);
}

// Plan (or resume the stored plan), then hand the plan to the downloader.
void ModelManager::runPreparation(const std::shared_ptr<Job>& job) {
    const std::string& id = job->package.id;
    try {
        const auto* definition = services_.catalog.definition(job->package);
        if (!definition) throw LocalAIError::unsupportedPackage();
        const std::vector<ModelFile> files = resolveURLs(*definition, services_.pinned, services_.hubBaseUrl);
        const auto planFile = modelFolders::planFile(stagingRoot_, id);
        const auto stored = readPlan(planFile);
        std::vector<ModelFile> storedFiles = stored ? stored->files : std::vector<ModelFile>{};
        sortByLocalPath(storedFiles);
        if (stored && stored->fingerprint == definition->fingerprint() && storedFiles == files) {
            // Nothing staged is touched: every complete file counts.
            job->plan = *stored;
        } else {
            const std::int64_t total = totalSize(files);
            if (total < 1) throw LocalAIError::invalidArtifact("empty manifest");
            checkFreeSpace(total);
            requiredFiles(files, *definition);
            const auto staging = modelFolders::stagingPackageFolder(stagingRoot_, id);
            removeStaging(staging);
            Files::createFolder(staging);
            job->plan = ModelDownloadPlan{{definition->fingerprint(), files}};
            writeFingerprintedFiles(planFile, job->plan);
        }
        setState(id, ModelReadiness::downloading(0));
        refreshProgress(id);
        services_.downloader.download(id, job->plan, job->cancel, [this, alive = std::weak_ptr<int>(lifetime_), job](
                                                             std::exception_ptr error) {
            if (alive.lock()) downloaded(job, std::move(error));
        });
    } catch (...) {
        endJob(job, std::current_exception());
    }
}

// Every file is staged: hash them and check the package's own files, off
// the main thread.
void ModelManager::downloaded(const std::shared_ptr<Job>& job, std::exception_ptr error) {
    if (error) return endJob(job, std::move(error));
    if (job->cancel.isCancelled()) return endJob(job, std::make_exception_ptr(CancellationError()));
    setState(job->package.id, ModelReadiness::preparing());
    const auto* definition = services_.catalog.definition(job->package);
    if (!definition) return endJob(job, std::make_exception_ptr(LocalAIError::unsupportedPackage()));
    job->checking = true;
    checks_.async([&main = services_.main, &digest = services_.digest, &tokenizers = services_.tokenizers,
                   definition = *definition, files = job->plan.files,
                   folder = modelFolders::stagingPackageFolder(stagingRoot_, job->package.id),
                   alive = std::weak_ptr<int>(lifetime_), this, job] {
        std::exception_ptr failure;
        try {
            verifyPlanFiles(files, folder, digest, job->cancel);
            job->cancel.check();
            checkPackageContents(definition, folder, tokenizers);
        } catch (...) {
            failure = std::current_exception();
        }
        main.async([alive, this, job, failure] {
            if (alive.lock()) checked(job, failure);
        });
    });
}

// The staged package is sound: install it with its receipt.
void ModelManager::checked(const std::shared_ptr<Job>& job, std::exception_ptr error) {
    if (error) return endJob(job, std::move(error));
    if (job->cancel.isCancelled()) return endJob(job, std::make_exception_ptr(CancellationError()));
    try {
        install(*job);
    } catch (...) {
        return endJob(job, std::current_exception());
    }
    endJob(job, nullptr);
}

void ModelManager::install(const Job& job) {
    const std::string& id = job.package.id;
    const auto staging = modelFolders::stagingPackageFolder(stagingRoot_, id);
    writeFingerprintedFiles(modelFolders::receiptFile(staging), ModelReceipt{{job.plan.fingerprint, job.plan.files}});
    replaceFolder(staging, modelFolders::packageFolder(root_, id));
    std::error_code ignored;
    std::filesystem::remove(modelFolders::planFile(stagingRoot_, id), ignored);
}

void ModelManager::endJob(const std::shared_ptr<Job>& job, std::exception_ptr error) {
    const std::string id = job->package.id;
    if (!error) {
        setState(id, ModelReadiness::ready());
        if (id == ids::parakeetUltra) migrateSpeechModel();
    } else if (job->cancel.isCancelled() || TaskResult<void>::failure(error).wasCancelled()) {
        discardStaging(id);
        setState(id, ModelReadiness::missing());
    } else {
        try {
            std::rethrow_exception(error);
        } catch (const LocalAIError& failure) {
            // The staged files are wrong or could never be used: start afresh next time.
            discardStaging(id);
            setState(id, ModelReadiness::failed(failure.description()));
        } catch (const std::exception& failure) {
            // A network, server or file trouble: what is staged stays, so the
            // next preparation resumes with the stored plan.
            setState(id, ModelReadiness::failed(modelFailureDescription(failure)));
        } catch (...) {
            setState(id, ModelReadiness::failed(modelFailureDescription(std::runtime_error("unknown failure"))));
        }
    }
    if (const auto entry = jobs_.find(id); entry != jobs_.end() && entry->second == job) jobs_.erase(entry);
    for (auto& waiter : job->waiters) waiter();
}

}  // namespace tovira
