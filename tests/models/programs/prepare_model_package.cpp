// A program of its own that prepares one built-in model package with the
// pieces the application prepares it with: the model manager over the
// downloader and its libcurl transport, the real hashing and the tokenizer
// library, in the XDG folders of its environment, on a main queue of its own.
// Only the hub and the pinned table are given, so that a test can serve the
// files from 127.0.0.1: the application's are fixed when it is built.
//
//   prepare_model_package HUB_URL PINNED_TABLE PACKAGE_ID
//
// It starts as the application does (the manager resumes every download it
// finds staged), prepares the package, and exits 0 once it is ready, 1 when
// its preparation failed (the message on standard error), 2 on a wrong call,
// and 3 when SIGTERM or SIGINT ended it first, as they end the application:
// the main loop stops and everything is taken down in order.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/defaults.h"
#include "base/files.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "base/paths.h"
#include "llm/bpe_tokenizer.h"
#include "models/local_model_catalog.h"
#include "models/model_downloader.h"
#include "models/model_manager.h"
#include "models/pinned_catalog_json.h"
#include "platform/fake/fake_notifications.h"
#include "platform/linux/crypto/openssl_digest.h"
#include "platform/linux/network/curl_downloader_transport.h"
#include "platform/linux/network/unmetered_network_monitor.h"

namespace {

enum Status { ready = 0, failed = 1, wrongCall = 2, stopped = 3 };

}  // namespace

int main(int argc, char** argv) {
    using namespace tovira;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s HUB_URL PINNED_TABLE PACKAGE_ID\n", argv[0]);
        return wrongCall;
    }
    const std::string hub = argv[1];
    const std::string packageID = argv[3];

    // The ending signals are taken by a thread of their own, blocked before
    // any other thread starts, so that every thread leaves them to it;
    // SIGUSR2 ends that thread.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    SystemClock clock;
    RunLoopMainQueue main(clock);
    auto log = std::make_shared<StandardErrorLogSink>();
    const Paths paths = Paths::fromEnvironment();
    Defaults defaults(paths.configuration() / "defaults.json", Logger(log, "defaults"));
    PinnedCatalog pinned;
    try {
        pinned = decodePinnedCatalog(Files::read(argv[2]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the pinned table %s: %s\n", argv[2], error.what());
        return wrongCall;
    }
    const LocalModelCatalog& catalog = LocalModelCatalog::shared();
    const LocalModelCatalog::Definition* definition = catalog.definition(packageID);
    if (!definition) {
        std::fprintf(stderr, "no built-in package %s\n", packageID.c_str());
        return wrongCall;
    }

    bool signalled = false;
    std::thread signals([&] {
        int number = 0;
        while (sigwait(&ending, &number) == 0 && number != SIGUSR2) {
            main.async([&] {
                signalled = true;
                main.quit();
            });
        }
    });

    int status = stopped;
    {
        UnmeteredNetworkMonitor network;
        ModelDownloader downloader(std::make_unique<CurlDownloaderTransport>(network), main, defaults,
                                   ModelDownloader::defaultStagingRoot(paths));
        OpenSslDigest digest;
        FakeNotifications notifications;
        BpeTokenizerLibrary tokenizers;
        std::optional<ModelManager> manager;
        try {
            manager.emplace(ModelManager::Services{.catalog = catalog,
                                                   .pinned = pinned,
                                                   .hubBaseUrl = hub,
                                                   .downloader = downloader,
                                                   .defaults = defaults,
                                                   .main = main,
                                                   .paths = paths,
                                                   .digest = digest,
                                                   .notifications = notifications,
                                                   .tokenizers = tokenizers});
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Application Support is unavailable: %s\n", error.what());
            status = failed;
        }
        if (manager) {
            const ModelPackage& package = definition->package;
            main.async([&] {
                manager->prepareAndWait(package, [&] {
                    const ModelReadiness state = manager->state(package);
                    if (state == ModelReadiness::ready()) {
                        status = ready;
                    } else {
                        status = failed;
                        std::fprintf(stderr, "%s: %s\n", package.id.c_str(), state.message().value_or("not ready").c_str());
                    }
                    main.quit();
                });
            });
            main.run();
            if (signalled) status = stopped;
        }
    }
    pthread_kill(signals.native_handle(), SIGUSR2);
    signals.join();
    return status;
}
