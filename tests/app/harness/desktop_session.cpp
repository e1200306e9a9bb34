/*
 * Drives a private X desktop from outside the tested program and reads back what is on its screen.
 * Input, window searches and window changes go through command-line tools run in the desktop's
 * environment, while geometry and pixels are asked of the X server over a connection opened and
 * closed for each query. Searches turn window ids into rectangles in root coordinates, which can
 * be passed on to the clicks, screenshots and pixel searches. The waits repeat such a search until
 * it succeeds or the time is up. The colour and ink searches work on one snapshot from pixels(),
 * answer in screen coordinates, and return no value when the screen could not be read.
 */
#include "harness/desktop_session.h"

#include <xcb/xcb.h>

#include <QImage>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tovira::testing {

namespace {

// The desktop is created at this size. The tray icon search and the clipping of screenshots rely
// on the same numbers.
constexpr int screenWidth = 1400;
constexpr int screenHeight = 900;

// Which pixels differ from the commonest colour of `pixels` by more than
// `tolerance` in any channel.
std::vector<bool> inkMask(const std::vector<std::uint32_t>& pixels, int tolerance) {
    // The top byte of a pixel carries no colour and is masked off, so that equal colours are
    // counted together.
    std::map<std::uint32_t, int> counts;
    for (const std::uint32_t pixel : pixels) ++counts[pixel & 0xFFFFFF];
    std::uint32_t background = 0;
    int most = -1;
    // With equal counts the lowest colour value wins, since the map is ordered and only a larger
    // count replaces the choice.
    for (const auto& [colour, count] : counts) {
        if (count > most) most = count, background = colour;
    }
    std::vector<bool> inked(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // One channel is enough. With a tolerance of 12 on a white background, 0xF0FFFF is ink
        // (red is off by 15) and 0xF5FFFF is not (off by 10).
        for (const int shift : {16, 8, 0}) {
            if (std::abs(int((pixels[i] >> shift) & 0xFF) - int((background >> shift) & 0xFF)) > tolerance) {
                inked[i] = true;
            }
        }
    }
    return inked;
}

}  // namespace

DesktopSession::DesktopSession(const std::filesystem::path& folder, bool tray)
    : desktop_({.width = screenWidth, .height = screenHeight, .tray = tray, .bus = true, .folder = folder}) {}

std::map<std::string, std::string> DesktopSession::environment() const {
    std::map<std::string, std::string> variables = desktop_.environment();
    // Makes Qt programs open X windows, which the searches here can find.
    variables["QT_QPA_PLATFORM"] = "xcb";
    return variables;
}

std::optional<std::string> DesktopSession::xdotool(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), "xdotool");
    // Titles are matched in UTF-8, Ukrainian ones too.
    std::map<std::string, std::string> variables = environment();
    // Set on a copy: programs started with environment() do not get this locale.
    variables["LC_ALL"] = "C.UTF-8";
    return runForOutput(arguments, variables);
}

std::vector<ScreenWindow> DesktopSession::search(std::vector<std::string> arguments) const {
    std::vector<ScreenWindow> found;
    const std::optional<std::string> ids = xdotool(std::move(arguments));
    if (!ids) return found;
    std::istringstream lines(*ids);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        const auto id = std::uint32_t(std::stoul(line));
        // A window may close between the search and this query. It then has no frame and is left
        // out.
        if (auto rect = frame(id)) found.push_back({id, *rect});
    }
    return found;
}

