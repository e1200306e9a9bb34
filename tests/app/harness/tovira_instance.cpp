/*
 * Runs the program as a child process inside a home folder that belongs to the test. Construction
 * prepares the folder tree, settings may then be written into it, and starting points the XDG
 * variables at it before launching the binary. Stopping collects the exit status and drops the
 * process handle, and destruction goes the same way, so a test that ends early leaves no program
 * behind on purpose.
 */
#include "harness/tovira_instance.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tovira::testing {

std::filesystem::path ToviraInstance::binary() {
    if (const char* chosen = std::getenv("TOVIRA_BINARY")) return chosen;
    return TOVIRA_BUILT_BINARY;
}

ToviraInstance::ToviraInstance(const DesktopSession& desktop, std::filesystem::path home, bool keepHome)
    : ToviraInstance(desktop.environment(), std::move(home), keepHome) {}

ToviraInstance::ToviraInstance(std::map<std::string, std::string> desktop, std::filesystem::path home, bool keepHome)
    : desktop_(std::move(desktop)), home_(std::move(home)) {
    if (!keepHome) std::filesystem::remove_all(home_);
    for (const char* folder : {"data", "config", "cache", "runtime"}) std::filesystem::create_directories(home_ / folder);
    // The XDG specification wants the runtime folder open to its owner alone, and owner_all
    // replaces whatever mode the umask gave it with 0700.
    std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
}

ToviraInstance::~ToviraInstance() { stop(); }

void ToviraInstance::setDefaults(const std::string& json) const {
    std::filesystem::create_directories(configHome() / "Tovira");
    // The unnamed stream is closed at the end of the statement, so the text is written out before
    // a following start.
    std::ofstream(configHome() / "Tovira" / "defaults.json") << json;
}

void ToviraInstance::start(std::map<std::string, std::string> environment, std::optional<std::filesystem::path> program) {
    std::map<std::string, std::string> all = desktop_;
    all["XDG_DATA_HOME"] = dataHome().string();
    all["XDG_CONFIG_HOME"] = configHome().string();
    all["XDG_CACHE_HOME"] = (home_ / "cache").string();
    all["XDG_RUNTIME_DIR"] = (home_ / "runtime").string();
    all["HOME"] = home_.string();
    all["LANG"] = "uk_UA.UTF-8";
    // Applied last, so the caller can override anything set above, LANG and HOME included.
    for (auto& [name, value] : environment) all[name] = value;
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{(program ? *program : binary()).string()}, all,
                                              home_ / "tovira.log");
}

std::optional<int> ToviraInstance::stop() {
    if (!process_) return std::nullopt;
    const std::optional<int> status = process_->stop(DesktopSession::budget);
    // With the handle gone, a second stop, or the destructor after a stop, returns none at once.
    process_.reset();
    return status;
}

std::optional<int> ToviraInstance::waitForExit(double seconds) {
    if (!process_) return std::nullopt;
    return process_->wait(seconds);
}

std::string ToviraInstance::log() const {
    std::ifstream in(home_ / "tovira.log");
    std::stringstream text;
    // A log that cannot be opened adds nothing here, so the result is an empty string.
    text << in.rdbuf();
    return text.str();
}

}  // namespace tovira::testing
