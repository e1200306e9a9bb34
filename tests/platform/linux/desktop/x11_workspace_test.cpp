// The workspace and the window titles on a real X server: a private Xvfb
// started by the test on a display number the server picks itself, and
// stopped by its process id. The windows are the test's own, made over a
// connection of its own, with the properties an application and a window
// manager would set.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "platform/linux/desktop/desktop_entries.h"
#include "platform/linux/desktop/detached_process.h"
#include "platform/linux/desktop/linux_workspace.h"
#include "platform/linux/desktop/proc_process_info.h"
#include "platform/linux/desktop/x11_accessibility.h"
#include "platform/linux/desktop/x11_display.h"
#include "support/private_x_server.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tovira {
namespace {
using testing::PrivateXServer;

// A process id no process has.
constexpr std::int32_t absentPID = 0x7FFFFFF0;

// The test's own client: windows with a process id, a class and titles, and
// the window manager's list of them on the root window.
class TestClient {
public:
    // The windows are made under the root of the first screen, which is also where the client list
    // goes.
    explicit TestClient(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~TestClient() { xcb_disconnect(connection_); }

    // xcb_connect reports failure through the connection's error state and not through a null
    // pointer.
    bool ok() const { return xcb_connection_has_error(connection_) == 0; }

    // Asks for the atom's number and waits for the answer. The 0 for only_if_exists makes the
    // server create a name it does not know yet. The reply is allocated by xcb and freed here;
    // without one the result is 0, which is no atom.
    std::uint32_t atom(const char* name) const {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const std::uint32_t atom = reply ? reply->atom : 0;
        std::free(reply);
        return atom;
    }

    // A field left unset means the property is not set on the window at all, which is different
    // from an empty one.
    struct Window {
        std::optional<std::int32_t> pid;
        std::optional<std::string> netName;
        std::optional<std::string> legacyName;
        std::string windowClass;  // "instance\0Class\0"
    };

    // Makes a window that is never mapped: the tests need its properties and its place in the
    // client list, not its picture. On return the server has handled the requests, so another
    // connection can read them.
    std::uint32_t make(const Window& wanted) {
        const std::uint32_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (wanted.pid) {
            const auto pid = static_cast<std::uint32_t>(*wanted.pid);
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                                1, &pid);
        }
        // The type tells the encoding: UTF8_STRING for the newer name, while STRING for the legacy
        // one means Latin-1.
        if (wanted.netName) set(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), *wanted.netName);
        if (wanted.legacyName) set(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, *wanted.legacyName);
        if (!wanted.windowClass.empty()) set(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wanted.windowClass);
        clients_.push_back(window);
        // The whole list is written anew each time, in the order the windows were made. The title
        // test relies on that order.
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                            static_cast<std::uint32_t>(clients_.size()), clients_.data());
        waitForServer();
        return window;
    }

private:
    // Format 8 means single bytes, and the length comes from the string, so zeros inside a class
    // value are kept.
    void set(std::uint32_t window, std::uint32_t property, std::uint32_t type, const std::string& bytes) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                            static_cast<std::uint32_t>(bytes.size()), bytes.data());
    }
    // Waits until the server has taken every request.
    void waitForServer() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_;
    std::uint32_t root_ = 0;
    std::vector<std::uint32_t> clients_;
};

class X11WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<std::filesystem::path> xvfb = findProgram("Xvfb", std::getenv("PATH") ? std::getenv("PATH") : "");
        // Skipping here leaves the test body unrun, so the tests can use the optionals set below.
        if (!xvfb) GTEST_SKIP() << "needs Xvfb (scripts/deps installs it from scripts/packages.txt)";
        server.emplace(*xvfb);
        ASSERT_TRUE(server->display()) << "Xvfb did not start";
        client.emplace(*server->display());
        ASSERT_TRUE(client->ok());
        display.emplace(server->display());
        // The class in StartupWMClass differs from the file's id, so a match by class is told
        // apart from a match by file name. The Ukrainian name is there for the tests that pass the
        // uk_UA locale.
        dir.write("home/applications/org.example.Meet.desktop",
                  "[Desktop Entry]\nType=Application\nName=Meet Example\nName[uk]=Зустрічі\n"
                  "Exec=env GDK_BACKEND=x11 /opt/meet/meet-bin %U\nIcon=org.example.Meet\n"
                  "StartupWMClass=MeetExample\n");
    }

    // The identifier is the desktop entry's id, else the executable's name.
    static std::string identify(const LinuxWorkspace::Program& program) {
        if (program.desktopEntryID) return *program.desktopEntryID;
        // Empty when neither is known, as for a window whose process does not exist and whose
        // class no entry names.
        return program.executable ? program.executable->filename().string() : std::string();
    }

    testing::TempDir dir;
    std::optional<PrivateXServer> server;
    std::optional<TestClient> client;
    std::optional<X11Display> display;
    ProcProcessInfo processes;
    // Points the data folders into `dir`, so entries installed on the machine play no part. This
    // member is built before SetUp writes the entry, so the tests rely on the folders being read
    // after construction.
    DesktopEntries entries{[this](const std::string& name) -> std::optional<std::string> {
        if (name == "XDG_DATA_HOME") return (dir / "home").string();
        if (name == "XDG_DATA_DIRS") return (dir / "system").string();
        return std::nullopt;
    }};
};

