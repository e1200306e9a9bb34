/*
 * Builds the whole processing chain for tests on a temporary home folder, with small made-up model
 * files offered by a local server and a toolkit that answers with fixed words. The constructor
 * prepares files, catalog, pinned hashes and store. Tests then put models on disk with install()
 * or leave them to be downloaded, and call start(), which creates the downloader, model manager
 * and processor. prepare() and runUntilIdle() work after that, since they use those objects, and
 * they drive the main queue themselves until the work is done.
 */
#include "processing/processing_harness.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <numbers>

#include "base/files.h"
#include "models/model_folders.h"
#include "models/model_receipt.h"
#include "models/resolve_urls.h"
#include "platform/audio_buffer.h"
#include "platform/linux/network/curl_downloader_transport.h"
#include "support/tokenizer_fixture.h"

namespace tovira::testing {
namespace {

namespace fs = std::filesystem;

// Also stored as the meeting's duration, so that the two agree.
constexpr double trackSeconds = 2;
constexpr double trackRate = 16'000;

// Two seconds of a tone, or of silence.
void writeTrack(AudioFile& files, const fs::path& file, bool speech) {
    auto writer = files.createForWriting(file, {trackRate, 1, SampleEncoding::int16}, SampleKind::float32, false);
    const auto frames = static_cast<std::uint32_t>(trackSeconds * trackRate);
    auto buffer = AudioBuffer::make(writer->processingFormat(), frames);
    // The buffer is made with room for 32,000 frames, and this marks them all as filled.
    buffer->setFrameLength(frames);
    std::span<float> samples = buffer->samples<float>(0);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The peak of 0.3 lies far above the 0.01 at which the toolkit's answer counts a sample as
        // heard.
        samples[i] = speech ? float(0.3 * std::sin(2 * std::numbers::pi * 440 * double(i) / trackRate)) : 0.0f;
    }
    writer->write(*buffer);
    writer->close();
}

// Gives each word 0.1 seconds, one after another from 0.1. The 16 words of the long sentence end
// at 1.7, inside the two-second track. Splitting by bytes is fine for UTF-8, where a blank is
// never part of another letter.
std::vector<TimedWord> spoken(const std::string& sentence) {
    std::vector<TimedWord> words;
    double start = 0.1;
    std::string word;
    // The added blank closes the last word.
    for (const char c : sentence + " ") {
        if (c != ' ') {
            word += c;
            continue;
        }
        if (word.empty()) continue;
        words.push_back({word, start, start + 0.1});
        start += 0.1;
        word.clear();
    }
    return words;
}

LocalModelCatalog::Definition definition(std::string_view id, ModelPurpose purpose, std::string variant,
                                         std::string revision, std::vector<std::string> includedPaths,
                                         const std::string& hub) {
    const std::string repository = "fixtures/" + std::string(id);
    return {{std::string(id), std::string(id), purpose, repository, std::move(variant), 1'000'000, true,
             hub + repository, "test"},
            std::move(revision),
            std::move(includedPaths)};
}

}  // namespace

// Swaps the made-up summary model for the files of a real folder, after the other constructor has
// built everything else. Catalog, hashes and served files all have to change together, or a
// download would not match its pins. The runtime is kept by pointer and must outlive the harness.
ProcessingHarness::ProcessingHarness(const fs::path& summaryModel, LlmRuntime& summaryRuntime) : ProcessingHarness(std::map<std::string, std::string>{}) {
    summaryRuntime_ = &summaryRuntime;
    auto& files = files_[std::string(summaryID)];
    files.clear();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(summaryModel)) {
        names.push_back(entry.path().filename().string());
        files[names.back()] = Files::read(entry.path());
    }
    std::vector<LocalModelCatalog::Definition> definitions = catalog->catalogDefinitions();
    for (auto& entry : definitions) {
        if (entry.package.id == summaryID) entry.includedPaths = names;
    }
    catalog = std::make_unique<LocalModelCatalog>(std::move(definitions));
    PinnedFileList list{pinned.at(std::string(summaryID)).revision, {}};
    // Looked up after the catalog is replaced, since a reference into the old one would dangle.
    const LocalModelCatalog::Definition& entry = *catalog->definition(package(summaryID));
    for (const auto& [path, content] : files) {
        auto sha = digest.sha256();
        sha->update(content);
        list.files.push_back({path, static_cast<std::int64_t>(content.size()), sha->finish(), {}});
        server.serve("/" + entry.package.repository + "/resolve/" + entry.revision + "/" + path, content);
    }
    pinned[std::string(summaryID)] = std::move(list);
}

