/*
 * Checks which summary packages are offered and how they are labelled, how byte counts are worded,
 * and how the model tab and its status row follow the model manager. The plain functions are run
 * over tables of cases. The tab tests set the fake manager's selection, readiness or the memory
 * flag, build the view, then read the tree and the list of recorded calls. A press travels through
 * the view into the fake, whose changed selection the tab then shows.
 */
#include <gtest/gtest.h>

#include "models/byte_count_text.h"
#include "settings_fixture.h"
#include "ui/settings/model_settings.h"
#include "ui/settings/model_status_row.h"

namespace tovira::testing {
namespace {

// Keeps the order of the packages, so comparing the ids compares the order too.
std::vector<std::string> ids(const std::vector<ModelPackage>& packages) {
    std::vector<std::string> out;
    for (const ModelPackage& package : packages) out.push_back(package.id);
    return out;
}

TEST(SummaryChoicesTest, TheLargerPackageComesFirstAndOnlyWithSixteenGibibytes) {
    struct Case {
        bool canRunLarge;
        std::string selected;
        std::vector<std::string> choices;
    };
    // The catalog holds the smaller summary package before the larger one, and two speech packages
    // besides. The expected lists therefore show that summaryChoices reorders and filters, and
    // does not just pass its input through.
    const std::vector<Case> cases{
        {true, "gemma-4-e2b-4bit", {"gemma-4-e4b-4bit", "gemma-4-e2b-4bit"}},
        {false, "gemma-4-e2b-4bit", {"gemma-4-e2b-4bit"}},
        // Kept from a larger machine: offered, so that the choice in use is
        // the one shown chosen.
        {false, "gemma-4-e4b-4bit", {"gemma-4-e4b-4bit", "gemma-4-e2b-4bit"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(ModelSettings::summaryChoices(catalogPackages(), c.canRunLarge, c.selected)), c.choices)
            << c.canRunLarge << " " << c.selected;
    }
}

TEST(SummaryChoicesTest, LabelsNameTheKindTheNameAndTheSize) {
    const std::vector<ModelPackage> packages = catalogPackages();
    // The indices follow catalogPackages: 3 is the larger summary package, 2 the smaller.
    EXPECT_EQ(ModelSettings::choiceLabel(packages[3]), "Точніше · Gemma 4 E4B · 5,22 ГБ");
    EXPECT_EQ(ModelSettings::choiceLabel(packages[2]), "Швидше · Gemma 4 E2B · 3,58 ГБ");
}

TEST(ByteCountTextTest, FileSizesAreDecimalWithTheFormattersRounding) {
    // Units step by 1,000 and an exact half goes to the even digit: 1,500 and 2,500 both give 2
    // КБ, and 5,225,000,000 gives 5,22 ГБ. A count that rounds up to a full 1,000 moves on to the
    // next unit, so 999,500 reads 1 МБ while 999,499 stays at 999 КБ.
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "0 байт"},          {512, "512 байт"},           {1'000, "1 КБ"},        {1'499, "1 КБ"},
        {1'500, "2 КБ"},        {2'500, "2 КБ"},             {999'499, "999 КБ"},    {999'500, "1 МБ"},
        {640'000'000, "640 МБ"}, {999'999'999, "1 ГБ"},      {3'580'000'000, "3,58 ГБ"}, {5'225'000'000, "5,22 ГБ"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(byteCountText(bytes, ByteCountStyle::file), text) << bytes;
}

class ModelSettingsTest : public SettingsTest {
protected:
    void showTab() {
        // The flag is read when the root closure runs, so a test sets it before it calls showTab.
        show([this] { return kit::View(ModelSettings{.models = &models, .canRunLarge = canRunLarge}); });
    }
    bool canRunLarge = true;
};

TEST_F(ModelSettingsTest, EachReadinessShowsItsLineAndButton) {
    struct Case {
        ModelReadiness state;
        std::optional<std::string> line;  // none: a progress bar
        std::optional<std::string> button;
        // The entry that pressing the button must leave in the fake's call list; empty where there
        // is no button.
        std::string call;
    };
    const std::vector<Case> cases{
        {ModelReadiness::downloading(0.4), std::nullopt, "Скасувати", "cancel parakeet-ultra"},
        {ModelReadiness::failed("Бракує місця на диску"), "Бракує місця на диску", "Завантажити · 640 МБ",
         "prepare parakeet-ultra"},
        {ModelReadiness::missing(), "Не завантажено", "Завантажити · 640 МБ", "prepare parakeet-ultra"},
        {ModelReadiness::preparing(), "Перевіряємо", std::nullopt, ""},
        {ModelReadiness::ready(), "Працює без інтернету", std::nullopt, ""},
    };
    const ModelPackage speech = catalogPackages()[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.displayText());
        // The fake lives through all the rounds, so its list is emptied to hold this round's press
        // alone.
        models.calls.clear();
        models.setState(speech.id, c.state);
        // The row is shown without the tab around it, so that counting the buttons in the tree
        // counts the row's own.
        show([this, speech] { return kit::View(ModelStatusRow{&models, speech}); });
        if (c.line) {
            EXPECT_TRUE(shows(*tree, *c.line));
        } else {
            EXPECT_TRUE(tree->find(kit::Query::kind("progress")));
            // During a download the button cancels, so the label that offers the download must be
            // gone.
            EXPECT_FALSE(shows(*tree, "Завантажити · 640 МБ"));
        }
        const std::vector<kit::NodeRef> buttons = tree->findAll(kit::Query::kind("button"));
        ASSERT_EQ(buttons.size(), c.button ? 1u : 0u);
        // With no button expected the list is empty, and buttons[0] below would be out of range.
        if (!c.button) continue;
        EXPECT_EQ(buttons[0].accessibilityLabel(), *c.button);
        buttons[0].press();
        EXPECT_EQ(models.calls, std::vector<std::string>{c.call});
    }
}

TEST_F(ModelSettingsTest, ChoosingSelectsWithoutDownloadingAndTheFooterFollowsTheMemory) {
    showTab();
    EXPECT_TRUE(shows(*tree, "Точніша модель знаходить більше домовленостей, але пише підсумок довше: близько "
                             "хвилини на пів години розмови."));
    press("button", "Точніше · Gemma 4 E4B · 5,22 ГБ");
    // The whole list is compared: a download started by the choice would have added a "prepare"
    // entry.
    EXPECT_EQ(models.calls, std::vector<std::string>{"select gemma-4-e4b-4bit"});
    // The status row now describes the chosen package.
    EXPECT_TRUE(control(*tree, "button", "Завантажити · 5,22 ГБ"));

    canRunLarge = false;
    // Put back to the smaller package first, because a larger one in use stays among the choices
    // even with too little memory.
    models.selected.set("gemma-4-e2b-4bit");
    showTab();
    EXPECT_FALSE(control(*tree, "button", "Точніше · Gemma 4 E4B · 5,22 ГБ"));
    EXPECT_TRUE(shows(*tree, "Точнішій моделі потрібен комп'ютер із 16 ГБ пам'яті."));
}

TEST_F(ModelSettingsTest, ALargerChoiceKeptOnASmallMachineIsShownChosenWithItsStatus) {
    canRunLarge = false;
    models.selected.set("gemma-4-e4b-4bit");
    models.setState("gemma-4-e4b-4bit", ModelReadiness::ready());
    showTab();
    const auto larger = control(*tree, "button", "Точніше · Gemma 4 E4B · 5,22 ГБ");
    ASSERT_TRUE(larger);
    EXPECT_TRUE(kit::contains(larger->accessibilityTraits(), kit::AccessibilityTraits::selected));
    EXPECT_TRUE(shows(*tree, "Gemma 4 E4B"));
    EXPECT_TRUE(shows(*tree, "Працює без інтернету"));
    // Choosing the smaller one takes the larger one away from the choices.
    press("button", "Швидше · Gemma 4 E2B · 3,58 ГБ");
    // The larger package was offered only because it was selected. The press selects the smaller
    // one and updates the tree, so this lookup already sees the shorter list.
    EXPECT_FALSE(control(*tree, "button", "Точніше · Gemma 4 E4B · 5,22 ГБ"));
}

TEST_F(ModelSettingsTest, SectionsWithoutAPackageLeaveTheirRowsOut) {
    // Together these make the fake's package() give nullopt for both purposes, while packages()
    // still lists the whole catalog. That is why the choice below remains although both status
    // rows are gone.
    models.hasSummary = false;
    models.speechID = "";
    showTab();
    EXPECT_TRUE(control(*tree, "button", "Швидше · Gemma 4 E2B · 3,58 ГБ"));
    EXPECT_TRUE(tree->findAll(kit::Query::text("Не завантажено")).empty());
    EXPECT_FALSE(shows(*tree, "Розпізнавання мовлення"));
}

}  // namespace
}  // namespace tovira::testing
