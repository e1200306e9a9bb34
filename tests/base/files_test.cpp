/*
 * Tests the file helpers on a real file system: atomic writes, whole-file reads, listing, folder
 * creation, size queries and the backup exclusion tag. Each test works in a temporary folder of
 * its own, where it has one. Failures arrive as FileError, which carries the step, the path the
 * caller asked for and an errno value; failure() catches it so that tests can compare those parts.
 * Several tests list the folder afterwards, because a temporary file left behind would show up
 * there.
 */
#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tovira {
namespace {

using testing::TempDir;

// Keeps the order of the input, so a comparison also checks sorting.
std::vector<std::string> names(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> result;
    for (const auto& path : paths) result.push_back(path.filename().string());
    return result;
}

// Runs the action and hands back the FileError it throws. Any other exception type passes through
// and fails the test by itself.
template <typename Action>
FileError failure(Action action) {
    try {
        action();
    } catch (const FileError& error) {
        return error;
    }
    ADD_FAILURE() << "no FileError was thrown";
    // Only lets the caller go on after the recorded failure; code 0 matches none of the errno
    // values expected below.
    return FileError("", "", 0);
}

TEST(FilesTest, AtomicWriteCreatesAndReplaces) {
    TempDir dir;
    auto file = dir / "meeting.json";
    Files::writeAtomically(file, "first");
    EXPECT_EQ(Files::read(file), "first");
    // Longer, then empty: the content must be replaced whole, with nothing appended and no tail of
    // the old text left over.
    Files::writeAtomically(file, "second, longer than the first");
    EXPECT_EQ(Files::read(file), "second, longer than the first");
    Files::writeAtomically(file, "");
    EXPECT_EQ(Files::read(file), "");
    EXPECT_EQ(names(Files::list(dir.path())), std::vector<std::string>{"meeting.json"});
}

TEST(FilesTest, AtomicWriteKeepsBinaryBytes) {
    TempDir dir;
    std::string bytes;
    // 196615 bytes is not a multiple of 65536, so copying in blocks of that size would end on a
    // short piece. As 31 is odd, i * 31 % 256 runs through all 256 byte values, zero and newline
    // included.
    for (int i = 0; i < 3 * 65536 + 7; ++i) bytes += static_cast<char>(i * 31 % 256);
    Files::writeAtomically(dir / "blob", bytes);
    EXPECT_EQ(Files::read(dir / "blob"), bytes);
}

// Room kept past the content for a parser, whatever the size; a file that
// says it is empty but is not (as /proc's are) is read whole all the same.
TEST(FilesTest, ReadKeepsTheSpareRoomAskedFor) {
    TempDir dir;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{3 * 65536 + 7}}) {
        std::string bytes;
        for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(i * 31 % 256);
        Files::writeAtomically(dir / "blob", bytes);
        for (const std::size_t spare : {std::size_t{0}, std::size_t{64}}) {
            const std::string read = Files::read(dir / "blob", spare);
            EXPECT_EQ(read, bytes) << size << " bytes";
            EXPECT_GE(read.capacity(), size + spare) << size << " bytes";
        }
    }
    std::ifstream status("/proc/self/status");
    // Only the first line, the process name, is compared, since later lines such as memory
    // counters can change between the two reads.
    const std::string firstLine = [&] {
        std::string line;
        std::getline(status, line);
        return line;
    }();
    const std::string read = Files::read("/proc/self/status", 64);
    EXPECT_EQ(read.substr(0, firstLine.size()), firstLine);
    EXPECT_GE(read.capacity(), read.size() + 64);
}

TEST(FilesTest, AtomicWriteRenamesAFinishedFileFromTheSameFolder) {
    TempDir dir;
    auto file = dir / "meeting.json";
    std::filesystem::path seenFrom;
    std::string seenContent;
    // The third argument stands in for the rename step: it gets the temporary and final paths and
    // returns 0 or an errno value. Reading the source here shows that the content is complete
    // before the final name changes.
    Files::writeAtomically(file, "new", [&](const std::filesystem::path& from, const std::filesystem::path& to) {
        seenFrom = from;
        seenContent = TempDir::read(from);
        EXPECT_EQ(to, file);
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    });
    // Rename is atomic only within one file system, so the temporary file has to lie beside its
    // target.
    EXPECT_EQ(seenFrom.parent_path(), dir.path());
    EXPECT_NE(seenFrom, file);
    EXPECT_EQ(seenContent, "new");
    EXPECT_EQ(Files::read(file), "new");
    EXPECT_FALSE(std::filesystem::exists(seenFrom));
}