// The flag is read at each rename, not when the options are made, so a test can let saves fail and
// succeed again on the same store. The step returns 0 or an errno value, and ENOSPC stands for a
// full disk.
MeetingStoreOptions ProcessingHarness::storeOptions() {
    return {.renameStep = [this](const std::filesystem::path& from, const std::filesystem::path& to) {
        if (savesFail) return ENOSPC;
        return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }};
}

// Members are set up in the order of their declaration, so home must come before paths and the
// store pointer, and the pointer before the reference made from it. Variables not listed in the
// lookup count as unset, which keeps the real user's folders out of the tests.
ProcessingHarness::ProcessingHarness(std::map<std::string, std::string> speechFiles)
    : paths([root = home.path()](const std::string& name) -> std::optional<std::string> {
          if (name == "HOME") return root.string();
          if (name == "XDG_DATA_HOME") return (root / "data").string();
          if (name == "XDG_RUNTIME_DIR") return (root / "run").string();
          return std::nullopt;
      }),
      storePointer(std::make_unique<MeetingStore>(home / "data" / "Tovira" / "Meetings", audioFiles, storeOptions())),
      store(*storePointer) {
    // Lives until the constructor ends, which is enough: the tokenizer files are read into strings
    // below.
    const TempDir tokenizerFolder;
    TokenizerFixture::gemmaStyle().write(tokenizerFolder.path());
    files_[std::string(speechID)] = {{"Encoder.mlmodelc/coremldata.bin", std::string(512, '\x5b')},
                                     {"Encoder.mlmodelc/weights/weight.bin", std::string(4096, '\x5a')},
                                     {"parakeet_vocab.json", R"({"0":"a"})"}};
    std::vector<std::string> speechPaths = {"Encoder.mlmodelc/", "parakeet_vocab.json"};
    // Given speech files replace the small default set altogether, and the catalog entry must then
    // include the larger set of folders.
    if (!speechFiles.empty()) {
        files_[std::string(speechID)] = std::move(speechFiles);
        speechPaths = {"Preprocessor.mlmodelc/", "Encoder.mlmodelc/", "Decoder.mlmodelc/", "JointDecisionv3.mlmodelc/",
                       "parakeet_vocab.json"};
    }
    files_[std::string(summaryID)] = {{"config.json", R"({"model_type":"gemma4"})"},
                                      {"model.safetensors", std::string(8192, '\x33')},
                                      {"tokenizer.json", Files::read(tokenizerFolder / "tokenizer.json")},
                                      {"tokenizer_config.json", Files::read(tokenizerFolder / "tokenizer_config.json")}};

    const std::string hub = server.baseURL();
    catalog = std::make_unique<LocalModelCatalog>(std::vector<LocalModelCatalog::Definition>{
        definition(speechID, ModelPurpose::speech, "ultra", std::string(40, 'a'),
                   speechPaths, hub),
        definition(summaryID, ModelPurpose::summary, "gemma4", std::string(40, 'b'),
                   {"config.json", "model.safetensors", "tokenizer.json", "tokenizer_config.json"}, hub),
    });
    // Size, hash and served content come from the same string, so a download passes its checks
    // unless a test changes one of them. The path on the server is made of repository, revision
    // and file name.
    for (const LocalModelCatalog::Definition& entry : catalog->catalogDefinitions()) {
        PinnedFileList list{entry.revision, {}};
        for (const auto& [path, content] : files_.at(entry.package.id)) {
            auto sha = digest.sha256();
            sha->update(content);
            list.files.push_back({path, static_cast<std::int64_t>(content.size()), sha->finish(), {}});
            server.serve("/" + entry.package.repository + "/resolve/" + entry.revision + "/" + path, content);
        }
        pinned[entry.package.id] = std::move(list);
    }

    stageWatch_ = store.meetings().observe([this](const std::vector<Meeting>& meetings) {
        for (const Meeting& meeting : meetings) {
            std::vector<ProcessingStage>& seen = stages_[meeting.id];
            // The store reports on every change, so a stage is added just when it differs from the
            // last one. A stage that comes back later is listed again.
            if (seen.empty() || seen.back() != meeting.stage) seen.push_back(meeting.stage);
        }
    });
    // Silent audio gives no words at all. longSpeech_ is read at each call, so it can be set after
    // construction.
    toolkit.respond([this](std::span<const float> samples) {
        const bool heard = std::any_of(samples.begin(), samples.end(), [](float s) { return std::abs(s) > 0.01f; });
        if (!heard) return std::vector<TimedWord>{};
        return spoken(longSpeech_ ? "Добрий день колеги сьогодні ми обговоримо бюджет проекту запуск сайту і хто "
                                    "підготує договір до п'ятниці."
                                  : "Добрий день колеги.");
    });
}

// Taken down from the user to the used: the processor holds a reference to the models, and the
// models to the downloader.
ProcessingHarness::~ProcessingHarness() {
    processor.reset();
    models.reset();
    downloader.reset();
}