TEST_F(X11WorkspaceTest, WindowTitlesAreThoseOfTheProcessesClientWindowsInOrder) {
    const std::int32_t own = processes.currentProcessID();
    // With both names set the newer one has to win, and the legacy title must not appear as a
    // second entry.
    client->make({own, "Вхідні – Пошта", "ignored legacy title", "mail\0Mail\0"});
    client->make({absentPID, "Чужа зустріч", std::nullopt, ""});
    // The byte E9 is é in Latin-1 and is not valid UTF-8 here, so the expected "Café Meet" shows
    // that the legacy title is converted.
    client->make({own, std::nullopt, "Caf\xE9 Meet", ""});
    // A window of the process without a title adds nothing to the list, not even an empty string.
    client->make({own, std::nullopt, std::nullopt, ""});
    // A window that names no process belongs to none of the ids asked for.
    client->make({std::nullopt, "Без процесу", std::nullopt, ""});

    const X11Accessibility accessibility(*display);
    EXPECT_TRUE(accessibility.isTrusted());
    EXPECT_EQ(accessibility.windowTitles(own, 0.5), (std::vector<std::string>{"Вхідні – Пошта", "Café Meet"}));
    EXPECT_EQ(accessibility.windowTitles(absentPID, 0.5), std::vector<std::string>{"Чужа зустріч"});
    EXPECT_TRUE(accessibility.windowTitles(12345, 0.5).empty());
}

TEST_F(X11WorkspaceTest, AStuckServerYieldsNoTitlesAndTheNextReadWorks) {
    const std::int32_t own = processes.currentProcessID();
    // Made before the freeze, because `make` waits for the server's answer and would hang on a
    // stopped one.
    client->make({own, "Meet – abc-defg-hij", std::nullopt, ""});
    const X11Accessibility accessibility(*display);

    server->freeze();
    // A frozen server keeps the connection open but answers nothing, so the read has to end by its
    // own time limit.
    EXPECT_TRUE(accessibility.windowTitles(own, 0.2).empty());
    server->thaw();
    // The late answers of the stuck read do not stand for the next one's.
    EXPECT_EQ(accessibility.windowTitles(own, 5), std::vector<std::string>{"Meet – abc-defg-hij"});
}

TEST_F(X11WorkspaceTest, RunningApplicationsAreTheProcessesWithWindowsNamedByTheirDesktopEntries) {
    const std::int32_t own = processes.currentProcessID();
    // The length is given because the class holds zeros: "meet", a zero, "MeetExample" and a zero
    // make 4 + 1 + 11 + 1 = 17 bytes. Without it the string would stop after "meet" and the class
    // would be lost.
    client->make({own, "Перше", std::nullopt, std::string("meet\0MeetExample\0", 17)});
    client->make({own, "Друге", std::nullopt, std::string("meet\0MeetExample\0", 17)});
    client->make({absentPID, "Інше", std::nullopt, std::string("mystery\0Mystery\0", 16)});
    const LinuxWorkspace workspace(*display, processes, entries, identify, "uk_UA");

    // Two windows of one process make one application. Its id and name come from the entry matched
    // by class, the name in the locale's language. The other process has no entry and no
    // executable to read, so its class gives the name and the identifier and path stay unset.
    EXPECT_EQ(workspace.runningApplications(), (std::vector<RunningApplication>{
                                                   // The program each runs, for telling how text goes in.
                                                   {"org.example.Meet", "Зустрічі", own, processes.executablePath(own)},
                                                   {std::nullopt, "Mystery", absentPID, std::nullopt},
                                               }));
    // The identifier is compared without regard to case.
    EXPECT_EQ(workspace.runningApplications("ORG.example.meet").size(), 1u);
    EXPECT_EQ(workspace.ownProcessID(), own);
}

TEST_F(X11WorkspaceTest, WithoutAServerNothingRunsAndNothingIsTrusted) {
    // Two ways to have no server: no display name given, and a name that nothing answers to. Both
    // have to look the same to the callers.
    const X11Display none(std::nullopt);
    const X11Display unreachable(std::string(":4242"));
    for (const X11Display* absent : {&none, &unreachable}) {
        EXPECT_FALSE(absent->isAvailable());
        EXPECT_FALSE(X11Accessibility(*absent).isTrusted());
        EXPECT_TRUE(X11Accessibility(*absent).windowTitles(1, 0.5).empty());
        EXPECT_TRUE(LinuxWorkspace(*absent, processes, entries, identify, "uk_UA").runningApplications().empty());
    }
}

}  // namespace
}  // namespace tovira
