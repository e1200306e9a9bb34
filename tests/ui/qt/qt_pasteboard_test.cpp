/*
 * Writes to and reads back from the clipboard through QtPasteboard, checking the contents, the
 * types kept and the counts of changes and reads. The change count is compared with one taken just
 * before the write, so no test relies on a starting number.
 */
#include "qt_fixture.h"
#include "ui/qt/qt_pasteboard.h"

namespace tovira::qt::testing {
namespace {

class QtPasteboardTest : public QtTest {};

TEST_F(QtPasteboardTest, CopyingAStringLeavesItAloneAndCountsAChange) {
    QtPasteboard pasteboard;
    const auto before = pasteboard.changeCount();
    ASSERT_TRUE(pasteboard.copyString("Привіт, світе"));
    EXPECT_GT(pasteboard.changeCount(), before);
    const auto items = pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
    ASSERT_NE(items[0].data(Pasteboard::plainTextType), nullptr);
    EXPECT_EQ(*items[0].data(Pasteboard::plainTextType), "Привіт, світе");
}

TEST_F(QtPasteboardTest, AnItemKeepsEveryFormItWasWrittenWith) {
    QtPasteboard pasteboard;
    // The last entry gives its length because its first byte is zero; built from the bare literal,
    // the string would end there and be empty.
    const PasteboardItem item{{{std::string(Pasteboard::plainTextType), "текст"},
                               {std::string(Pasteboard::concealedType), std::string(Pasteboard::concealedValue)},
                               {"application/x-tovira-test", std::string("\0\1\2", 3)}}};
    ASSERT_TRUE(pasteboard.writeItems({item}));
    const auto items = pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
    for (const auto& [type, data] : item.entries) {
        SCOPED_TRACE(type);
        // Stops the test on a missing type, as the next line dereferences the pointer.
        ASSERT_NE(items[0].data(type), nullptr);
        EXPECT_EQ(*items[0].data(type), data);
    }
    pasteboard.clearContents();
    EXPECT_TRUE(pasteboard.items().empty());
}

TEST_F(QtPasteboardTest, OurOwnReadsAreNotCountedAsTheTargetReadingThePaste) {
    QtPasteboard pasteboard;
    // With nothing written through this object yet, there is no paste whose reads could be
    // counted.
    EXPECT_EQ(pasteboard.readCount(), std::nullopt);
    ASSERT_TRUE(pasteboard.copyString("диктовка"));
    // This read is the pasteboard's own, the one that the count below has to leave out.
    ASSERT_EQ(pasteboard.items().size(), 1u);
    // Where the desktop tells who owns the clipboard, nobody else has read it.
    if (const auto reads = pasteboard.readCount()) {
        EXPECT_EQ(*reads, 0);
    }
}

}  // namespace
}  // namespace tovira::qt::testing
