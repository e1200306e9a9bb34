#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/defaults.h"
#include "base/main_queue.h"
#include "base/paths.h"
#include "llm/bpe_tokenizer.h"
#include "models/local_model_catalog.h"
#include "models/model_downloader.h"
#include "models/model_manager.h"
#include "platform/fake/fake_network_monitor.h"
#include "platform/fake/fake_notifications.h"
#include "platform/linux/crypto/openssl_digest.h"

namespace tovira::testing {

// A model manager over folders under `home`, whose catalog holds one speech
// package installed with its pinned files and receipt, or no speech package
// at all. Nothing is ever downloaded.
class SpeechModels {
public:
    static constexpr std::string_view speechID = modelPackageIDs::parakeetUltra;

    SpeechModels(const std::filesystem::path& home, MainQueue& main, bool withSpeechPackage = true);
    ~SpeechModels();

    ModelManager& manager() { return *manager_; }
    const Paths& paths() const { return paths_; }
    std::filesystem::path packageFolder() const;
    int leases() const { return manager_->leaseCount(speechID); }

private:
    void install(const LocalModelCatalog::Definition& entry);

    Defaults defaults_;
    Paths paths_;
    FakeNetworkMonitor network_;
    OpenSslDigest digest_;
    FakeNotifications notifications_;
    BpeTokenizerLibrary tokenizers_;
    std::unique_ptr<LocalModelCatalog> catalog_;
    PinnedCatalog pinned_;
    std::unique_ptr<ModelDownloader> downloader_;
    std::unique_ptr<ModelManager> manager_;
};

}  // namespace tovira::testing
