// The page in a real window: a private Xvfb (on a display number the server
// picks itself, stopped by its process id) and the show_meeting_page tool on
// it, which hosts the page and saves the summary and conversation tabs in
// both looks into the build folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace tovira {
namespace {

// Tells whether a program can be started by its bare name, by trying each PATH entry in turn. With
// PATH "/opt/bin:/usr/bin" it asks for execute permission on /opt/bin/Xvfb, then on /usr/bin/Xvfb.
// An unset or empty PATH gives false, and empty entries are skipped.
bool onPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string folder = rest.substr(0, colon);
        if (!folder.empty() && ::access((folder + "/" + tool).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        rest = rest.substr(colon + 1);
    }
    return false;
}

// A private X server, ended by its process id.
class PrivateDisplay {
public:
    // Blocks until the server has written its display number and a newline, or has closed its end
    // of the pipe. If the pipe or the spawn fails, display() stays empty, which is what callers
    // have to check.
    PrivateDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child sees the write end as descriptor 3, the number handed to -displayfd.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const char* arguments[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp", nullptr};
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(arguments), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent has closed its own write end by now. While that stayed open, a server that
        // died early would leave the read below waiting instead of reporting end of file.
        std::string number;
        char c = 0;
        while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~PrivateDisplay() {
        // The guard matters beyond tidiness: kill with -1 would signal every process this user may
        // signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Runs a program on the given display and waits for it. The first argument must be a path, as
// posix_spawn does not search PATH. Returns the exit code, or -1 if the program could not start or
// was ended by a signal.
int run(const std::vector<std::string>& arguments, const std::string& display) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Inherited values are dropped so that the two entries appended below are the only ones of
        // their name.
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0) environment.push_back(entry);
    }
    environment.push_back("DISPLAY=" + display);
    environment.push_back("QT_QPA_PLATFORM=xcb");
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // These pointers borrow from the strings in environment, so nothing may be added to it from
    // here on.
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MeetingPageOnScreenTest, SummaryAndConversationInBothLooks) {
#ifndef TOVIRA_SHOW_MEETING_PAGE
    GTEST_SKIP() << "built without the Qt host";
#else
    if (!onPath("Xvfb")) GTEST_SKIP() << "needs Xvfb (scripts/deps installs it)";
    PrivateDisplay server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const std::filesystem::path output = std::filesystem::path(TOVIRA_SHOW_MEETING_PAGE).parent_path() / "meeting-page";
    // Pictures left by an earlier run would otherwise satisfy the size check below.
    std::filesystem::remove_all(output);
    ASSERT_EQ(run({TOVIRA_SHOW_MEETING_PAGE, output.string()}, server.display()), 0);
    for (const char* name : {"light-summary.png", "light-conversation.png", "dark-summary.png", "dark-conversation.png"}) {
        EXPECT_GT(std::filesystem::file_size(output / name), 10'000u) << name;
    }
#endif
}

}  // namespace
}  // namespace tovira
