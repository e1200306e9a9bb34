// Renders every shared style (in each of its options and states), the
// application's mark, its menu-bar image and every symbol of the icon set to
// PNG files, in the light and the dark look, for a person to look at and for
// the tests that check their colours. Writes gallery.json beside them: each
// picture's file, look, size and where its subject lies in it.
//
// Usage: render_gallery <output folder> [<symbol folder>]

#include "ui/qt/qt_keywords.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/main_queue.h"
#include "build_settings.h"
#include "ui/kit/kit.h"
#include "ui/qt/host_resources.h"
#include "ui/qt/offscreen_render.h"
#include "ui/style/menu_bar_mark_image.h"
#include "ui/style/palette.h"
#include "ui/style/style_samples.h"

namespace {

using namespace tovira;
using kit::ColorScheme;

// Pixels per point. Sizes and rectangles in gallery.json are in points, so a reader multiplies by
// this to find a pixel.
constexpr double pixelRatio = 2;
// Points of paper on each side of a subject. It is also the origin of the content rectangle in the
// manifest, so the two cannot drift apart.
constexpr double margin = 24;
// With the margins a symbol's picture is 32 + 48 = 80 points square, or 160 pixels.
constexpr double symbolSide = 32;

const char* schemeName(ColorScheme scheme) { return scheme == ColorScheme::dark ? "dark" : "light"; }

// "CardButtonStyle(width: 200, large: true) pressed" → "cardbuttonstyle-width-200-large-true-pressed"
std::string slug(const std::string& name) {
    std::string out;
    // Unsigned, because std::isalnum and std::tolower are undefined for negative values, which
    // bytes outside ASCII can be in a plain char.
    for (unsigned char c : name) {
        if (std::isalnum(c)) {
            out += static_cast<char>(std::tolower(c));
        } else if (c == '.') {
            // Dots are kept. A run of other characters becomes a single dash, with none at the
            // start, so names that differ only in case or punctuation would share a slug.
            out += '.';
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

// Written as [x, y, width, height].
Json rect(const kit::Rect& r) { return Json::Array{r.minX(), r.minY(), r.width(), r.height()}; }

// Makes the pictures and keeps the list of them. sample, templateImage and symbol each draw one
// kind of subject on paper and pass it to add, which saves the file and notes its entry; finish
// writes the noted entries out, so it has to come last. The host is held by reference and must
// outlive the gallery.
class Gallery {
public:
    Gallery(std::filesystem::path output, qt::HostResources& host) : output_(std::move(output)), host_(host) {}

    // A sample on the paper of its look, with a margin around it.
    void sample(const std::string& kind, const std::string& name, const kit::View& view, ColorScheme scheme) {
        kit::EnvironmentValues environment;
        environment.colorScheme = scheme;
        const kit::View framed = view.padding(margin).background(Palette::paper);
        const QImage image = qt::renderView(host_, [framed] { return framed; }, std::nullopt, environment, pixelRatio);
        // No size was given to the renderer, so it is read back from the image: 264 pixels are 132
        // points, and without the two margins the content is 84 wide.
        const kit::Size size{image.width() / pixelRatio, image.height() / pixelRatio};
        add(kind, name, scheme, image, size, {{margin, margin}, {size.width - 2 * margin, size.height - 2 * margin}});
    }

    // A template image (coverage only) in the ink of the look, as a tray shows it.
    void templateImage(const std::string& name, const TemplateImage& image, ColorScheme scheme) {
        const kit::Size size{image.size.width + 2 * margin, image.size.height + 2 * margin};
        kit::DrawingList placed;
        // Shifts the mark in by the margin. The group opened here has to be closed after the
        // copied commands.
        placed.commands.push_back(kit::draw::GroupBegin{1, kit::Transform::translation(margin, margin)});
        placed.commands.insert(placed.commands.end(), image.drawing.commands.begin(), image.drawing.commands.end());
        placed.commands.push_back(kit::draw::GroupEnd{});
        QImage mark = qt::renderDrawing(host_.painter, placed, size, pixelRatio);
        {
            QPainter painter(&mark);
            // SourceIn keeps the ink only where the mark has coverage, in proportion to it. The
            // paper then goes in underneath with DestinationOver. Were the paper there first, the
            // whole picture would count as covered and turn to ink.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(QRectF(0, 0, size.width, size.height), color(Palette::ink, scheme));
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
            painter.fillRect(QRectF(0, 0, size.width, size.height), color(Palette::paper, scheme));
        }
        add("mark", name, scheme, mark, size, {{margin, margin}, image.size});
    }

    void symbol(const std::string& name, ColorScheme scheme) {
        const kit::Size size{symbolSide + 2 * margin, symbolSide + 2 * margin};
        kit::DrawingList list;
        // Paper goes first, since later commands paint over earlier ones.
        list.commands.push_back(kit::draw::Fill{kit::Path::rect({{0, 0}, size}), {.color = Palette::paper.resolved(scheme)}});
        // Symbols drawn in two colours get the accent for their second layer.
        list.commands.push_back(kit::draw::Image{name, {{margin, margin}, {symbolSide, symbolSide}}, Palette::ink.resolved(scheme),
                                                 Palette::accent.resolved(scheme)});
        add("symbol", name, scheme, qt::renderDrawing(host_.painter, list, size, pixelRatio), size,
            {{margin, margin}, {symbolSide, symbolSide}});
    }

    // False if the manifest could not be written or if an earlier picture failed. After a failed
    // picture the manifest is still written, with the pictures that were saved.
    bool finish() {
        try {
            Json manifest = Json::object();
            manifest.set("pixelRatio", pixelRatio).set("pictures", entries_);
            Files::writeAtomically(output_ / "gallery.json", writeJson(manifest, {.pretty = true, .escapeSlashes = false}));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "render_gallery: %s\n", error.what());
            return false;
        }
        return ok_;
    }

private:
    static QColor color(const kit::Color& c, ColorScheme scheme) {
        const kit::Rgba v = c.resolved(scheme);
        return QColor::fromRgbF(float(v.red), float(v.green), float(v.blue), float(v.alpha));
    }

    // Files are named kind.slug.scheme.png, for example
    // style.cardbuttonstyle-width-200-large-false-disabled.light.png. The kind keeps a symbol and
    // a style of the same name apart.
    void add(const std::string& kind, const std::string& name, ColorScheme scheme, const QImage& image, kit::Size size,
             kit::Rect content) {
        const std::string file = kind + "." + slug(name) + "." + schemeName(scheme) + ".png";
        if (!image.save(QString::fromStdString((output_ / file).string()))) {
            std::fprintf(stderr, "render_gallery: cannot write %s\n", (output_ / file).c_str());
            // Remembered for finish instead of stopping, so one bad file does not cost the rest.
            // The picture gets no entry, and the manifest lists only files that exist.
            ok_ = false;
            return;
        }
        Json entry = Json::object();
        entry.set("kind", kind).set("name", name).set("scheme", schemeName(scheme)).set("file", file);
        entry.set("size", Json::Array{size.width, size.height}).set("content", rect(content));
        entries_.push_back(std::move(entry));
    }

    std::filesystem::path output_;
    qt::HostResources& host_;
    Json::Array entries_;
    bool ok_ = true;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_gallery <output folder> [<symbol folder>]\n");
        return 2;
    }
    const std::filesystem::path output = argv[1];
    const std::filesystem::path symbols =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::path(buildSettings::resourceDirectory) / "icons";
    // Drawn without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt is told of the program name alone, so it does not take the folders for options of its
    // own. It keeps a reference to this count, which must live as long as the application object.
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);

    // With an error code a failure is reported below instead of thrown; a folder that already
    // exists is no error.
    std::error_code error;
    std::filesystem::create_directories(output, error);
    if (error) {
        std::fprintf(stderr, "render_gallery: cannot make %s: %s\n", output.c_str(), error.message().c_str());
        return 1;
    }
    // The clock, the queue and the log are declared before the host and so are destroyed after it.
    ManualClock clock;
    ManualMainQueue queue(clock);
    auto log = std::make_shared<StandardErrorLogSink>();
    qt::HostResources host(queue, symbols, Logger(log, "gallery"));
    Gallery gallery(output, host);

    // The scheme is the outer loop, so the manifest lists all light pictures first and then the
    // dark ones.
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const StyleSample& sample : styleSamples()) gallery.sample("style", sample.name, sample.view, scheme);
        gallery.templateImage("menuBarMarkImage", menuBarMarkImage(), scheme);
        for (const std::string& name : host.symbols.names()) gallery.symbol(name, scheme);
    }
    // The exit code is 1 if even one picture or the manifest could not be written.
    return gallery.finish() ? 0 : 1;
}
