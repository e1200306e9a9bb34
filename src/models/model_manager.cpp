/*
 * Tracks how ready each catalog package is, which speech and summary package is selected, and how
 * many users hold an installed one. The constructor works in a fixed order: it finds resumable
 * plans, cleans both folders, verifies what is installed, settles the selections and then prepares
 * the kept packages again. Afterwards acquire verifies a package and counts a lease, release gives
 * the lease back, and deletePackage refuses while a job or lease exists. The job table, lease
 * counts and state map are shared by these methods, so a change to one affects the others.
 */
#include "models/model_manager.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "models/installed_memory.h"
#include "models/local_ai_error.h"
#include "models/model_file_verification.h"
#include "models/model_folders.h"

namespace tovira {
namespace {

namespace ids = modelPackageIDs;

// Below this many bytes package() offers no summary model: 6,999,999,999 gives none, 7,000,000,000
// is enough.
constexpr std::uint64_t summaryModelMinimumMemory = 7'000'000'000;

// A name of the staging root with every ".plan.json" taken out: a package
// id for both the package's staging folder and its plan.
std::string stagedPackageName(std::string name) {
    const std::string suffix(modelFolders::planFileSuffix);
    // The search starts over after each removal, so a suffix formed by the joined remains goes
    // too: "x.plan.plan.json.json" becomes "x.plan.json", then "x".
    for (std::size_t at = name.find(suffix); at != std::string::npos; at = name.find(suffix)) name.erase(at, suffix.size());
    return name;
}

// What lies in a folder; nothing when it cannot be listed.
std::vector<std::filesystem::path> entriesOf(const std::filesystem::path& folder) {
    try {
        return Files::list(folder);
    } catch (const FileError&) {
        return {};
    }
}

void removeQuietly(const std::filesystem::path& item) {
    // A failed removal is dropped: the leftover is met again by the cleaning at the next
    // construction.
    std::error_code ignored;
    std::filesystem::remove_all(item, ignored);
}

}  // namespace

ModelManager::ModelManager(Services services)
    : services_(std::move(services)), packages_(services_.catalog.packages()) {
    const auto support = services_.paths.applicationSupport();
    // A FileError here leaves the constructor, while failures to create the models folder or
    // exclude it from backups are tolerated below.
    Files::createFolder(support);
    root_ = modelFolders::modelsRoot(support);
    stagingRoot_ = services_.downloader.stagingRoot();

    try {
        Files::createFolder(root_);
    } catch (const FileError&) {
    }
    try {
        Files::excludeFromBackup(root_);
    } catch (const FileError&) {
    }

    // Must come before the cleaning, which deletes whatever isn't in this list; the list also
    // decides at the end what is prepared again.
    const std::vector<std::string> kept = keptStagedPackages();
    cleanStagingRoot(kept);

    // A provisional value held in memory; the final choice is stored further down, once the states
    // are known.
    selectedSpeechID_.set(std::string(ids::parakeetUltra));
    selectedSummaryID_.set(services_.defaults.stringValue(selectedSummaryModelKey).value_or(memoryDefaultSummaryID()));
    const ModelPackage* summary = catalogPackage(*selectedSummaryID_);
    // Replaces and stores anew an id that is unknown or names a speech package. A default taken
    // because nothing was stored isn't written.
    if (!summary || summary->purpose != ModelPurpose::summary) selectSummaryModel(memoryDefaultSummaryID());

    cleanModelsRoot();

    States states;
    for (const auto& definition : services_.catalog.catalogDefinitions()) {
        const auto folder = modelFolders::packageFolder(root_, definition.package.id);
        states.insert_or_assign(definition.package.id,
                                verifyInstalled(folder, definition) ? ModelReadiness::ready() : ModelReadiness::missing());
    }
    states_.set(std::move(states));

    const bool ultraReady = state(ids::parakeetUltra) == ModelReadiness::ready();
    const bool legacyReady = state(ids::parakeetV3) == ModelReadiness::ready();
    // The legacy package is chosen only when it is ready and the ultra one isn't; with neither
    // ready, ultra wins.
    const bool ultra = ultraReady || !legacyReady;
    setSelectedSpeechID(std::string(ultra ? ids::parakeetUltra : ids::parakeetV3));
    if (ultra) migrateSpeechModel();

    // The downloader holds this callback and may outlive the manager. The weak pointer expires
    // with lifetime_, so a call after that does nothing.
    services_.downloader.setOnProgress([this, alive = std::weak_ptr<int>(lifetime_)](const std::string& packageID) {
        if (alive.lock()) refreshProgress(packageID);
    });

    for (const ModelPackage& package : packages_) {
        // A package that already verified as installed is skipped, even if its plan is still in
        // the staging folder.
        if (std::find(kept.begin(), kept.end(), package.id) != kept.end() &&
            state(package) != ModelReadiness::ready()) {
            prepare(package);
        }
    }
}

ModelManager::~ModelManager() {
    // A download is left to the downloader, which keeps what arrived when it
    // goes: cancelling it would drop the files in flight. The hashing stops.
    // With the manager gone nothing handles an outcome; the staging stays for
    // the next launch to resume.
    for (const auto& [id, job] : jobs_) {
        if (job->checking) job->cancel.cancel();
    }
}

std::vector<std::string> ModelManager::keptStagedPackages() const {
    std::vector<std::string> kept;
    for (const auto& definition : services_.catalog.catalogDefinitions()) {
        // The legacy package is never resumed: left out here, its staging folder and plan are
        // removed by cleanStagingRoot.
        if (definition.package.id == ids::parakeetV3) continue;
        const auto plan = readPlan(modelFolders::planFile(stagingRoot_, definition.package.id));
        if (plan && plan->fingerprint == definition.fingerprint()) kept.push_back(definition.package.id);
    }
    return kept;
}

// A kept package keeps its staging folder and plan; plans of other
// revisions, folders without a valid plan and stray files go.
void ModelManager::cleanStagingRoot(const std::vector<std::string>& kept) const {
    for (const auto& entry : entriesOf(stagingRoot_)) {
        // A package's folder and its plan both reduce to the same id, so they are kept or removed
        // together.
        const std::string package = stagedPackageName(entry.filename().string());
        if (std::find(kept.begin(), kept.end(), package) == kept.end()) removeQuietly(entry);
    }
}

// Only package folders stay beside the staging root, and the tag that keeps
// the folder out of backups. The legacy package's folder stays too: the
// speech migration decides about it.
void ModelManager::cleanModelsRoot() const {
    for (const auto& entry : entriesOf(root_)) {
        const std::string name = entry.filename().string();
        if (name == modelFolders::stagingFolderName || name == "CACHEDIR.TAG") continue;
        if (!catalogPackage(name)) removeQuietly(entry);
    }
}

std::optional<ModelPackage> ModelManager::package(ModelPurpose purpose) const {
    // This limit also takes the summary package out of selectedBytes and selectedProgress, which
    // both ask here.
    if (purpose == ModelPurpose::summary && physicalMemory() < summaryModelMinimumMemory) return std::nullopt;
    const std::string& selected = purpose == ModelPurpose::speech ? *selectedSpeechID_ : *selectedSummaryID_;
    const ModelPackage* found = catalogPackage(selected);
    // The id must also be of the requested kind, otherwise a summary id could be handed out for
    // speech.
    if (!found || found->purpose != purpose) return std::nullopt;
    return *found;
}

ModelReadiness ModelManager::state(std::string_view packageID) const {
    const auto entry = states_->find(packageID);
    return entry == states_->end() ? ModelReadiness::missing() : entry->second;
}

std::int64_t ModelManager::selectedBytes() const {
    std::int64_t total = 0;
    for (ModelPurpose purpose : allModelPurposes) {
        if (const auto selected = package(purpose)) total += selected->estimatedBytes;
    }
    return total;
}

// Weights each selected package by its size: with 600 bytes ready and 400 bytes half downloaded
// the result is (600 + 200) / 1000 = 0.8.
double ModelManager::selectedProgress() const {
    double total = 0;
    double done = 0;
    for (ModelPurpose purpose : allModelPurposes) {
        const auto selected = package(purpose);
        if (!selected) continue;
        const auto size = static_cast<double>(selected->estimatedBytes);
        total += size;
        const ModelReadiness readiness = state(*selected);
        switch (readiness.kind()) {
        case ModelReadiness::Case::downloading: done += readiness.fraction().value_or(0) * size; break;
        // Preparing holds back one percent: a package of 400 bytes counts 396 here and the last 4
        // once it is ready.
        case ModelReadiness::Case::preparing: done += 0.99 * size; break;
        case ModelReadiness::Case::ready: done += size; break;
        case ModelReadiness::Case::missing:
        case ModelReadiness::Case::failed: break;
        }
    }
    // With nothing selected the total is 0 and must not become a divisor.
    if (total <= 0) return 0;
    return std::min(done / total, 1.0);
}

void ModelManager::selectSummaryModel(std::string packageID) {
    // Stored before the string is moved into the selection; the other way round, a moved-from id
    // would be saved.
    services_.defaults.set(selectedSummaryModelKey, Json(packageID));
    selectedSummaryID_.set(std::move(packageID));
}

void ModelManager::setSelectedSpeechID(std::string packageID) {
    services_.defaults.set(selectedSpeechModelKey, Json(packageID));
    selectedSpeechID_.set(std::move(packageID));
}

std::filesystem::path ModelManager::acquire(const ModelPackage& package) {
    // A package being prepared is on its way to ready: marking it missing
    // would show "not downloaded" in the middle of its download.
    if (hasJob(package.id)) throw LocalAIError::notPrepared();
    const auto* definition = services_.catalog.definition(package);
    const auto folder = modelFolders::packageFolder(root_, package.id);
    // The state was recorded earlier and the files may have changed since, so the folder is
    // checked again at each acquire. A failure also corrects the recorded state.
    if (!definition || state(package) != ModelReadiness::ready() || !verifyInstalled(folder, *definition)) {
        setState(package.id, ModelReadiness::missing());
        throw LocalAIError::notPrepared();
    }
    // The lease makes deletePackage refuse, so the returned folder isn't deleted by this manager
    // until a matching release.
    ++leases_[package.id];
    return folder;
}

void ModelManager::release(const ModelPackage& package) {
    auto& count = leases_[package.id];
    // Stops at 0 when release is called too often; a count of -1 would make the next lease read as
    // 0 and leave the folder open to deletion.
    count = std::max(count - 1, 0);
    // The legacy package can't be deleted while leased, so giving it back is the moment to retry.
    // If other leases remain, the attempt fails quietly.
    if (package.id == ids::parakeetV3 && state(ids::parakeetUltra) == ModelReadiness::ready()) migrateSpeechModel();
}

int ModelManager::leaseCount(std::string_view packageID) const {
    // Uses find, as indexing would add an entry for each id asked about.
    const auto entry = leases_.find(packageID);
    return entry == leases_.end() ? 0 : entry->second;
}

void ModelManager::deletePackage(const ModelPackage& package) {
    // Only a catalog id names a folder of ours.
    if (!catalogPackage(package.id)) throw LocalAIError::unsupportedPackage();
    if (hasJob(package.id) || leaseCount(package.id) > 0) throw LocalAIError::modelInUse();
    const auto folder = modelFolders::packageFolder(root_, package.id);
    std::error_code error;
    // Looks at the item itself, so a dangling link counts as present and is removed. If nothing is
    // there, the state still becomes missing.
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, error))) {
        std::filesystem::remove_all(folder, error);
        if (error) throw FileError(folder, "remove", error.value());
    }
    setState(package.id, ModelReadiness::missing());
}