TEST(FilesTest, FailedRenameLeavesTheOldFileWholeAndNoTemporaryFile) {
    TempDir dir;
    auto file = dir.write("meeting.json", "old content");
    auto error = failure([&] {
        // Reports failure without moving anything, so the writer itself must delete its temporary
        // file and leave the target alone.
        Files::writeAtomically(file, "new content", [](const auto&, const auto&) { return EXDEV; });
    });
    EXPECT_EQ(error.step(), "rename");
    EXPECT_EQ(error.code(), EXDEV);
    // The error names the target the caller knows, not the temporary file the step worked on.
    EXPECT_EQ(error.path(), file);
    EXPECT_EQ(Files::read(file), "old content");
    EXPECT_EQ(names(Files::list(dir.path())), std::vector<std::string>{"meeting.json"});
}

TEST(FilesTest, RenameOverAFolderFailsCleanly) {
    // A real rename failure, without the seam: a file cannot replace a folder
    // that has something in it, not even for root.
    TempDir dir;
    dir.write("target/inside", "kept");
    auto error = failure([&] { Files::writeAtomically(dir / "target", "bytes"); });
    EXPECT_EQ(error.step(), "rename");
    EXPECT_EQ(TempDir::read(dir / "target/inside"), "kept");
    EXPECT_EQ(names(Files::list(dir.path())), std::vector<std::string>{"target"});
}

TEST(FilesTest, AtomicWriteIntoAMissingFolderFails) {
    TempDir dir;
    auto error = failure([&] { Files::writeAtomically(dir / "missing/meeting.json", "bytes"); });
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_EQ(error.path(), dir / "missing/meeting.json");
    // A write does not create missing parents; that is left to createFolder.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(FilesTest, ErrorTextNamesStepPathAndCause) {
    FileError error("/data/meeting.json", "rename", ENOSPC);
    EXPECT_EQ(std::string(error.what()), "rename /data/meeting.json: No space left on device");
}

