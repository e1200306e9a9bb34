#include <QImage>
#include <QProcess>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "base/files.h"
#include "base/json.h"
#include "qt_fixture.h"

namespace tovira::qt::testing {
namespace {

// The palette's values as its table gives them, light and dark.
struct Pair {
    std::uint32_t light;
    std::uint32_t dark;
    double lightAlpha = 1;
    double darkAlpha = 1;
};
const Pair paper{0xF7F6F2, 0x17171A};
const Pair card{0xFFFFFF, 0x27272C};
const Pair control{0xDCDBD5, 0x3B3B3E};
const Pair hairline{0x17171A, 0xFFFFFF, 0.12, 0.14};
const Pair inkPair{0x17171A, 0xF5F4EF};
const Pair accent{0xFFC83D, 0xFFC83D};
const Pair onAccent{0x17171A, 0x17171A};

struct Channels {
    double r, g, b;
};
Channels channels(std::uint32_t rgb) { return {double((rgb >> 16) & 0xFF), double((rgb >> 8) & 0xFF), double(rgb & 0xFF)}; }
// `top` at `alpha` over `under`.
Channels over(Channels top, double alpha, Channels under) {
    return {top.r * alpha + under.r * (1 - alpha), top.g * alpha + under.g * (1 - alpha), top.b * alpha + under.b * (1 - alpha)};
}

struct Picture {
    QImage image;
    kit::Rect content;
};

// Runs the gallery program once into a folder of this process, checks what
// it drew there, and leaves the pictures in tests/gallery of the build
// folder for a person to look at. Tests run side by side each render their
// own, so none reads pictures another is writing.
class StyleGalleryTest : public QtTest {
protected:
    static void SetUpTestSuite() {
#ifdef TOVIRA_RENDER_GALLERY
        const std::filesystem::path tests = std::filesystem::canonical("/proc/self/exe").parent_path();
        folder() = tests / ("gallery." + std::to_string(getpid()));
        std::filesystem::remove_all(folder());
        QProcess gallery;
        gallery.setProcessChannelMode(QProcess::ForwardedChannels);
        gallery.start(QStringLiteral(TOVIRA_RENDER_GALLERY),
                      {QString::fromStdString(folder().string()), QString::fromStdString(symbolFolder().string())});
        ran() = gallery.waitForFinished(60000) && gallery.exitStatus() == QProcess::NormalExit && gallery.exitCode() == 0;
#endif
    }
    static void TearDownTestSuite() {
        if (folder().empty()) return;
        // Published whole, or not at all when another run is publishing too.
        std::error_code error;
        const std::filesystem::path shown = folder().parent_path() / "gallery";
        std::filesystem::remove_all(shown, error);
        std::filesystem::rename(folder(), shown, error);
        if (error) std::filesystem::remove_all(folder(), error);
    }
    void SetUp() override {
#ifndef TOVIRA_RENDER_GALLERY
        GTEST_SKIP() << "the gallery program is not built (no style library)";
#endif
        ASSERT_TRUE(ran()) << "render_gallery failed";
        const Json manifest = parseJson(Files::read(folder() / "gallery.json"));
        const double ratio = manifest.find("pixelRatio")->asDouble();
        for (const Json& entry : manifest.find("pictures")->asArray()) {
            const auto& c = entry.find("content")->asArray();
            const std::string key = entry.find("name")->asString() + "|" + entry.find("scheme")->asString();
            QImage image(QString::fromStdString((folder() / entry.find("file")->asString()).string()));
            image.setDevicePixelRatio(ratio);
            pictures[key] = {image, {{c[0].asDouble(), c[1].asDouble()}, {c[2].asDouble(), c[3].asDouble()}}};
        }
    }
    static std::filesystem::path& folder() {
        static std::filesystem::path path;
        return path;
    }
    static bool& ran() {
        static bool value = false;
        return value;
    }

    // The colour at a place of a picture's subject: a fraction of its width
    // and height, then an offset in points.
    std::optional<Channels> at(const std::string& name, bool dark, double fx, double dx, double fy, double dy) {
        auto found = pictures.find(name + (dark ? "|dark" : "|light"));
        if (found == pictures.end()) {
            ADD_FAILURE() << "no picture of " << name;
            return std::nullopt;
        }
        const kit::Rect& c = found->second.content;
        const QRgb p = pixelAt(found->second.image, c.minX() + fx * c.width() + dx, c.minY() + fy * c.height() + dy);
        return Channels{double(qRed(p)), double(qGreen(p)), double(qBlue(p))};
    }
    static double distance(Channels a, Channels b) {
        return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }

    std::map<std::string, Picture> pictures;
};

TEST_F(StyleGalleryTest, EachStyleHasThePalettesColoursWhereItsDesignPutsThem) {
    struct Case {
        std::string sample;
        const char* where;
        double fx, dx, fy, dy;
        // The colour expected in a look: a palette colour at an opacity over another.
        Pair color;
        double opacity;
        Pair under;
        double tolerance;
    };
    const Case cases[] = {
        {"RecordButtonStyle(large: false)", "capsule", 0, 8, 0.5, 0, accent, 1, paper, 3},
        {"RecordButtonStyle(large: true)", "capsule", 0, 12, 0.5, 0, accent, 1, paper, 3},
        // Disabled: the capsule at half opacity, and no shadow under it.
        {"RecordButtonStyle(large: false) disabled", "capsule", 0, 8, 0.5, 0, accent, 0.5, paper, 3},
        {"PrimaryButtonStyle(height: 34)", "capsule", 0, 8, 0.5, 0, inkPair, 1, paper, 3},
        {"PrimaryButtonStyle(height: 34) pressed", "capsule", 0, 8, 0.5, 0, inkPair, 0.85, paper, 3},
        {"CapsuleButtonStyle(height: 30)", "capsule", 0, 8, 0.5, 0, card, 1, paper, 3},
        {"CapsuleButtonStyle(height: 30)", "border", 0, 0.5, 0.5, 0, control, 1, card, 14},
        {"CapsuleButtonStyle(height: 30) pressed", "capsule", 0, 8, 0.5, 0, card, 0.75, paper, 3},
        {"CardButtonStyle(width: none, large: false)", "card", 0, 6, 0.5, 0, card, 1, paper, 3},
        // The border: the hairline at 0.66 of its opacity, on the card.
        {"CardButtonStyle(width: none, large: false)", "border", 0.5, 0, 0, 0.25, hairline, 0.66, card, 4},
        {"CardButtonStyle(width: none, large: false) disabled", "card", 0, 6, 0.5, 0, card, 0.5, paper, 3},
        {"CardButtonStyle(width: 200, large: true) pressed", "card", 0, 6, 0.5, 0, card, 0.75, paper, 3},
        {"BubbleMark", "bubble", 0, 15, 0, 30, accent, 1, paper, 3},
        {"BubbleMark", "middle bar", 0, 31.5, 0, 30, onAccent, 1, paper, 3},
        // Fitted square in a wide frame: 48 points, centred, at 48/64 scale.
        {"BubbleMark in a wide frame", "bubble", 0, 24 + 15 * 0.75, 0, 30 * 0.75, inkPair, 1, paper, 3},
        {"BubbleMark in a wide frame", "middle bar", 0, 24 + 31.5 * 0.75, 0, 30 * 0.75, paper, 1, paper, 3},
    };
    for (const Case& c : cases) {
        for (bool dark : {false, true}) {
            const std::uint32_t colour = dark ? c.color.dark : c.color.light;
            const double alpha = (dark ? c.color.darkAlpha : c.color.lightAlpha) * c.opacity;
            const Channels wanted = over(channels(colour), alpha, channels(dark ? c.under.dark : c.under.light));
            const auto seen = at(c.sample, dark, c.fx, c.dx, c.fy, c.dy);
            if (!seen) continue;
            EXPECT_LE(distance(*seen, wanted), c.tolerance)
                << c.sample << ", " << c.where << (dark ? " (dark)" : " (light)") << ": saw " << seen->r << " " << seen->g
                << " " << seen->b << ", wanted " << wanted.r << " " << wanted.g << " " << wanted.b;
        }
    }
}

// The glow: on dark an even halo, on light tighter and fallen below.
TEST_F(StyleGalleryTest, TheRecordGlowFallsBelowOnLightAndSurroundsOnDark) {
    for (bool dark : {false, true}) {
        // The sample's circle, 64 across, sits 24 in from its picture's edges.
        const auto above = at("RecordGlow(small: false)", dark, 0, 24 + 32, 0, 24 - 5);
        const auto below = at("RecordGlow(small: false)", dark, 0, 24 + 32, 0, 24 + 64 + 5);
        const Channels bare = channels(dark ? paper.dark : paper.light);
        ASSERT_TRUE(above && below);
        EXPECT_GT(distance(*below, bare), 12) << dark;
        if (dark) {
            EXPECT_LE(distance(*above, *below), 4);
        } else {
            EXPECT_GT(distance(*below, bare), distance(*above, bare) + 8);
        }
    }
}

TEST_F(StyleGalleryTest, TheMenuBarImageIsAnOutlinedBubbleWithFilledBars) {
    for (bool dark : {false, true}) {
        const Channels stroke = channels(dark ? inkPair.dark : inkPair.light);
        const Channels bare = channels(dark ? paper.dark : paper.light);
        const double scale = 18.0 / 64;
        const auto outline = at("menuBarMarkImage", dark, 0, 8 * scale + 0.2, 0, 30.5 * scale);
        const auto inside = at("menuBarMarkImage", dark, 0, 16 * scale, 0, 30.5 * scale);
        const auto bar = at("menuBarMarkImage", dark, 0, 31.5 * scale, 0, 30.5 * scale);
        ASSERT_TRUE(outline && inside && bar);
        EXPECT_LE(distance(*outline, stroke), 40) << dark;
        EXPECT_LE(distance(*inside, bare), 3) << dark;
        EXPECT_LE(distance(*bar, stroke), 40) << dark;
    }
}

}  // namespace
}  // namespace tovira::qt::testing
