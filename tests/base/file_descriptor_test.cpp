/*
 * Tests an owning wrapper for a POSIX descriptor: reads at a given offset, passing ownership by
 * move, and closing.
 */
#include "base/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <system_error>
#include <utility>

#include "support/temp_dir.h"

namespace tovira {
namespace {

TEST(FileDescriptorTest, ReadsAtAnOffsetAndFewerBytesWhereTheFileEnds) {
    testing::TempDir dir;
    const auto file = dir.write("bytes", "0123456789");
    FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(descriptor.isOpen());
    std::array<std::byte, 4> bytes{};
    EXPECT_EQ(descriptor.readAt(3, bytes), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4), "3456");
    EXPECT_EQ(descriptor.readAt(8, bytes), 2u);
    // Starting past the end is not an error: it gives zero bytes, just as offset 8 of 10 gives the
    // two that remain.
    EXPECT_EQ(descriptor.readAt(20, bytes), 0u);

    // Linux lets a folder be opened read-only but fails the read itself, which gives a genuine
    // read error.
    FileDescriptor folder(::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_THROW(folder.readAt(0, bytes), std::system_error);
}

TEST(FileDescriptorTest, OwnershipMovesAndCloseReportsOnce) {
    testing::TempDir dir;
    const auto file = dir.write("bytes", "x");
    FileDescriptor first(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = first.get();
    FileDescriptor second = std::move(first);
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(second.get(), fd);
    EXPECT_EQ(second.close(), 0);
    EXPECT_FALSE(second.isOpen());
    // A second close does nothing and reports 0; passing the old number to the system again could
    // close a descriptor that has since reused it.
    EXPECT_EQ(second.close(), 0);
}

}  // namespace
}  // namespace tovira