std::optional<ScreenRect> DesktopSession::frame(std::uint32_t window) const {
    // Asked of the server itself: the window's place on the root, whatever
    // frame the window manager put around it.
    xcb_connection_t* connection = xcb_connect(display().c_str(), nullptr);
    // Stays empty when the server cannot be reached or the window no longer exists.
    std::optional<ScreenRect> rect;
    if (!xcb_connection_has_error(connection)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        // A window manager may put the window inside a frame of its own, and the geometry's x and
        // y would then be relative to that frame. The window's corner is therefore translated to
        // the root, and only width and height come from the geometry.
        xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0), nullptr);
        if (geometry && place) rect = ScreenRect{place->dst_x, place->dst_y, geometry->width, geometry->height};
        // xcb hands its replies over to the caller. Either may be null here, which free() accepts.
        free(geometry);
        free(place);
    }
    // Also needed after a failed connect, because xcb returns a connection object even then.
    xcb_disconnect(connection);
    return rect;
}

std::optional<ScreenRect> DesktopSession::workArea() const {
    // "_NET_WORKAREA(CARDINAL) = 0, 28, 1400, 872, …": the first desktop's.
    const std::string text = runForOutput({"xprop", "-root", "_NET_WORKAREA"}, environment()).value_or("");
    // Without the property there is no equals sign in the output, and so no work area.
    const auto equals = text.find('=');
    if (equals == std::string::npos) return std::nullopt;
    std::istringstream numbers(text.substr(equals + 1));
    ScreenRect area;
    // Takes up the separators between the numbers. Reading stops after the fourth, so the values
    // of further desktops are ignored.
    char comma = 0;
    if (!(numbers >> area.x >> comma >> area.y >> comma >> area.width >> comma >> area.height)) return std::nullopt;
    return area;
}

void DesktopSession::activate(std::uint32_t window) const {
    // Waits for the window to become active, so that a key() sent next goes to it.
    xdotool({"windowactivate", "--sync", std::to_string(window)});
}

void DesktopSession::minimize(std::uint32_t window) const {
    xdotool({"windowminimize", "--sync", std::to_string(window)});
}

void DesktopSession::moveResize(std::uint32_t window, const ScreenRect& rect) const {
    const std::string id = std::to_string(window);
    xdotool({"windowsize", "--sync", id, std::to_string(rect.width), std::to_string(rect.height)});
    xdotool({"windowmove", "--sync", id, std::to_string(rect.x), std::to_string(rect.y)});
}

void DesktopSession::resize(std::uint32_t window, int width, int height) const {
    // Does not wait for the result, as the window manager may settle on another size: asked for
    // 400 by 300, a window with a larger minimum stops there. Callers poll frame() for the
    // outcome.
    xdotool({"windowsize", std::to_string(window), std::to_string(width), std::to_string(height)});
}

std::vector<ScreenWindow> DesktopSession::windowsNamed(const std::string& title) const {
    // The cast matters where char is signed: a byte of a Cyrillic letter would be negative and
    // pass for ASCII.
    const bool ascii = std::all_of(title.begin(), title.end(), [](char c) { return (unsigned char)c < 0x80; });
    // The title is used as a pattern, anchored at both ends so that longer titles containing it do
    // not match.
    if (ascii) return search({"search", "--onlyvisible", "--name", "^" + title + "$"});
    // xdotool's search matches no title beyond ASCII: each window's is read instead.
    std::vector<ScreenWindow> found;
    // The pattern "." takes every visible window whose title is not empty.
    for (const ScreenWindow& window : search({"search", "--onlyvisible", "--name", "."})) {
        const std::optional<std::string> name = xdotool({"getwindowname", std::to_string(window.id)});
        // The tool ends the name with a newline, so the comparison includes one.
        if (name && *name == title + "\n") found.push_back(window);
    }
    return found;
}

std::vector<ScreenWindow> DesktopSession::windowsOfClass(const std::string& windowClass) const {
    // Not anchored, unlike a title: a class that merely contains the text matches too.
    return search({"search", "--onlyvisible", "--class", windowClass});
}

