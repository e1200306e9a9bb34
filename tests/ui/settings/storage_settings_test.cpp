/*
 * Checks the folder measurement against real files in a temporary folder, then the storage tab
 * that shows its figures. The figures come back through the main queue some time after the tab is
 * selected, so each tab test serves that queue before it ends, and also before it reads a new
 * figure. A figure is found by its place: it is the text at the same height as its label.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "settings_fixture.h"
#include "ui/settings/folder_size.h"
#include "ui/settings/storage_settings.h"

namespace tovira::testing {
namespace {

void write(const std::filesystem::path& file, std::size_t bytes) {
    // The folders come first, since a file stream creates none. The stream below is a temporary,
    // closed at the end of its statement, so the file is complete when it is measured.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
}

std::int64_t allocated(const std::filesystem::path& file) {
    struct stat status {};
    // Unlike stat, lstat describes a link itself and not its target.
    EXPECT_EQ(::lstat(file.c_str(), &status), 0) << file;
    // Linux counts st_blocks in units of 512 bytes whatever the file system's own block size: 8 of
    // them are 4,096 bytes.
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

TEST(FolderSizeTest, CountsAllocatedBlocksOfRegularFilesWithoutFollowingLinks) {
    TempDir dir;
    const std::filesystem::path meetings = dir / "Meetings";
    write(meetings / "A1" / "me.caf", 20'000);
    write(meetings / ".staging" / "part", 5'000);
    // Lies outside the measured folder and is reachable from it only through the two links below;
    // following either would add about three megabytes.
    write(dir / "outside" / "large.bin", 3'000'000);
    std::filesystem::create_symlink(dir / "outside" / "large.bin", meetings / "large-link");
    std::filesystem::create_directory_symlink(dir / "outside", meetings / "folder-link");
    // A sparse file takes only the blocks it wrote.
    {
        // One byte written at offset 50,000,000 makes a file 50,000,001 bytes long with hardly any
        // blocks behind it. The braces close it before it is measured.
        std::ofstream sparse(meetings / "sparse.caf", std::ios::binary);
        sparse.seekp(50'000'000);
        sparse << 'x';
    }
    const std::int64_t expected =
        allocated(meetings / "A1" / "me.caf") + allocated(meetings / ".staging" / "part") + allocated(meetings / "sparse.caf");
    EXPECT_EQ(folderSize(meetings), expected);
    // Shows that the file system did leave the hole out, so that the equality above tells blocks
    // from lengths.
    EXPECT_LT(expected, 1'000'000);

    // A folder that cannot be read is passed over (root reads every folder).
    if (::geteuid() != 0) {
        write(meetings / "locked" / "hidden.caf", 40'000);
        std::filesystem::permissions(meetings / "locked", std::filesystem::perms::none);
        EXPECT_EQ(folderSize(meetings), expected);
        // Access is given back so that the temporary folder can be emptied afterwards.
        std::filesystem::permissions(meetings / "locked", std::filesystem::perms::owner_all);
    }
    EXPECT_EQ(folderSize(dir / "missing"), 0);
}

class StorageSettingsTest : public SettingsTest {
protected:
    StorageSettingsTest() { write(store.rootDirectory() / "A1" / "me.caf", 10'000); }
    // Serves the main queue until the measurement's figures came back.
    void awaitFigures() {
        // Waits until the measurement has posted its result; drain then runs it on this thread,
        // and the update brings the figures into the tree.
        ASSERT_TRUE(main.waitForPosted(30)) << "no figures came back";
        main.drain();
        tree->update();
    }
    // Gives the first other text whose vertical middle equals the label's exactly. A label that is
    // not shown, or that stands alone on its row, gives an empty string.
    std::string value(const std::string& label) {
        // The last of that text: the tab bar may name a tab alike.
        const std::vector<kit::NodeRef> rows = tree->findAll(kit::Query::text(label));
        if (rows.empty()) return "";
        const kit::NodeRef* row = &rows.back();
        for (const kit::NodeRef& node : tree->findAll(kit::Query::kind("text"))) {
            if (node.frame().midY() == row->frame().midY() && node.id() != row->id()) return node.text();
        }
        return "";
    }
};

TEST_F(StorageSettingsTest, FiguresReadAnEllipsisUntilMeasuredThenStayUntilTheNext) {
    // Moved into the temporary folder, so that the models' figure comes from the one file written
    // next.
    models.modelsRoot = dir / "Models";
    write(models.modelsRoot / ".staging" / "part", 2'000);
    showWindow();
    selectTab("Сховище");
    for (const char* label : {"Займають", "Моделі", "Вільно на диску"}) EXPECT_EQ(value(label), "…") << label;
    awaitFigures();
    // Whole blocks are counted: with blocks of 4,096 bytes, 10,000 bytes take three, or 12,288,
    // and the 2,000 bytes of the model part take one, or 4,096.
    EXPECT_EQ(value("Займають"), "12 КБ");
    EXPECT_EQ(value("Моделі"), "4 КБ");
    EXPECT_NE(value("Вільно на диску"), "…");

    // Shown again: the figures stand while the new walk runs.
    selectTab("Загальні");
    selectTab("Сховище");
    // The queue has not been served since the tab was reopened, so this is the first walk's
    // figure.
    EXPECT_EQ(value("Займають"), "12 КБ");
    awaitFigures();
}

TEST_F(StorageSettingsTest, AMeasurementEndingAfterTheWindowClosedIsDropped) {
    showWindow();
    selectTab("Сховище");
    // Closes the window while its measurement is still owed.
    tree.reset();
    // Its figures arrive with nobody to take them.
    ASSERT_TRUE(main.waitForPosted(30));
    main.drain();
    showWindow();
    selectTab("Сховище");
    // An ellipsis here means the late figures were not kept for the next window.
    EXPECT_EQ(value("Займають"), "…");
    awaitFigures();
}

TEST_F(StorageSettingsTest, TheFolderShowsWholeAndOpensSelectedInTheFileManager) {
    showWindow();
    selectTab("Сховище");
    const auto path = tree->find(kit::Query::text(store.rootDirectory().string()));
    ASSERT_TRUE(path);
    // Selectable, so that it can be copied.
    ASSERT_TRUE(tree->selectAll(kit::Point{path->frame().midX(), path->frame().midY()}));
    EXPECT_EQ(tree->selectedText(), store.rootDirectory().string());
    press("button", "Показати в теці");
    // Exactly one entry, the root folder itself and not a recording in it.
    EXPECT_EQ(workspace.revealed, std::vector<std::filesystem::path>{store.rootDirectory()});
    awaitFigures();
}

}  // namespace
}  // namespace tovira::testing
