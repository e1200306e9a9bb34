// The settings window of the real program on a desktop of the test's own:
// opened from the tray panel, every tab shown and left as a screenshot in
// both looks, the look switched for every open window at once, the tray
// icon taken away and brought back, and opening at login written as the
// desktop's autostart entry. What is on screen is found by its colours.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "harness/desktop_session.h"
#include "harness/tovira_instance.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace tovira::testing {
namespace {

const std::filesystem::path output = TOVIRA_E2E_OUTPUT;

constexpr std::uint32_t lightPaper = 0xF7F6F2;
constexpr std::uint32_t darkPaper = 0x17171A;
// The tint of switches that are on and of the tab shown.
constexpr std::uint32_t lightTint = 0x0A64D6;
constexpr std::uint32_t darkTint = 0x0A84FF;

bool near(QRgb pixel, std::uint32_t rgb, int tolerance) {
    return std::abs(qRed(pixel) - int((rgb >> 16) & 0xFF)) <= tolerance &&
           std::abs(qGreen(pixel) - int((rgb >> 8) & 0xFF)) <= tolerance &&
           std::abs(qBlue(pixel) - int(rgb & 0xFF)) <= tolerance;
}

// The rectangles of the connected areas (within `area`) whose pixels pass `inside`.
std::vector<ScreenRect> blobs(const QImage& image, const ScreenRect& area, const std::function<bool(QRgb)>& inside) {
    std::vector<char> seen(std::size_t(image.width()) * image.height(), 0);
    std::vector<ScreenRect> found;
    const int x1 = std::min(image.width(), area.x + area.width), y1 = std::min(image.height(), area.y + area.height);
    for (int y = std::max(0, area.y); y < y1; ++y) {
        for (int x = std::max(0, area.x); x < x1; ++x) {
            if (seen[std::size_t(y) * image.width() + x] || !inside(image.pixel(x, y))) continue;
            int minX = x, maxX = x, minY = y, maxY = y;
            std::vector<std::pair<int, int>> stack{{x, y}};
            seen[std::size_t(y) * image.width() + x] = 1;
            while (!stack.empty()) {
                const auto [px, py] = stack.back();
                stack.pop_back();
                minX = std::min(minX, px), maxX = std::max(maxX, px), minY = std::min(minY, py), maxY = std::max(maxY, py);
                for (const auto& [nx, ny] : {std::pair{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}}) {
                    if (nx < area.x || ny < area.y || nx >= x1 || ny >= y1) continue;
                    char& mark = seen[std::size_t(ny) * image.width() + nx];
                    if (mark || !inside(image.pixel(nx, ny))) continue;
                    mark = 1;
                    stack.push_back({nx, ny});
                }
            }
            found.push_back({minX, minY, maxX - minX + 1, maxY - minY + 1});
        }
    }
    return found;
}

// A switch's capsule in `rgb`: about 38 by 22 points.
std::vector<ScreenRect> switches(const QImage& image, std::uint32_t rgb, int below) {
    std::vector<ScreenRect> found;
    for (const ScreenRect& blob : blobs(image, {0, below, image.width(), image.height() - below},
                                        [rgb](QRgb pixel) { return near(pixel, rgb, 10); })) {
        if (blob.width >= 28 && blob.width <= 46 && blob.height >= 14 && blob.height <= 26) found.push_back(blob);
    }
    std::sort(found.begin(), found.end(), [](const ScreenRect& a, const ScreenRect& b) { return a.y < b.y; });
    return found;
}

double meanBrightness(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) sum += qGray(image.pixel(x, y));
    }
    return sum / ((image.height() / 4 + 1) * (image.width() / 4 + 1));
}

class SettingsWindowDesktop {
public:
    explicit SettingsWindowDesktop(DesktopSession& desktop) : desktop_(desktop) {}

    // The program's 600-point-wide window. Found by its class and width: a
    // search by a Cyrillic title misses, as the window's legacy name is not UTF-8.
    static std::optional<ScreenWindow> find(const DesktopSession& desktop, double seconds = DesktopSession::budget) {
        std::optional<ScreenWindow> found;
        waitUntil(
            [&] {
                for (const ScreenWindow& window : desktop.windowsOfClass("tovira")) {
                    if (window.frame.width == 600) found = window;
                }
                return found.has_value();
            },
            seconds);
        return found;
    }
    std::optional<ScreenWindow> window() const { return find(desktop_); }