// Puts a model on disk without a download. The receipt is made from the same catalog entry, pins
// and server address that start() hands to the manager, so changes to those belong before this
// call.
void ProcessingHarness::install(std::string_view id) {
    const fs::path folder = modelFolders::packageFolder(modelFolders::modelsRoot(paths.applicationSupport()), id);
    for (const auto& [file, content] : files_.at(std::string(id))) {
        // Files may lie several folders deep, as "Encoder.mlmodelc/weights/weight.bin" does.
        Files::createFolder((folder / file).parent_path());
        Files::writeAtomically(folder / file, content);
    }
    const LocalModelCatalog::Definition& entry = *catalog->definition(package(id));
    writeFingerprintedFiles(modelFolders::receiptFile(folder),
                            ModelReceipt{{entry.fingerprint(), resolveURLs(entry, pinned, server.baseURL())}});
}

// The order is fixed, because each object takes a reference to the one before it. Memory and free
// disk space are given as constants, so the outcome doesn't depend on the machine that runs the
// tests.
CallProcessor& ProcessingHarness::start() {
    downloader = std::make_unique<ModelDownloader>(std::make_unique<CurlDownloaderTransport>(network), main, defaults,
                                                   ModelDownloader::defaultStagingRoot(paths));
    models = std::make_unique<ModelManager>(ModelManager::Services{
        .catalog = *catalog,
        .pinned = pinned,
        .hubBaseUrl = server.baseURL(),
        .downloader = *downloader,
        .defaults = defaults,
        .main = main,
        .paths = paths,
        .digest = digest,
        .notifications = notifications,
        .tokenizers = tokenizers,
        .physicalMemory = [] { return std::uint64_t{8'000'000'000}; },
        .freeSpace = [](const fs::path&) { return std::int64_t{1'000'000'000'000}; },
    });
    processor = std::make_unique<CallProcessor>(CallProcessor::Services{
        .store = store,
        .models = *models,
        .defaults = defaults,
        .main = main,
        .sounds = cues,
        .tracks = tracks,
        .speech = {*speechToolkit, audioFiles, converter},
        .summary = {summaryRuntime_ ? *summaryRuntime_ : runtime, tokenizers, recognizer, clock},
        .interface = interface,
    });
    return *processor;
}

bool ProcessingHarness::prepare(std::string_view id) {
    models->prepare(package(id));
    // A job that ends in another state than ready gives false, just as a timeout does.
    return runUntil([&] { return !models->hasJob(id); }) && models->state(id) == ModelReadiness::ready();
}

// Both tracks hold the same sound. The returned meeting is a copy from the moment of saving and
// doesn't follow later stages.
Meeting ProcessingHarness::addMeeting(ProcessingStage stage, bool speech) {
    Meeting meeting = Meeting::create("Зустріч", clock.now());
    clock.advance(60);  // so that the store lists the meetings newest first, one by one
    meeting.stage = stage;
    meeting.duration = trackSeconds;
    store.save(meeting);
    const fs::path folder = store.rootDirectory() / meeting.id.text();
    writeTrack(audioFiles, folder / "me.caf", speech);
    writeTrack(audioFiles, folder / "others.caf", speech);
    return meeting;
}

std::vector<ProcessingStage> ProcessingHarness::stagesOf(const Uuid& id) const {
    const auto found = stages_.find(id);
    return found == stages_.end() ? std::vector<ProcessingStage>{} : found->second;
}

bool ProcessingHarness::hasFile(const Uuid& id, std::string_view name) const {
    return fs::exists(store.rootDirectory() / id.text() / name);
}

// Throws for an unknown id. The reference is good as long as the current catalog lives.
const ModelPackage& ProcessingHarness::package(std::string_view id) const {
    for (const LocalModelCatalog::Definition& entry : catalog->catalogDefinitions()) {
        if (entry.package.id == id) return entry.package;
    }
    throw std::out_of_range("no package " + std::string(id));
}

// Runs what is already posted, then checks done() at least once, even with a timeout of zero. The
// condition is tested before the deadline, so work that finishes late but is seen as done still
// counts as success.
bool ProcessingHarness::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    main.drain();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Short waits let the loop notice a change that another thread makes without posting
        // anything.
        main.waitForPosted(0.05);
    }
    return true;
}

// An empty queue doesn't mean that the tracks are compressed, so that is waited for separately,
// even after a timeout. The result speaks of the queue alone.
bool ProcessingHarness::runUntilIdle() {
    const bool idle = runUntil([this] { return !processor->currentID().get() && processor->waiting().empty(); });
    processor->waitForCompressions();
    return idle;
}

int ProcessingHarness::summarySounds() const {
    const auto& calls = sounds.calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), "play summary-ready"));
}

}  // namespace tovira::testing
