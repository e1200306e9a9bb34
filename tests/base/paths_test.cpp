/*
 * Checks which folders Paths derives from the environment, and that the temporary folder it hands
 * out is private to the current user. The environment is a plain map passed in as a lookup
 * function, so the process's real variables stay untouched. Tests of the temporary folder work
 * inside a TempDir and inspect the result on disk by type, owner and permissions. A folder name
 * that is already taken by something unsuitable must lead to a different name, not to a repair of
 * what stands there.
 */
#include "base/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "base/files.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

using testing::TempDir;
using Environment = std::map<std::string, std::string>;

// Builds Paths over a fixed set of variables. The lookup owns its map, so it stays valid after
// this function returns. A name missing from the map gives nullopt, which keeps an unset variable
// distinct from one set to an empty string.
Paths pathsWith(Environment environment) {
    return Paths([environment = std::move(environment)](const std::string& name) -> std::optional<std::string> {
        auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
    });
}

struct Mode {
    bool directory;
    uid_t owner;
    mode_t permissions;
};

// Reads the entry with lstat, so a symbolic link is described as itself and not as the folder it
// points to. The mask 07777 keeps the set-id and sticky bits too, so a comparison with 0700 also
// fails when one of those is set. If lstat fails, the expectation reports it and the zeroed status
// yields a non-directory.
Mode modeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return {S_ISDIR(status.st_mode), status.st_uid, status.st_mode & 07777};
}

void expectPrivateFolder(const std::filesystem::path& path) {
    Mode mode = modeOf(path);
    EXPECT_TRUE(mode.directory) << path;
    EXPECT_EQ(mode.owner, ::geteuid()) << path;
    EXPECT_EQ(mode.permissions, 0700u) << path;
}

// The folder name expected under TMPDIR, built from the effective user: user 1000 gives
// "tovira-1000".
std::string ownName() { return "tovira-" + std::to_string(::geteuid()); }

