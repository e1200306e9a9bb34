/*
 * Tests the autostart entry that starts the program at login, on real files in a temporary folder.
 * The main test goes the whole way round: it registers a program with an awkward path, parses the
 * written Exec line with a small reader of its own, runs the result and looks for the marker the
 * program leaves. The reader undoes escapes in the reverse order of writing, so a quoting mistake
 * shows as a wrong path. The other tests cover the defaults, entries that are switched off and a
 * folder that cannot be written.
 */
#include "platform/linux/desktop/xdg_autostart_login_item.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

// The Exec value as a desktop reads it: string-value escapes undone, then
// split into arguments with the quoting rules of desktop entries.
std::vector<std::string> execArguments(const std::filesystem::path& entry) {
    std::ifstream in(entry);
    std::string line, value;
    while (std::getline(in, line)) {
        // The 5 is the length of "Exec=". Were there several such lines, the last would count.
        if (line.rfind("Exec=", 0) == 0) value = line.substr(5);
    }
    std::string unescaped;
    // First pass, the string-value escapes. It must come before the splitting: a backslash in the
    // path stands as four in the file, becomes two here and one in the quoted branch below.
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            unescaped += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        } else {
            unescaped += value[i];
        }
    }
    std::vector<std::string> arguments;
    std::string current;
    // `any` tells that an argument has begun, even an empty quoted one. Without it "" would be
    // lost, or each extra space would add an empty argument.
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
            // A literal percent sign, in quotes or not.
            current += '%';
            ++i;
            any = true;
        } else if (quoted) {
            // Inside quotes a backslash makes the next character literal, so an escaped quote does
            // not end the quoted part.
            if (c == '\\' && i + 1 < unescaped.size()) {
                current += unescaped[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ' ') {
            // Spaces in a row yield no arguments, as `any` is already false at the second.
            if (any) arguments.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // The last argument has no space after it to end it.
    if (any) arguments.push_back(current);
    return arguments;
}

// Runs a program with an argument vector, no shell; its exit status.
int run(const std::vector<std::string>& arguments) {
    // The pointers borrow from `arguments`, which outlives the call. The cast is only for execv's
    // signature, which takes non-const pointers.
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    // execv finds the end of the vector by this null pointer.
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A failed exec shows as 127 from the child, and a child ended by a signal as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool validatorExists() { return std::system("command -v desktop-file-validate > /dev/null 2>&1") == 0; }

TEST(XdgAutostartLoginItemTest, SwitchingOnWritesAValidEntryThatStartsTheProgramAndOffRemovesIt) {
    testing::TempDir folder;
    // A program whose path needs every kind of quoting the rules know.
    const auto programFolder = folder / "bin dir $HOME `x` \"q\" 100% back\\slash";
    std::filesystem::create_directories(programFolder);
    const auto program = programFolder / "tovira";
    const auto marker = folder / "started";
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is run.
    std::ofstream(program) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
    // A newly created file has no execute permission, and execv needs it.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    XdgAutostartLoginItem item(folder / "config", program);
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    item.registerItem();
    EXPECT_EQ(item.entry(), folder / "config" / "autostart" / "tovira.desktop");
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);

    if (validatorExists()) {
        // Single quotes are enough here, since the entry lies under config and not in the
        // awkwardly named program folder.
        const std::string command = "desktop-file-validate '" + item.entry().string() + "' > '" +
                                    (folder / "validation").string() + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << Files::read(folder / "validation");
        // Warnings count as well: the validator has to print nothing besides exiting with 0.
        EXPECT_EQ(Files::read(folder / "validation"), "");
    } else {
        ADD_FAILURE() << "desktop-file-validate is missing (scripts/packages.txt: desktop-file-utils)";
    }
    const auto arguments = execArguments(item.entry());
    // Fatal, so that a wrongly split command is not run.
    ASSERT_EQ(arguments, std::vector<std::string>{program.string()});
    EXPECT_EQ(run(arguments), 0);
    EXPECT_TRUE(std::filesystem::exists(marker));

    // Again is fine; off removes the entry, and off again is fine too.
    item.registerItem();
    item.unregisterItem();
    EXPECT_FALSE(std::filesystem::exists(item.entry()));
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    item.unregisterItem();
}

TEST(XdgAutostartLoginItemTest, TheRunningProgramIsTheDefaultAndAPlainPathStaysUnquoted) {
    EXPECT_EQ(XdgAutostartLoginItem::runningExecutable(), std::filesystem::canonical("/proc/self/exe"));
    EXPECT_EQ(XdgAutostartLoginItem::execArgument("/usr/bin/tovira"), "/usr/bin/tovira");
    // The space alone calls for quotes, which then surround the whole path.
    EXPECT_EQ(XdgAutostartLoginItem::execArgument("/opt/my apps/tovira"), "\"/opt/my apps/tovira\"");
}

TEST(XdgAutostartLoginItemTest, AHiddenOrSwitchedOffEntryIsNotRegistered) {
    testing::TempDir folder;
    XdgAutostartLoginItem item(folder.path(), "/usr/bin/tovira");
    // The test writes the entry itself, so the folder that holds it must be there first.
    std::filesystem::create_directories(item.entry().parent_path());
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        // Opening the stream truncates the file, so each pass tests one of the two lines alone.
        std::ofstream(item.entry()) << "[Desktop Entry]\nType=Application\nName=Tovira\nExec=tovira\n" << line << "\n";
        EXPECT_EQ(item.status(), LoginItem::Status::notRegistered) << line;
    }
}

TEST(XdgAutostartLoginItemTest, AReadOnlyAutostartFolderIsReportedAndLeavesTheStatus) {
    testing::TempDir folder;
    const auto autostart = folder / "autostart";
    std::filesystem::create_directories(autostart);
    ::chmod(autostart.c_str(), 0555);
    // The superuser writes into a read-only folder all the same; the step
    // that puts the entry in place then fails as a read-only file system does.
    const bool superuser = ::geteuid() == 0;
    // The empty step in the ordinary case leaves the real rename in use.
    XdgAutostartLoginItem item(folder.path(), "/usr/bin/tovira",
                               superuser ? Files::RenameStep([](const auto&, const auto&) { return EROFS; })
                                         : Files::RenameStep());
    try {
        item.registerItem();
        ADD_FAILURE() << "the entry was written";
    } catch (const LoginItemError& error) {
        EXPECT_EQ(error.step(), LoginItemError::Step::write);
        EXPECT_EQ(error.description(), superuser ? "файл автозапуску не записано (тека лише для читання)."
                                                 : "файл автозапуску не записано (немає дозволу на запис у теку "
                                                   "автозапуску).");
    }
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    // No half-written temporary file may stay behind either. Mode 0555 still allows the folder to
    // be listed.
    EXPECT_TRUE(Files::list(autostart).empty());
    ::chmod(autostart.c_str(), 0755);
}

}  // namespace
}  // namespace tovira