std::optional<ScreenWindow> DesktopSession::waitForWindow(const std::string& title, double seconds) const {
    std::optional<ScreenWindow> found;
    waitUntil(
        [&] {
            for (const ScreenWindow& window : windowsNamed(title)) {
                // Windows of a single pixel in either direction are passed over, and the wait goes
                // on. If several fit, the last one found is returned.
                if (window.frame.width > 1 && window.frame.height > 1) found = window;
            }
            return found.has_value();
        },
        seconds);
    return found;
}

bool DesktopSession::waitUntilGone(const std::string& title, double seconds) const {
    return waitUntil([&] { return windowsNamed(title).empty(); }, seconds);
}

bool DesktopSession::waitUntilClosed(const ScreenWindow& window, const std::string& windowClass, double seconds) const {
    return waitUntil(
        [&] {
            // Compared by id, so another window of the same class does not keep this one counted
            // as open.
            const std::vector<ScreenWindow> open = windowsOfClass(windowClass);
            return std::none_of(open.begin(), open.end(), [&](const ScreenWindow& w) { return w.id == window.id; });
        },
        seconds);
}

std::optional<std::string> DesktopSession::windowName(std::uint32_t window) const {
    std::optional<std::string> name = xdotool({"getwindowname", std::to_string(window)});
    if (name && !name->empty() && name->back() == '\n') name->pop_back();
    return name;
}

std::optional<ScreenWindow> DesktopSession::waitForTrayIcon(const std::string& windowClass, double seconds) const {
    std::optional<ScreenWindow> found;
    waitUntil(
        [&] {
            // Embedded, the icon is a small window inside the tray at the
            // screen's top right.
            for (const ScreenWindow& window : search({"search", "--class", windowClass})) {
                const ScreenRect& r = window.frame;
                // On the 1400-pixel screen the icon must start right of x = 700 and above y = 40,
                // and be 5 to 64 pixels wide. This keeps the program's ordinary windows of the
                // same class out.
                if (r.width > 4 && r.width <= 64 && r.height <= 64 && r.y < 40 && r.x > screenWidth / 2) found = window;
            }
            return found.has_value();
        },
        seconds);
    return found;
}

void DesktopSession::movePointer(int x, int y) const {
    xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

void DesktopSession::click(int x, int y) const {
    // Move and click go in one command, so the click follows as soon as the pointer has arrived.
    xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
}

void DesktopSession::rightClick(int x, int y) const {
    xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "3"});
}

// The button is held from the first point to the last. A drag from (10, 10) to (110, 50) passes
// through (60, 30).
void DesktopSession::drag(int fromX, int fromY, int toX, int toY) const {
    // Through the middle on the way, as a hand does not jump.
    xdotool({"mousemove", "--sync", std::to_string(fromX), std::to_string(fromY), "mousedown", "1", "mousemove",
             "--sync", std::to_string((fromX + toX) / 2), std::to_string((fromY + toY) / 2), "mousemove", "--sync",
             std::to_string(toX), std::to_string(toY), "mouseup", "1"});
}

// The sign gives the direction: -3 sends three clicks of button 4, 3 sends three of button 5.
void DesktopSession::wheel(int x, int y, int notches) const {
    // X reports a notch of the wheel as a click of button 4 (up) or 5 (down).
    xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "--repeat",
             std::to_string(std::abs(notches)), "--delay", "20", notches < 0 ? "4" : "5"});
}

std::optional<std::string> DesktopSession::clipboardText(bool primary) const {
    // X keeps two separate selections: the primary one holds marked text, the clipboard what was
    // copied explicitly.
    return runForOutput({"xclip", "-o", "-selection", primary ? "primary" : "clipboard"}, environment());
}

void DesktopSession::type(const std::string& text) const { xdotool({"type", "--delay", "20", text}); }

void DesktopSession::key(const std::string& keys) const { xdotool({"key", keys}); }

