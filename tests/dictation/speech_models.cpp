/*
 * Sets up a ModelManager on a small installation written under a given home folder. The
 * constructor points the paths there, fills the catalog, installs each entry and only then builds
 * the downloader and the manager. Installing writes the files and records their sizes and digests
 * in the pinned list, so the disk, the pins and the receipt describe the same bytes.
 */
#include "dictation/speech_models.h"

#include <map>

#include "base/files.h"
#include "models/model_folders.h"
#include "models/model_receipt.h"
#include "models/resolve_urls.h"
#include "platform/linux/network/curl_downloader_transport.h"

namespace tovira::testing {

namespace fs = std::filesystem;

namespace {
// A loopback base, so a request would stay on this machine. The receipt and the manager must be
// given the same base, since the receipt's URLs are resolved from it.
constexpr std::string_view hub = "http://127.0.0.1:9/";
}  // namespace

// The lookup keeps its own copy of the home path. Names other than these three read as unset, so
// the real environment does not leak into the paths.
SpeechModels::SpeechModels(const fs::path& home, MainQueue& main, bool withSpeechPackage)
    : paths_([root = home](const std::string& name) -> std::optional<std::string> {
          if (name == "HOME") return root.string();
          if (name == "XDG_DATA_HOME") return (root / "data").string();
          if (name == "XDG_RUNTIME_DIR") return (root / "run").string();
          return std::nullopt;
      }) {
    std::vector<LocalModelCatalog::Definition> definitions;
    if (withSpeechPackage) {
        definitions.push_back({{std::string(speechID), "Parakeet", ModelPurpose::speech, "fixtures/speech", "ultra",
                                1'000, true, std::string(hub) + "fixtures/speech", "test"},
                               std::string(40, 'a'),
                               {"Encoder.mlmodelc/", "parakeet_vocab.json"}});
    }
    catalog_ = std::make_unique<LocalModelCatalog>(std::move(definitions));
    // Installing comes before the manager is built, so the files, the receipt and pinned_ are
    // complete whenever it first looks. With an empty catalog the loop installs nothing.
    for (const LocalModelCatalog::Definition& entry : catalog_->catalogDefinitions()) install(entry);
    downloader_ = std::make_unique<ModelDownloader>(std::make_unique<CurlDownloaderTransport>(network_), main,
                                                    defaults_, ModelDownloader::defaultStagingRoot(paths_));
    manager_ = std::make_unique<ModelManager>(ModelManager::Services{
        .catalog = *catalog_,
        .pinned = pinned_,
        .hubBaseUrl = std::string(hub),
        .downloader = *downloader_,
        .defaults = defaults_,
        .main = main,
        .paths = paths_,
        .digest = digest_,
        .notifications = notifications_,
        .tokenizers = tokenizers_,
    });
}

// Members go in reverse order of declaration: the manager first, then the downloader, then the
// services handed to them.
SpeechModels::~SpeechModels() = default;

// Built from speechID and not from an entry, which suits install() only while the catalog holds no
// other package.
fs::path SpeechModels::packageFolder() const {
    return modelFolders::packageFolder(modelFolders::modelsRoot(paths_.applicationSupport()), speechID);
}

// Lays the package out as an installation does, with its pinned files and receipt.
void SpeechModels::install(const LocalModelCatalog::Definition& entry) {
    // The paths must fall under the entry's own patterns: two files inside the Encoder.mlmodelc/
    // folder and the vocabulary by name.
    const std::map<std::string, std::string> content{
        {"Encoder.mlmodelc/coremldata.bin", std::string(512, 'e')},
        {"Encoder.mlmodelc/weights/weight.bin", std::string(2048, 'w')},
        {"parakeet_vocab.json", R"({"0":"a"})"},
    };
    PinnedFileList list{entry.revision, {}};
    for (const auto& [path, bytes] : content) {
        // Hashes the very bytes written below, so a changed content string needs no digest edited
        // by hand.
        auto sha = digest_.sha256();
        sha->update(bytes);
        list.files.push_back({path, static_cast<std::int64_t>(bytes.size()), sha->finish(), {}});
        Files::createFolder((packageFolder() / path).parent_path());
        Files::writeAtomically(packageFolder() / path, bytes);
    }
    // The pins must be stored before the receipt is made, because resolveURLs reads them from
    // pinned_.
    pinned_[entry.package.id] = std::move(list);
    writeFingerprintedFiles(modelFolders::receiptFile(packageFolder()),
                            ModelReceipt{{entry.fingerprint(), resolveURLs(entry, pinned_, std::string(hub))}});
}

}  // namespace tovira::testing