void ModelManager::migrateSpeechModel() {
    // Switched before the deletion is tried, so the selection holds even when the legacy folder
    // has to stay for now.
    setSelectedSpeechID(std::string(ids::parakeetUltra));
    const ModelPackage* legacy = catalogPackage(ids::parakeetV3);
    if (!legacy) return;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(modelFolders::packageFolder(root_, legacy->id), error))) {
        return;
    }
    try {
        deletePackage(*legacy);
    } catch (const std::exception&) {
        // Leased, or not removable now: the next trigger tries again.
    }
}

bool ModelManager::hasJob(std::string_view packageID) const { return jobs_.find(packageID) != jobs_.end(); }

void ModelManager::setState(const std::string& packageID, ModelReadiness state) {
    // The map is copied, changed and set as a whole, so a change always passes through set.
    States states = *states_;
    states.insert_or_assign(packageID, std::move(state));
    states_.set(std::move(states));
}

std::uint64_t ModelManager::physicalMemory() const {
    // Memory is read on first need and then remembered. The exception is caught inside because
    // call_once would otherwise count the call as not done and run it again next time. A failed
    // read gives 0, which is below the summary limit.
    std::call_once(memoryRead_, [this] {
        try {
            memory_ = services_.physicalMemory();
        } catch (const std::exception&) {
            memory_ = 0;
        }
    });
    return memory_;
}

std::string ModelManager::memoryDefaultSummaryID() const {
    return std::string(suitsLargerSummaryModel(physicalMemory()) ? ids::gemmaE4B : ids::gemmaE2B);
}

const ModelPackage* ModelManager::catalogPackage(std::string_view packageID) const {
    for (const ModelPackage& package : packages_) {
        // The pointer leads into packages_, so it is valid as long as that vector lives and isn't
        // changed; an unknown id gives null.
        if (package.id == packageID) return &package;
    }
    return nullptr;
}

std::function<void()> ModelManager::whileAlive(std::function<void()> work) {
    // Holds lifetime_ weakly, so a stored task doesn't extend it, and one that runs after the
    // manager is gone does nothing.
    return [alive = std::weak_ptr<int>(lifetime_), work = std::move(work)] {
        if (alive.lock()) work();
    };
}

}  // namespace tovira