TEST(PathsTest, FoldersFollowTheXdgVariables) {
    // The data folder is returned bare, while configuration and caches gain a "Tovira" component:
    // XDG_CONFIG_HOME=/etc/ana gives /etc/ana/Tovira. Relative and empty values count as unset and
    // give the default under HOME.
    struct Case {
        const char* description;
        Environment environment;
        const char* applicationSupport;
        const char* configuration;
        const char* caches;
    } cases[] = {
        {"home only", {{"HOME", "/home/ana"}},
         "/home/ana/.local/share", "/home/ana/.config/Tovira", "/home/ana/.cache/Tovira"},
        {"absolute XDG values",
         {{"HOME", "/home/ana"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", "/etc/ana"},
          {"XDG_CACHE_HOME", "/var/cache/ana"}},
         "/data", "/etc/ana/Tovira", "/var/cache/ana/Tovira"},
        {"relative XDG values are ignored",
         {{"HOME", "/home/ana"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "./config"},
          {"XDG_CACHE_HOME", "~/.cache"}},
         "/home/ana/.local/share", "/home/ana/.config/Tovira", "/home/ana/.cache/Tovira"},
        {"empty XDG values are ignored",
         {{"HOME", "/home/ana"}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}, {"XDG_CACHE_HOME", ""}},
         "/home/ana/.local/share", "/home/ana/.config/Tovira", "/home/ana/.cache/Tovira"},
        {"XDG values need no home", {{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_CACHE_HOME", "/k"}},
         "/d", "/c/Tovira", "/k/Tovira"},
    };
    for (const auto& c : cases) {
        Paths paths = pathsWith(c.environment);
        EXPECT_EQ(paths.applicationSupport(), c.applicationSupport) << c.description;
        EXPECT_EQ(paths.configuration(), c.configuration) << c.description;
        EXPECT_EQ(paths.caches(), c.caches) << c.description;
    }
}

TEST(PathsTest, HomeFallsBackOnTheUserDatabase) {
    // A relative HOME would tie the data to the working folder.
    for (const char* home : {"", "home/ana"}) {
        Paths paths = pathsWith({{"HOME", home}});
        // The home found this way depends on the account running the tests, so the checks are that
        // it is absolute and that the data folder builds on it.
        EXPECT_TRUE(paths.home().is_absolute()) << home;
        EXPECT_EQ(paths.applicationSupport(), paths.home() / ".local/share") << home;
    }
}

TEST(PathsTest, TemporaryFolderLivesInTheRuntimeFolder) {
    TempDir dir;
    // TMPDIR names a folder that does not exist, so a usable result can come only from the runtime
    // folder.
    Paths paths = pathsWith({{"XDG_RUNTIME_DIR", dir.path().string()}, {"TMPDIR", (dir / "tmp").string()}});
    auto folder = paths.temporary();
    EXPECT_EQ(folder, dir / "Tovira");
    expectPrivateFolder(folder);
    EXPECT_EQ(paths.temporary(), folder);
}

TEST(PathsTest, TemporaryFolderWithoutARuntimeFolderIsOursUnderTmp) {
    TempDir dir;
    Paths paths = pathsWith({{"TMPDIR", dir.path().string()}});
    auto folder = paths.temporary();
    EXPECT_EQ(folder, dir / ownName());
    expectPrivateFolder(folder);
}

TEST(PathsTest, RelativeRuntimeFolderIsIgnored) {
    TempDir dir;
    Paths paths = pathsWith({{"XDG_RUNTIME_DIR", "run/user"}, {"TMPDIR", dir.path().string()}});
    EXPECT_EQ(paths.temporary(), dir / ownName());
}

TEST(PathsTest, MissingRuntimeFolderFallsBackOnTmp) {
    TempDir dir;
    Paths paths = pathsWith({{"XDG_RUNTIME_DIR", (dir / "gone").string()}, {"TMPDIR", dir.path().string()}});
    EXPECT_EQ(paths.temporary(), dir / ownName());
    // Falling back must not create the missing runtime folder along the way.
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

TEST(PathsTest, OurOwnTemporaryFolderIsReused) {
    TempDir dir;
    auto folder = dir / ownName();
    // Mode 0700 and our own ownership are what make an existing folder fit for reuse; the file
    // written into it shows that its contents survive.
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    dir.write(ownName() + "/Tovira-dictation.caf", "audio");
    Paths paths = pathsWith({{"TMPDIR", dir.path().string()}});
    EXPECT_EQ(paths.temporary(), folder);
    EXPECT_EQ(TempDir::read(folder / "Tovira-dictation.caf"), "audio");
}

TEST(PathsTest, PlantedTemporaryFolderIsNotUsed) {
    TempDir dir;
    auto planted = dir / ownName();
    auto elsewhere = dir / "elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);

    // Each plants something under our name and says whether it could.
    struct Case {
        const char* description;
        std::function<bool()> plant;
    } cases[] = {
        {"a file", [&] { return !dir.write(ownName(), "x").empty(); }},
        {"a link to a private folder",
         [&] {
             std::filesystem::create_directory_symlink(elsewhere, planted);
             return true;
         }},
        {"a folder others can enter", [&] { return ::mkdir(planted.c_str(), 0755) == 0; }},
        {"a folder others can write",
         [&] { return ::mkdir(planted.c_str(), 0700) == 0 && ::chmod(planted.c_str(), 0777) == 0; }},
        // Only root can give a folder away; the tests normally run as root.
        {"another user's folder",
         [&] {
             // Adding 4242 gives a user id other than ours, and a group of -1 tells chown to leave
             // the group alone.
             return ::mkdir(planted.c_str(), 0700) == 0 &&
                    ::chown(planted.c_str(), ::geteuid() + 4242, static_cast<gid_t>(-1)) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // Frees the name for the next case. remove_all deletes a symbolic link itself and does not
        // follow it, so the elsewhere folder survives.
        std::filesystem::remove_all(planted);
        if (!c.plant()) {
            std::cout << "cannot plant " << c.description << " here\n";
            continue;
        }
        // Recorded so that the checks below can tell whether the refused entry was changed, for
        // example by tightening its mode to 0700 and then using it.
        Mode before = modeOf(planted);

        // Each case needs a fresh Paths, since one that has already chosen a folder returns the
        // same one again.
        auto folder = pathsWith({{"TMPDIR", dir.path().string()}}).temporary();
        EXPECT_NE(folder, planted);
        EXPECT_EQ(folder.parent_path(), dir.path());
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: "tovira-1000-" plus some ending passes, "tovira-1000" alone does not.
        EXPECT_EQ(folder.filename().string().rfind(ownName() + "-", 0), 0u) << folder;
        expectPrivateFolder(folder);
        Mode after = modeOf(planted);
        EXPECT_EQ(after.permissions, before.permissions);
        EXPECT_EQ(after.owner, before.owner);
        std::filesystem::remove_all(folder);
    }
}

TEST(PathsTest, CopiesShareTheTemporaryFolder) {
    TempDir dir;
    dir.write(ownName(), "planted");  // so that each fresh choice would differ
    Paths paths = pathsWith({{"TMPDIR", dir.path().string()}});
    // The copy is made before either object has chosen a folder, so the choice made through one
    // must reach the other through state they share.
    Paths copy = paths;
    auto folder = paths.temporary();
    EXPECT_EQ(copy.temporary(), folder);
    EXPECT_EQ(paths.temporary(), folder);
}

TEST(PathsTest, NoUsableTemporaryFolderIsAnError) {
    TempDir dir;
    // The folder named by TMPDIR is absent, and it is reported as an error instead of being
    // created.
    Paths paths = pathsWith({{"TMPDIR", (dir / "missing").string()}});
    EXPECT_THROW(paths.temporary(), FileError);
}

}  // namespace
}  // namespace tovira
