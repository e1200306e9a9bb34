/*
 * Checks the model setup banner at three levels: its pure functions over package states, its drawn
 * content for a given look, and the whole banner over a real model manager. The states of the
 * selected packages become a look with progress, description and failure, and the look decides
 * which texts and button appear. The view tests skip the first half by passing a look directly and
 * counting presses. The last fixture joins both halves, so a press goes to the manager and its new
 * states come back into the view.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/kit_fixture.h"
#include "llm/bpe_tokenizer.h"
#include "models/local_model_catalog.h"
#include "models/model_downloader.h"
#include "platform/fake/fake_network_monitor.h"
#include "platform/fake/fake_notifications.h"
#include "platform/linux/network/curl_downloader_transport.h"
#include "platform/linux/crypto/openssl_digest.h"
#include "support/temp_dir.h"
#include "ui/main/model_setup_banner.h"
#include "ui/style/palette.h"

namespace tovira {
namespace {

using kit::Query;

ModelPackage package(std::string id, std::string name, ModelPurpose purpose, std::int64_t bytes) {
    ModelPackage made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.purpose = purpose;
    made.estimatedBytes = bytes;
    return made;
}

const ModelPackage speech = package("speech", "Parakeet", ModelPurpose::speech, 600'000'000);
const ModelPackage summary = package("summary", "Gemma", ModelPurpose::summary, 3'000'000'000);
// Copies the two packages above, so it has to stay below them: constants in one file are
// initialised in the order they are written. Speech comes first, and that order decides which
// failure is shown.
const std::vector<ModelPackage> both{speech, summary};

TEST(ModelSetupBannerStateTest, WorkingAndFailureFollowTheSelectedPackagesInOrder) {
    struct Row {
        ModelManager::States states;
        bool working;
        std::optional<std::string> failure;
    };
    // Working and failure are separate answers. If both packages failed, the message of speech is
    // given, as it is first in the selection; if speech failed while summary is still downloading,
    // the banner is working and has a failure at once.
    const std::vector<Row> rows{
        {{}, false, std::nullopt},
        {{{"speech", ModelReadiness::ready()}}, false, std::nullopt},
        {{{"summary", ModelReadiness::downloading(0.5)}, {"speech", ModelReadiness::ready()}}, true, std::nullopt},
        {{{"speech", ModelReadiness::preparing()}}, true, std::nullopt},
        {{{"speech", ModelReadiness::failed("Мало місця")}, {"summary", ModelReadiness::failed("Немає мережі")}},
         false, "Мало місця"},
        {{{"speech", ModelReadiness::failed("Мало місця")}, {"summary", ModelReadiness::downloading(0.1)}},
         true, "Мало місця"},
        // A state of a package that is not selected does not count.
        {{{"other", ModelReadiness::downloading(0.3)}, {"stale", ModelReadiness::failed("x")}}, false, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ModelSetupBanner::isWorking(both, row.states), row.working);
        EXPECT_EQ(ModelSetupBanner::failure(both, row.states), row.failure);
    }
}

TEST(ModelSetupBannerStateTest, TheTextsNameThePackagesAndCutThePercentage) {
    // The share is cut, not rounded: 0.999 gives 99%, so 100% never stands there while something
    // is still to come.
    EXPECT_EQ(ModelSetupBanner::progressLine(0.999),
              "99% · Можна вже записувати: обробка почнеться, щойно моделі будуть готові.");
    EXPECT_EQ(ModelSetupBanner::progressLine(0).substr(0, 3), "0% ");
    // Sizes are in decimal units with a decimal comma: 3,600,000,000 bytes read 3,6 ГБ, and
    // 600,000,000 read 600 МБ. Two names are joined by "і", a single one stands alone.
    EXPECT_EQ(ModelSetupBanner::description(both, 3'600'000'000),
              "Текст і підсумок створюються на цьому комп'ютері. Для цього один раз завантажуються моделі: "
              "Parakeet і Gemma, 3,6 ГБ.");
    EXPECT_EQ(ModelSetupBanner::description({speech}, 600'000'000),
              "Текст і підсумок створюються на цьому комп'ютері. Для цього один раз завантажуються моделі: "
              "Parakeet, 600 МБ.");
    EXPECT_EQ(ModelSetupBanner::title(true), "Завантажуємо моделі");
    EXPECT_EQ(ModelSetupBanner::title(false), "Підготуйте Tovira");
}

// Draws the banner's content from a look made by hand, with no manager behind it, and counts the
// presses of its button.
class ModelSetupBannerViewTest : public kit::testing::KitTest {
protected:
    void show(ModelSetupBanner::Look look) {
        // The look is captured by value, because the tree may call the builder again after this
        // function has returned. The base's show() is named in full, since the one declared here
        // hides it.
        KitTest::show([this, look] { return ModelSetupBanner::content(look, [this] { ++downloads; }); }, {800, 200});
    }
    bool has(const std::string& text) { return tree->find(Query::text(text)).has_value(); }
    int downloads = 0;
};

TEST_F(ModelSetupBannerViewTest, TheIdleFormOffersTheDownload) {
    show({.description = "опис"});
    EXPECT_TRUE(has("Підготуйте Tovira"));
    EXPECT_TRUE(has("опис"));
    EXPECT_TRUE(find(Query::text("Завантажити")).press());
    EXPECT_EQ(downloads, 1);
}

// The window tints its buttons with its ink, which is light in the dark look.
TEST_F(ModelSetupBannerViewTest, TheDownloadLabelStandsOutFromItsButtonInBothLooks) {
    for (const kit::ColorScheme scheme : {kit::ColorScheme::light, kit::ColorScheme::dark}) {
        kit::EnvironmentValues environment;
        environment.colorScheme = scheme;
        // The tint is set on the content from outside, as the window does it, so the button takes
        // its fill from there.
        KitTest::show([] { return ModelSetupBanner::content({.description = "опис"}, [] {}).tint(Palette::ink); },
                      {800, 200}, environment);
        const kit::Rect button = find(Query::text("Завантажити")).frame();
        std::optional<kit::Rgba> fill, label;
        // Commands come in drawing order and later ones cover earlier ones. Keeping the last fill
        // that contains the label's centre therefore yields the button's own colour and not that
        // of the banner behind it.
        for (const auto& command : tree->draw().commands) {
            if (const auto* f = std::get_if<kit::draw::Fill>(&command); f && f->path.bounds().contains({button.midX(), button.midY()})) {
                fill = f->paint.color;
            }
            if (const auto* t = std::get_if<kit::draw::Text>(&command); t && t->text == "Завантажити") label = t->color;
        }
        // Both must have been found, or the comparison would read empty values.
        ASSERT_TRUE(fill && label);
        // The three weights add up to 1, so the result stays within the range of the channels;
        // green counts most.
        const auto lightness = [](const kit::Rgba& c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; };
        // The absolute difference accepts a light label on a dark button as well as the reverse,
        // which is what swaps between the two looks.
        EXPECT_GT(std::abs(lightness(*fill) - lightness(*label)), 0.5)
            << (scheme == kit::ColorScheme::dark ? "dark" : "light");
    }
}

TEST_F(ModelSetupBannerViewTest, AFailureShowsItsMessageAndOffersARetry) {
    show({.description = "опис", .failure = "Немає мережі"});
    EXPECT_TRUE(has("Немає мережі"));
    EXPECT_FALSE(has("Завантажити"));
    // The retry runs the same callback as the first download, so it is counted in the same place.
    EXPECT_TRUE(find(Query::text("Спробувати ще раз")).press());
    EXPECT_EQ(downloads, 1);
}

TEST_F(ModelSetupBannerViewTest, TheWorkingFormShowsProgressWithoutAButtonEvenBesideAFailure) {
    // The look carries both a failure and progress, as when one package failed and the other is
    // still downloading. Working takes precedence: the message and the button stay away until the
    // work has ended.
    show({.isWorking = true, .progress = 0.42, .description = "опис", .failure = "Немає мережі"});
    EXPECT_TRUE(has("Завантажуємо моделі"));
    EXPECT_TRUE(has(ModelSetupBanner::progressLine(0.42)));
    EXPECT_FALSE(has("опис"));
    EXPECT_FALSE(has("Немає мережі"));
    EXPECT_FALSE(tree->find(Query::kind("button")).has_value());
}

}  // namespace
}  // namespace tovira

namespace tovira {
namespace {

// The banner over a real model manager with the built-in catalog and
// nothing installed, its hub a closed local port.
class ModelSetupBannerManagerTest : public kit::testing::KitTest {
protected:
    ModelSetupBannerManagerTest() {
        // Built in the constructor's body, when the members it refers to already exist. Memory and
        // free space are fixed figures, so the result doesn't depend on the machine running the
        // test.
        models = std::make_unique<ModelManager>(ModelManager::Services{
            .catalog = catalog,
            .pinned = pinned,
            .hubBaseUrl = hub,
            .downloader = downloader,
            .defaults = defaults,
            .main = queue,
            .paths = paths,
            .digest = digest,
            .notifications = notifications,
            .tokenizers = tokenizers,
            .physicalMemory = [] { return std::uint64_t{16'000'000'000}; },
            .freeSpace = [](const std::filesystem::path&) { return std::int64_t{1'000'000'000'000}; },
        });
    }
    ~ModelSetupBannerManagerTest() override {
        // The tree belongs to the base class and would outlive the members here, while its banner
        // refers to the manager. It is therefore dropped first, then the manager, and only then
        // the services the manager was given.
        tree.reset();
        models.reset();
    }

    testing::TempDir home;
    // Declared before the catalog, whose initialiser reads it; members are initialised in the
    // order they are declared.
    std::string hub = "http://127.0.0.1:9/";
    // Answers the lookup of environment variables from the temporary folder, so the data and
    // runtime directories lie inside it. Other names count as unset. The root is copied into the
    // function and doesn't depend on the folder object later.
    Paths paths{[root = home.path()](const std::string& name) -> std::optional<std::string> {
        if (name == "HOME") return root.string();
        if (name == "XDG_DATA_HOME") return (root / "data").string();
        if (name == "XDG_RUNTIME_DIR") return (root / "run").string();
        return std::nullopt;
    }};
    Defaults defaults;
    FakeNetworkMonitor network;
    OpenSslDigest digest;
    FakeNotifications notifications;
    BpeTokenizerLibrary tokenizers;
    LocalModelCatalog catalog = LocalModelCatalog::builtIn(hub);
    PinnedCatalog pinned;
    // Uses the network, queue, defaults and paths, so it must stay below them. The staging folder
    // is derived from the same paths and so lies under the temporary home too.
    ModelDownloader downloader{std::make_unique<CurlDownloaderTransport>(network), queue, defaults,
                               ModelDownloader::defaultStagingRoot(paths)};
    std::unique_ptr<ModelManager> models;
};

TEST_F(ModelSetupBannerManagerTest, ItNamesTheSelectedPackagesAndFollowsThePreparation) {
    const ModelSetupBanner banner{*models};
    const std::vector<ModelPackage> packages = banner.packages();
    // Checked before the indexing below. The order is speech, then summary, the same one the
    // description uses for the names.
    ASSERT_EQ(packages.size(), 2u);
    EXPECT_EQ(packages[0].purpose, ModelPurpose::speech);
    EXPECT_EQ(packages[1].purpose, ModelPurpose::summary);
    // The trailing comma shows that a size follows; its value depends on the catalog and is left
    // unchecked.
    EXPECT_NE(banner.look().description.find(packages[0].name + " і " + packages[1].name + ", "), std::string::npos);

    KitTest::show([banner] { return kit::View(banner); }, {800, 200});
    EXPECT_TRUE(tree->find(Query::text("Підготуйте Tovira")).has_value());
    EXPECT_TRUE(find(Query::text("Завантажити")).press());
    // The press changes the manager's states, and the view shows them only after this update.
    tree->update();
    // The preparation starts at once, and the banner follows the manager's states.
    for (const ModelPackage& package : packages) EXPECT_EQ(models->state(package), ModelReadiness::preparing());
    EXPECT_TRUE(tree->find(Query::text("Завантажуємо моделі")).has_value());
    // With the work under way there is nothing left to press, so a second download can't be
    // started from the banner.
    EXPECT_FALSE(tree->find(Query::kind("button")).has_value());
}

}  // namespace
}  // namespace tovira