    // Opens the window from the tray panel: "Налаштування…" is the panel's
    // fourth row from the bottom, under it the quit and feedback rows and a
    // divider. The panel is left as a screenshot in `shots`.
    static std::optional<ScreenWindow> open(const DesktopSession& desktop, const ScreenWindow& trayIcon,
                                            const std::filesystem::path& shots) {
        std::optional<ScreenWindow> settings;
        waitUntil(
            [&] {
                if (!find(desktop, 0.2)) {
                    desktop.click(trayIcon.frame);
                    std::optional<ScreenWindow> panel;
                    waitUntil(
                        [&] {
                            for (const ScreenWindow& window : desktop.windowsOfClass("tovira")) {
                                if (window.frame.width >= 290 && window.frame.width <= 340 && window.frame.y < 120) {
                                    panel = window;
                                }
                            }
                            return panel.has_value();
                        },
                        DesktopSession::budget);
                    if (!panel) return false;
                    desktop.screenshot(panel->frame, shots / "panel.png");
                    desktop.click(panel->frame.centerX(), panel->frame.y + panel->frame.height - 105);
                }
                return (settings = find(desktop, 10)).has_value();
            },
            DesktopSession::budget);
        return settings;
    }

    // What the window shows now, once its size has settled.
    std::optional<QImage> capture(const std::filesystem::path& png, ScreenWindow* where = nullptr) const {
        std::optional<ScreenWindow> shown;
        std::optional<ScreenRect> last;
        waitUntil(
            [&] {
                shown = window();
                if (!shown) return false;
                const bool settled = last && last->width == shown->frame.width && last->height == shown->frame.height;
                last = shown->frame;
                return settled;
            },
            DesktopSession::budget);
        if (!shown || !desktop_.screenshot(shown->frame, png)) return std::nullopt;
        if (where) *where = *shown;
        QImage image(QString::fromStdString(png.string()));
        if (image.isNull()) return std::nullopt;
        return image;
    }

    // The centres of the six tab buttons: the columns of the tab bar that
    // hold anything but the paper, in runs.
    static std::vector<int> tabCentres(const QImage& image, std::uint32_t paper) {
        std::vector<int> centres;
        int start = -1, gap = 0;
        for (int x = 0; x < image.width(); ++x) {
            bool marked = false;
            for (int y = 8; y < 50 && !marked; ++y) marked = !near(image.pixel(x, y), paper, 40);
            if (marked) {
                if (start < 0) start = x;
                gap = 0;
            } else if (start >= 0 && ++gap >= 10) {
                centres.push_back((start + x - gap) / 2);
                start = -1;
            }
        }
        return centres;
    }

    // Whether the tab at `x` is the one shown: its symbol and title are in the tint.
    static bool isShown(const QImage& image, int x, std::uint32_t tint) {
        for (int y = 4; y < 54; ++y) {
            for (int dx = -20; dx <= 20; ++dx) {
                if (x + dx >= 0 && x + dx < image.width() && near(image.pixel(x + dx, y), tint, 30)) return true;
            }
        }
        return false;
    }

    // Clicks the tab at `x` and waits until it shows; its screenshot.
    std::optional<QImage> showTab(int x, std::uint32_t tint, const std::filesystem::path& png) {
        std::optional<QImage> image;
        ScreenWindow where;
        bool clicked = false;
        waitUntil(
            [&] {
                image = capture(png, &where);
                if (!image) return false;
                if (isShown(*image, x, tint)) return true;
                if (!clicked) {
                    desktop_.click(where.frame.x + x, where.frame.y + 30);
                    clicked = true;
                }
                return false;
            },
            DesktopSession::budget);
        return image && isShown(*image, x, tint) ? image : std::nullopt;
    }

    void click(const ScreenWindow& where, const ScreenRect& inImage) const {
        desktop_.click(where.frame.x + inImage.centerX(), where.frame.y + inImage.centerY());
    }

private:
    DesktopSession& desktop_;
};