// A Unix socket bound at `path`, for as long as the value lives.
class BoundSocket {
public:
    explicit BoundSocket(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure starts zeroed and at most one byte less than the array is copied, so the
        // path stays terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        // Kept for the test to check, because the fatal ASSERT macros of GoogleTest cannot be used
        // in a constructor.
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~BoundSocket() { ::close(fd_); }
    bool bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

TEST(FilesTest, ReadFailures) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    // A pipe without a writer would block an ordinary open for ever.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const BoundSocket socket(dir / "socket");
    ASSERT_TRUE(socket.bound());
    // The pipe and /dev/zero can be opened but are not regular files, and /dev/zero would have no
    // end to reach, so both give EINVAL. A socket already fails in open with ENXIO.
    struct Case {
        std::filesystem::path path;
        int code;
    } cases[] = {
        {dir / "missing", ENOENT},
        {dir / "folder", EISDIR},
        {dir / "missing/file", ENOENT},
        {dir / "pipe", EINVAL},
        {"/dev/zero", EINVAL},
        {dir / "socket", ENXIO},
    };
    for (const auto& c : cases) {
        auto error = failure([&] { Files::read(c.path); });
        EXPECT_EQ(error.code(), c.code) << c.path;
        EXPECT_EQ(error.path(), c.path);
    }
    // A refused read must leave the pipe and the socket in place.
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe"));
    EXPECT_TRUE(std::filesystem::is_socket(dir / "socket"));
}

TEST(FilesTest, ListGivesPathsSortedByName) {
    TempDir dir;
    // Order is by byte value: "." (2E), "A" (41), "a" (61), "b" (62). The nested file only brings
    // "folder" into the list, as listing does not go down into subfolders.
    for (const char* name : {"b.json", "A", "a", ".hidden", "folder/inside"}) dir.write(name, "x");
    auto entries = Files::list(dir.path());
    EXPECT_EQ(names(entries), (std::vector<std::string>{".hidden", "A", "a", "b.json", "folder"}));
    EXPECT_EQ(entries.front(), dir / ".hidden");
    EXPECT_EQ(Files::list(dir / "folder").size(), 1u);
}

TEST(FilesTest, ListFailures) {
    TempDir dir;
    auto file = dir.write("file", "x");
    EXPECT_EQ(failure([&] { Files::list(dir / "missing"); }).code(), ENOENT);
    EXPECT_EQ(failure([&] { Files::list(file); }).code(), ENOTDIR);
}

TEST(FilesTest, CreateFolderMakesParentsAndAcceptsAnExistingOne) {
    TempDir dir;
    auto folder = dir / "Tovira/Models/.downloads";
    Files::createFolder(folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    Files::createFolder(folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(FilesTest, CreateFolderRefusesAFileInTheWay) {
    TempDir dir;
    dir.write("taken", "x");
    // The file blocks the last part of one path and a middle part of the other. A bare mkdir would
    // say EEXIST for the first; here both give ENOTDIR.
    for (const auto& folder : {dir / "taken", dir / "taken/below"}) {
        auto error = failure([&] { Files::createFolder(folder); });
        EXPECT_EQ(error.step(), "create folder") << folder;
        EXPECT_EQ(error.code(), ENOTDIR) << folder;
    }
}

TEST(FilesTest, FreeSpaceIsPlausible) {
    TempDir dir;
    auto free = Files::freeSpace(dir.path());
    EXPECT_GT(free, 0);
    // The upper limit is 1 EiB. The bounds are wide and meant to catch nonsense, not to measure.
    EXPECT_LT(free, std::int64_t{1} << 60);
    EXPECT_EQ(failure([&] { Files::freeSpace(dir / "missing"); }).code(), ENOENT);
}

TEST(FilesTest, PhysicalMemoryIsPlausible) {
    auto memory = Files::physicalMemory();
    // At least 64 MiB and below 1 PiB. The lower bound also catches a wrong unit: 8 GiB given in
    // KiB would be 8388608, well under 67108864.
    EXPECT_GE(memory, std::uint64_t{64} << 20);
    EXPECT_LT(memory, std::uint64_t{1} << 50);
}

TEST(FilesTest, BackupExclusionWritesAStandardCacheTag) {
    TempDir dir;
    EXPECT_FALSE(Files::isExcludedFromBackup(dir.path()));
    Files::excludeFromBackup(dir.path());
    EXPECT_TRUE(Files::isExcludedFromBackup(dir.path()));
    std::string tag = TempDir::read(dir / "CACHEDIR.TAG");
    // 44 is the 11 characters of "Signature: ", 32 hex digits and the newline. Whatever text
    // follows is free.
    EXPECT_EQ(tag.substr(0, 44), "Signature: 8a477f597d28d172789f06886806bc55\n");
    Files::excludeFromBackup(dir.path());
    // Excluding a folder twice leaves the tag as it was, byte for byte.
    EXPECT_EQ(TempDir::read(dir / "CACHEDIR.TAG"), tag);
}

TEST(FilesTest, OnlyTheExactSignatureCounts) {
    // One digit short, wrong case, or anything in front of the signature: it has to be the first
    // thing in the file.
    const char* texts[] = {
        "",
        "Signature: 8a477f597d28d172789f06886806bc5",
        "signature: 8a477f597d28d172789f06886806bc55",
        " Signature: 8a477f597d28d172789f06886806bc55",
        "# Signature: 8a477f597d28d172789f06886806bc55",
    };
    for (const char* text : texts) {
        TempDir dir;
        dir.write("CACHEDIR.TAG", text);
        EXPECT_FALSE(Files::isExcludedFromBackup(dir.path())) << text;
    }
    TempDir dir;
    // No newline is needed after the signature, so a tag holding nothing else still counts.
    dir.write("CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55");
    EXPECT_TRUE(Files::isExcludedFromBackup(dir.path()));
}

TEST(FilesTest, BackupExclusionOfAMissingFolderFails) {
    TempDir dir;
    EXPECT_EQ(failure([&] { Files::excludeFromBackup(dir / "missing"); }).code(), ENOENT);
}

}  // namespace
}  // namespace tovira