// Returns the pixels row by row, `rect.width` to a row. They are read from the root window, so
// whatever covers a window is in the picture too.
std::optional<std::vector<std::uint32_t>> DesktopSession::pixels(const ScreenRect& rect) const {
    xcb_connection_t* connection = xcb_connect(display().c_str(), nullptr);
    std::optional<std::vector<std::uint32_t>> read;
    // Empty rectangles and negative origins are refused here. One that reaches past the right or
    // bottom edge is refused by the server, which leaves the reply null.
    if (!xcb_connection_has_error(connection) && rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, std::int16_t(rect.x),
                          std::int16_t(rect.y), std::uint16_t(rect.width), std::uint16_t(rect.height), ~0u),
            nullptr);
        // The callers count on four bytes a pixel. The length check rules out a reply packed more
        // tightly or cut short.
        if (reply && reply->depth == 24 &&
            xcb_get_image_data_length(reply) >= int(4 * rect.width * rect.height)) {
            const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
            // Copied, because the data belongs to the reply freed below.
            read.emplace(data, data + rect.width * rect.height);
        }
        free(reply);
    }
    xcb_disconnect(connection);
    return read;
}

bool DesktopSession::isPainted(const ScreenRect& rect) const {
    const auto read = pixels(rect);
    if (!read || read->empty()) return false;
    // An area not drawn yet is taken to be black. Of 100 pixels, 49 black ones still count as
    // painted and 50 do not.
    const auto black = std::count_if(read->begin(), read->end(), [](std::uint32_t p) { return (p & 0xFFFFFF) == 0; });
    return black < std::ptrdiff_t(read->size() / 2);
}

bool DesktopSession::screenshot(const ScreenRect& rect, const std::filesystem::path& png) const {
    // pixels() reads nothing beyond the screen, so the size is cut at the edges: 100 pixels from x
    // = 1350 become 50. A rectangle wholly to the right or below ends with no size, and the
    // screenshot fails.
    const ScreenRect inside{std::max(0, rect.x), std::max(0, rect.y),
                            std::min(rect.width, screenWidth - std::max(0, rect.x)),
                            std::min(rect.height, screenHeight - std::max(0, rect.y))};
    const auto read = pixels(inside);
    if (!read) return false;
    QImage image(inside.width, inside.height, QImage::Format_RGB32);
    // Copied by row, so the image's own row length does not matter. Format_RGB32 takes four bytes
    // a pixel, as pixels() delivers them.
    for (int y = 0; y < inside.height; ++y) {
        std::memcpy(image.scanLine(y), read->data() + std::size_t(y) * inside.width, std::size_t(inside.width) * 4);
    }
    std::filesystem::create_directories(png.parent_path());
    return image.save(QString::fromStdString(png.string()), "PNG");
}