TEST(DesktopProgramTest, TheSettingsWindowFromTheTrayPanelWithEveryTabInBothLooks) {
    DesktopSession desktop(output / "settings-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    ToviraInstance tovira(desktop, output / "settings-home");
    tovira.skipOnboarding();
    tovira.start();
    const std::filesystem::path shots = output / "settings";
    std::filesystem::create_directories(shots);

    const std::optional<ScreenWindow> main = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(main) << "the main window did not open\n" << tovira.log();
    const std::optional<ScreenWindow> icon = desktop.waitForTrayIcon("tovira");
    ASSERT_TRUE(icon) << "the tray icon did not appear\n" << tovira.log();

    ASSERT_TRUE(SettingsWindowDesktop::open(desktop, *icon, shots)) << "the tray panel's settings row opened no window\n"
                                                                     << tovira.log();

    SettingsWindowDesktop window(desktop);
    std::optional<QImage> general = window.capture(shots / "general-light.png");
    ASSERT_TRUE(general);
    const std::vector<int> tabs = SettingsWindowDesktop::tabCentres(*general, lightPaper);
    ASSERT_EQ(tabs.size(), 6u) << "the tab bar shows no six tabs (see general-light.png)";
    EXPECT_TRUE(SettingsWindowDesktop::isShown(*general, tabs[0], lightTint)) << "it did not open on the first tab";

    const std::vector<std::string> names{"general", "recording", "dictation", "models", "storage", "about"};
    std::vector<int> heights;
    for (std::size_t i = 1; i < tabs.size(); ++i) {
        const auto shown = window.showTab(tabs[i], lightTint, shots / (names[i] + "-light.png"));
        EXPECT_TRUE(shown) << names[i] << " did not show\n" << tovira.log();
        if (shown) heights.push_back(shown->height());
    }
    general = window.showTab(tabs[0], lightTint, shots / "general-light.png");
    ASSERT_TRUE(general) << tovira.log();
    EXPECT_GT(std::set<int>(heights.begin(), heights.end()).size(), 1u) << "the height does not follow the tab";

    ScreenWindow where;
    ASSERT_TRUE(window.capture(shots / "general-light.png", &where));
    // The tray icon switch is the first switch that is on.
    std::vector<ScreenRect> on = switches(*general, lightTint, 60);
    ASSERT_GE(on.size(), 2u) << "no tray icon and sounds switches (see general-light.png)";
    const ScreenRect traySwitch = on[0];
    window.click(where, traySwitch);
    EXPECT_TRUE(waitUntil([&] { return !desktop.waitForTrayIcon("tovira", 0.5); }, DesktopSession::budget))
        << "the tray icon stayed\n" << tovira.log();

    // Off, the tray switch has the colour the login switch has had all along.
    std::optional<QImage> off;
    ASSERT_TRUE(waitUntil(
        [&] {
            off = window.capture(shots / "general-tray-off-light.png", &where);
            return off && !near(off->pixel(traySwitch.x + traySwitch.width - 6, traySwitch.centerY()), lightTint, 30);
        },
        DesktopSession::budget));
    const QRgb offFill = off->pixel(traySwitch.x + traySwitch.width - 6, traySwitch.centerY());
    std::vector<ScreenRect> grey = switches(*off, qRgb(qRed(offFill), qGreen(offFill), qBlue(offFill)) & 0xFFFFFF, 60);
    std::erase_if(grey, [&](const ScreenRect& r) { return r.y >= traySwitch.y - 4; });
    ASSERT_FALSE(grey.empty()) << "no login switch above the tray switch (see general-tray-off-light.png)";
    const std::filesystem::path autostart = tovira.configHome() / "autostart" / "tovira.desktop";
    EXPECT_FALSE(std::filesystem::exists(autostart));
    window.click(where, grey.back());
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(autostart); }, DesktopSession::budget))
        << "turning opening at login on wrote no autostart entry\n" << tovira.log();

    window.click(where, traySwitch);
    EXPECT_TRUE(desktop.waitForTrayIcon("tovira")) << "the tray icon did not come back\n" << tovira.log();

    // The look: the selected segment is the white one at the top; "Темна" is
    // the third of three equal segments.
    std::optional<ScreenRect> segment;
    for (const ScreenRect& blob : blobs(*general, {0, 60, general->width(), 120},
                                        [](QRgb pixel) { return near(pixel, 0xFFFFFF, 2); })) {
        if (blob.width >= 60 && blob.height >= 16 && (!segment || blob.y < segment->y)) segment = blob;
    }
    ASSERT_TRUE(segment) << "no segmented look control (see general-light.png)";
    const std::optional<ScreenWindow> mainNow = desktop.waitForWindow("Tovira");
    ASSERT_TRUE(mainNow);
    ASSERT_TRUE(desktop.screenshot(mainNow->frame, shots / "main-before-light.png"));
    EXPECT_GT(meanBrightness(QImage(QString::fromStdString((shots / "main-before-light.png").string()))), 150);
    window.click(where, {segment->x + 2 * (segment->width + 2), segment->y, segment->width, segment->height});
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto dark = window.capture(shots / "general-dark.png");
            return dark && near(dark->pixel(dark->width() - 3, dark->height() - 3), darkPaper, 6);
        },
        DesktopSession::budget))
        << "the settings window did not turn dark\n" << tovira.log();
    EXPECT_TRUE(waitUntil(
        [&] {
            return desktop.screenshot(mainNow->frame, shots / "main-after-dark.png") &&
                   meanBrightness(QImage(QString::fromStdString((shots / "main-after-dark.png").string()))) < 80;
        },
        DesktopSession::budget))
        << "the main window did not turn dark with it\n" << tovira.log();

    for (std::size_t i = 1; i < tabs.size(); ++i) {
        EXPECT_TRUE(window.showTab(tabs[i], darkTint, shots / (names[i] + "-dark.png"))) << names[i] << " (dark)";
    }
    EXPECT_TRUE(window.showTab(tabs[0], darkTint, shots / "general-dark.png"));
    EXPECT_EQ(tovira.stop(), 0) << tovira.log();
}


