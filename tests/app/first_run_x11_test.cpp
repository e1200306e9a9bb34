// The first run of the real program: a private Xvfb with openbox, fresh
// XDG folders, and nothing of the user's session (no session or system bus,
// no sound server) reachable.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/defaults.h"
#include "base/log.h"
#include "support/private_desktop.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

// A program started with an argument vector and its own environment, ended
// by its id when the test is done with it.
class Process {
public:
    // Starts the program at once. When `output` is given it receives the read end of a pipe on the
    // child's standard output, and closing that end is left to the caller.
    Process(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment,
            int* output = nullptr) {
        int pipeEnds[2] = {-1, -1};
        // Without a pipe nothing is forked: `pid_` stays -1, so stop() has nothing to signal and
        // returns -1.
        if (output && ::pipe(pipeEnds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (output) {
                ::dup2(pipeEnds[1], 1);
                ::close(pipeEnds[0]);
            }
            // The child keeps the environment it inherits. Only the names in the map are set,
            // replacing inherited values.
            for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
            // execvp wants a null-terminated array of pointers. These point into `arguments`,
            // which stays alive until the exec replaces the child.
            std::vector<char*> argv;
            for (auto& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        // The parent gives up its copy of the write end, or a reader would never see the end of
        // the output after the child exits.
        if (output) {
            ::close(pipeEnds[1]);
            *output = pipeEnds[0];
        }
    }
    ~Process() { stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // SIGTERM, then the exit status (-1 when it did not end in time).
    int stop() {
        // Never started, or already ended: a second call, such as the destructor's after a test's
        // own stop(), returns the remembered status.
        if (pid_ <= 0) return status_;
        ::kill(pid_, SIGTERM);
        // 200 rounds of 50 ms give the program about ten seconds before SIGKILL.
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // Death by a signal is told apart from an exit code by adding 128: SIGTERM, 15,
                // gives 143. That keeps -1 for a program that had to be killed.
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return status_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// What a command printed.
std::string run(const std::string& command) {
    // Stays empty when the command cannot be started. A line longer than the buffer arrives in
    // pieces that are joined again here.
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
        ::pclose(pipe);
    }
    return output;
}

// Polls until `done`, within a budget that holds on a loaded two-core machine.
bool waitFor(const std::function<bool()>& done, double seconds = 40) {
    // The condition is tried before the clock is looked at, so it is checked at least once. The
    // budget is not enforced while `done` itself runs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

class FirstRunX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        desktop.emplace();
        // A skip in SetUp keeps the test body from running, so the body can count on a working
        // desktop.
        if (!desktop->missing().empty()) GTEST_SKIP() << desktop->missing();
        display = desktop->display();
        // One folder for each location that start() hands to the program. The runtime folder is
        // then closed to other users, as the XDG rules demand.
        for (const char* name : {"home", "config", "data", "cache", "runtime"}) {
            std::filesystem::create_directories(folder / name);
        }
        ::chmod((folder / "runtime").c_str(), 0700);
    }

    // Only builds the command line. run() passes it to a shell, which is why windows() puts the
    // title in single quotes.
    std::string xdotool(const std::string& arguments) const { return "DISPLAY=" + display + " xdotool " + arguments; }
    // The windows titled exactly `title`.
    std::vector<std::string> windows(const std::string& title) const {
        std::vector<std::string> ids;
        std::string line;
        for (const char c : run(xdotool("search --onlyvisible --name '^" + title + "$' 2>/dev/null"))) {
            if (c == '\n') {
                if (!line.empty()) ids.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return ids;
    }

    // Each call uses the same folders, so a second start finds the settings the first one saved.
    std::unique_ptr<Process> start() const {
        // A socket path in the temporary folder at which nothing listens: connecting to either bus
        // or to the sound server fails instead of reaching the user's own.
        const std::string none = "unix:path=" + (folder / "nothing").string();
        return std::make_unique<Process>(
            std::vector<std::string>{TOVIRA_PROGRAM},
            std::map<std::string, std::string>{{"DISPLAY", display},
                                               {"QT_QPA_PLATFORM", "xcb"},
                                               {"HOME", (folder / "home").string()},
                                               {"XDG_CONFIG_HOME", (folder / "config").string()},
                                               {"XDG_DATA_HOME", (folder / "data").string()},
                                               {"XDG_CACHE_HOME", (folder / "cache").string()},
                                               {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
                                               {"DBUS_SESSION_BUS_ADDRESS", none},
                                               {"DBUS_SYSTEM_BUS_ADDRESS", none},
                                               {"PULSE_SERVER", "unix:" + (folder / "nothing").string()}});
    }

    // Declared before `desktop`, so it is destroyed after it.
    testing::TempDir folder;
    std::string display;
    std::optional<testing::PrivateDesktop> desktop;
    const std::string onboardingTitle = "Знайомство з Tovira";
};

TEST_F(FirstRunX11Test, AFreshStartOpensTheFirstRunAndClosingItOpensTheMainWindowForGood) {
    auto program = start();
    ASSERT_TRUE(waitFor([&] { return windows(onboardingTitle).size() == 1; })) << "no first-run window";
    EXPECT_TRUE(windows("Tovira").empty()) << "the main window opened beside the first run";

    // Closed as the window manager closes it (Alt+F4), the first run counts
    // as done and the main window opens, once.
    const std::string id = windows(onboardingTitle).front();
    run(xdotool("windowactivate --sync " + id + " key --clearmodifiers alt+F4"));
    // Both conditions must hold in the same poll, so a moment with neither window open does not
    // pass.
    ASSERT_TRUE(waitFor([&] { return windows(onboardingTitle).empty() && windows("Tovira").size() == 1; }))
        << "closing the first run did not open the main window";
    // Any exit status will do here; -1 alone means that SIGTERM did not end it in time.
    EXPECT_NE(program->stop(), -1) << "did not end when told";
    {
        // Read only after the program has ended, and in a scope of its own, so that this object is
        // gone before the next start uses the same file.
        Defaults defaults(folder / "config" / "Tovira" / "defaults.json", Logger(nullptr, "defaults"));
        EXPECT_EQ(defaults.boolValue("onboardingDone"), true);
        EXPECT_EQ(defaults.boolValue("recordingSetupShown"), true);
    }

    // The next start opens the main window, not the first run.
    program = start();
    ASSERT_TRUE(waitFor([&] { return windows("Tovira").size() == 1; })) << "no main window";
    // Checked once the main window is there, when the program has already chosen which window to
    // open.
    EXPECT_TRUE(windows(onboardingTitle).empty());
    EXPECT_NE(program->stop(), -1) << "did not end when told";
}

}  // namespace
}  // namespace tovira