std::optional<ScreenRect> DesktopSession::findColorBand(const ScreenRect& rect, std::uint32_t rgb,
                                                       int tolerance) const {
    const auto read = pixels(rect);
    if (!read) return std::nullopt;
    const auto near = [&](std::uint32_t pixel, int shift) {
        return std::abs(int((pixel >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) <= tolerance;
    };
    std::optional<ScreenRect> best;
    int bandStart = -1, bandMinX = rect.width, bandMaxX = -1;
    // Runs one step past the last row. That extra row counts no pixels, which closes a band
    // reaching the bottom edge.
    for (int y = 0; y <= rect.height; ++y) {
        int count = 0, minX = rect.width, maxX = -1;
        for (int x = 0; y < rect.height && x < rect.width; ++x) {
            const std::uint32_t pixel = (*read)[std::size_t(y) * rect.width + x];
            if (near(pixel, 16) && near(pixel, 8) && near(pixel, 0)) {
                ++count;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
        }
        // More than half of the row must match: 6 pixels of 10, not 5. Text or an icon on a
        // coloured bar therefore does not split it.
        if (count * 2 > rect.width) {
            if (bandStart < 0) bandStart = y, bandMinX = rect.width, bandMaxX = -1;
            bandMinX = std::min(bandMinX, minX);
            bandMaxX = std::max(bandMaxX, maxX);
        } else if (bandStart >= 0) {
            // Only a taller band replaces the best one, so the upper of two equal bands is kept.
            if (!best || y - bandStart > best->height) {
                // `y` is already the first row after the band. With `rect` at (100, 50), rows 3 to
                // 7 and columns 2 to 9 give x 102, y 53, width 8, height 5.
                best = ScreenRect{rect.x + bandMinX, rect.y + bandStart, bandMaxX - bandMinX + 1, y - bandStart};
            }
            bandStart = -1;
        }
    }
    return best;
}

std::optional<std::vector<ScreenRect>> DesktopSession::inkBands(const ScreenRect& rect, int tolerance) const {
    const auto read = pixels(rect);
    // No value means the screen could not be read; an empty list means that nothing stands out
    // from the background.
    if (!read) return std::nullopt;
    const std::vector<bool> inked = inkMask(*read, tolerance);
    std::vector<ScreenRect> bands;
    int bandStart = -1;
    // The step past the last row has no ink and so ends a band that touches the bottom.
    for (int y = 0; y <= rect.height; ++y) {
        bool any = false;
        for (int x = 0; y < rect.height && x < rect.width && !any; ++x) any = inked[std::size_t(y) * rect.width + x];
        if (any && bandStart < 0) bandStart = y;
        if (!any && bandStart >= 0) {
            // Bands keep the full width of `rect`. Ink in rows 4 to 6 is closed at y = 7 and gives
            // a height of 3.
            bands.push_back({rect.x, rect.y + bandStart, rect.width, y - bandStart});
            bandStart = -1;
        }
    }
    return bands;
}

std::optional<std::vector<ScreenRect>> DesktopSession::inkSpans(const ScreenRect& rect, int tolerance) const {
    const auto read = pixels(rect);
    if (!read) return std::nullopt;
    const std::vector<bool> inked = inkMask(*read, tolerance);
    std::vector<ScreenRect> spans;
    int spanStart = -1;
    // The same walk as in inkBands(), by columns. A single column without ink ends a span, so
    // separate letters may come out as separate spans.
    for (int x = 0; x <= rect.width; ++x) {
        bool any = false;
        for (int y = 0; x < rect.width && y < rect.height && !any; ++y) any = inked[std::size_t(y) * rect.width + x];
        if (any && spanStart < 0) spanStart = x;
        if (!any && spanStart >= 0) {
            // Ink in columns 5 to 9 of a rectangle at x = 200 gives x 205 and width 5, at the full
            // height of `rect`.
            spans.push_back({rect.x + spanStart, rect.y, x - spanStart, rect.height});
            spanStart = -1;
        }
    }
    return spans;
}

std::optional<ScreenRect> DesktopSession::findColor(const ScreenRect& rect, std::uint32_t rgb, int tolerance) const {
    const auto read = pixels(rect);
    if (!read) return std::nullopt;
    int minX = rect.width, minY = rect.height, maxX = -1, maxY = -1;
    for (int y = 0; y < rect.height; ++y) {
        for (int x = 0; x < rect.width; ++x) {
            const std::uint32_t pixel = (*read)[std::size_t(y) * rect.width + x];
            bool near = true;
            for (const int shift : {16, 8, 0}) {
                // All three channels must be near. With 0xFFC83D and a tolerance of 12, green may
                // lie between 188 and 212.
                near = near && std::abs(int((pixel >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) <= tolerance;
            }
            if (!near) continue;
            // One box grows around all the matches, so two patches of the colour give a rectangle
            // that spans both and the gap between them.
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    }
    // Still -1 when no pixel matched.
    if (maxX < 0) return std::nullopt;
    // Both ends are inclusive, hence the added one: matches in columns 4 to 9 are 6 wide.
    return ScreenRect{rect.x + minX, rect.y + minY, maxX - minX + 1, maxY - minY + 1};
}

}  // namespace tovira::testing