// The meetings folder's path on the storage tab, whole when short, else
// shortened in its middle to fit its row: a drag across what shows of it
// and Ctrl+C put the whole path on the clipboard, as another program (xclip)
// reads it, in both looks. The path is set against its row's trailing edge,
// so where it begins follows its length: one look runs with a short home,
// the other with a long one, wherever the build lies.
TEST(DesktopProgramTest, TheStorageTabsFolderPathIsSelectedAndCopiedWhole) {
    DesktopSession desktop(output / "storage-selection-desktop");
    if (!desktop.missing().empty()) GTEST_SKIP() << desktop.missing();
    if (!runForOutput({"xclip", "-version"})) GTEST_SKIP() << "xclip";
    const std::filesystem::path shots = output / "settings";
    std::filesystem::create_directories(shots);
    const TempDir shortHome;
    const struct {
        const char* name;
        std::uint32_t paper;
        std::uint32_t tint;
        std::filesystem::path home;
    } looks[] = {{"light", lightPaper, lightTint, shortHome.path()},
                 {"dark", darkPaper, darkTint,
                  output / "storage-selection-home-in-a-folder-whose-name-is-long-enough-to-shorten-the-path"}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        ToviraInstance tovira(desktop, look.home);
        tovira.setDefaults(std::string(R"({"onboardingDone": true, "appearance": ")") + look.name + "\"}");
        tovira.start();
        ASSERT_TRUE(desktop.waitForWindow("Tovira")) << tovira.log();
        const std::optional<ScreenWindow> icon = desktop.waitForTrayIcon("tovira");
        ASSERT_TRUE(icon) << tovira.log();
        ASSERT_TRUE(SettingsWindowDesktop::open(desktop, *icon, shots)) << tovira.log();
        SettingsWindowDesktop window(desktop);
        const std::string name = std::string("path-") + look.name;
        const std::optional<QImage> general = window.capture(shots / (name + "-general.png"));
        ASSERT_TRUE(general);
        const std::vector<int> tabs = SettingsWindowDesktop::tabCentres(*general, look.paper);
        ASSERT_EQ(tabs.size(), 6u);
        ASSERT_TRUE(window.showTab(tabs[4], look.tint, shots / (name + "-storage.png"))) << tovira.log();
        ScreenWindow where;
        ASSERT_TRUE(window.capture(shots / (name + "-storage.png"), &where));

        // The first row below the tab bar with something at its trailing
        // half: "Папка" and the path.
        const ScreenRect content{where.frame.x + 10, where.frame.y + 64, where.frame.width - 20, where.frame.height - 74};
        const auto bands = desktop.inkBands(content, 30);
        ASSERT_TRUE(bands) << "the storage tab shows nothing";
        std::optional<ScreenRect> path;
        for (const ScreenRect& band : *bands) {
            const auto spans = desktop.inkSpans({content.x, band.y, content.width, band.height}, 30);
            if (!spans || spans->size() < 2 || spans->back().x < where.frame.centerX()) continue;
            // The path's letters, apart by a few columns at most; the label
            // stands far before it.
            path = spans->back();
            for (auto span = spans->rbegin() + 1; span != spans->rend() && path->x - (span->x + span->width) <= 8; ++span) {
                path = ScreenRect{span->x, path->y, path->x + path->width - span->x, path->height};
            }
            break;
        }
        ASSERT_TRUE(path) << "no folder row on the storage tab (see " << name << "-storage.png)";
        desktop.drag(path->x, path->centerY(), path->x + path->width + 1, path->centerY());
        desktop.key("ctrl+c");
        const std::string folder = tovira.meetingsFolder().string();
        std::optional<std::string> copied;
        waitUntil([&] { return (copied = desktop.clipboardText()) == folder; }, DesktopSession::budget);
        EXPECT_EQ(copied, folder) << tovira.log();
        const std::uint32_t highlight = look.tint == lightTint ? 0x0A64D6 : 0x0A84FF;
        EXPECT_TRUE(waitUntil([&] { return desktop.findColor(*path, highlight, 6).has_value(); }, DesktopSession::budget))
            << "the selection is not drawn";
        EXPECT_TRUE(desktop.screenshot(where.frame, shots / (name + "-selected.png")));
        EXPECT_EQ(tovira.stop(), 0) << tovira.log();
        ASSERT_TRUE(desktop.waitUntilGone("Tovira"));
    }
}

}  // namespace
}  // namespace tovira::testing
