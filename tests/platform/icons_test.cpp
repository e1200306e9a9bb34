// The symbol files in resources/icons hold to the drawing rules of their
// README: plain, well-formed SVG that the host can tint, with nothing in it
// that reaches outside the file, and a README table that names every file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/environment.h"
#include "base/files.h"
#include "build_settings.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// A strict reader for the small XML the icons are written in: elements,
// quoted attributes, comments and an optional declaration. Anything else
// (character data, entities, DOCTYPE, CDATA, processing instructions) is an
// error, so a file that a lenient renderer would half draw fails here.

struct XmlElement {
    std::string name;
    // Kept in file order. XmlReader::element refuses a second attribute of the same name, so a key
    // occurs here at most once.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlElement> children;

    // Returns null for a missing attribute, which callers can tell apart from one that is present
    // but empty. The pointer leads into this element, so it must not outlive the element or a
    // change to its attributes.
    const std::string* attribute(std::string_view key) const {
        for (const auto& [name, value] : attributes) {
            if (name == key) return &value;
        }
        return nullptr;
    }
};

// A recursive-descent reader with one cursor, at_, which each parsing method leaves just past what
// it consumed. Errors leave by exception, so no half-read tree is returned. The reader keeps only
// a view, so the text must outlive it, and since at_ is not rewound a reader serves for one
// document.
class XmlReader {
public:
    explicit XmlReader(std::string_view text) : text_(text) {}

    // The declaration is recognised only at byte 0. After a leading space it would reach skipMisc
    // and be refused there as a processing instruction. Its content is skipped without being
    // examined.
    XmlElement document() {
        if (text_.substr(0, 5) == "<?xml") {
            const auto end = text_.find("?>");
            if (end == std::string_view::npos) fail("unterminated declaration");
            at_ = end + 2;
        }
        skipMisc();
        if (!startsWith("<")) fail("no root element");
        XmlElement root = element();
        skipMisc();
        if (at_ != text_.size()) fail("content after the root element");
        return root;
    }

private:
    // The offset is that of the cursor, which for an unterminated comment or declaration is still
    // at its beginning, because the cursor moves only after the end has been found.
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(what + " at byte " + std::to_string(at_));
    }

    // substr cuts the length at the end of the text, so a short remainder simply compares unequal.
    // It would throw if at_ were past the end, so code that moves at_ must keep it no greater than
    // the size.
    bool startsWith(std::string_view prefix) const { return text_.substr(at_, prefix.size()) == prefix; }

    // The cast to unsigned char is needed here and in the other character tests: a byte above 127
    // may be a negative char, for which the cctype functions are undefined.
    void skipSpace() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }

    // Whitespace and comments between elements.
    void skipMisc() {
        // Loops because comments and white space may alternate. The comment opener has to be
        // tested before the declaration opener, which is a prefix of it.
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                // The search begins after the four characters of the opener, so that its own
                // dashes cannot serve as part of the terminator.
                const auto end = text_.find("-->", at_ + 4);
                if (end == std::string_view::npos) fail("unterminated comment");
                at_ = end + 3;
            } else if (startsWith("<!")) {
                fail("declarations and CDATA are not allowed");
            } else if (startsWith("<?")) {
                fail("processing instructions are not allowed");
            } else {
                return;
            }
        }
    }

    // The first character is held to a letter or underscore, while later ones may also be digits,
    // colons, dashes or dots. A prefixed name such as xlink:href is therefore read whole and left
    // for IconChecker to refuse by name.
    std::string name() {
        const std::size_t start = at_;
        auto isNameChar = [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' || c == '.';
        };
        if (at_ >= text_.size() || !(std::isalpha(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) {
            fail("a name was expected");
        }
        while (at_ < text_.size() && isNameChar(text_[at_])) ++at_;
        return std::string(text_.substr(start, at_ - start));
    }

    void expect(char c) {
        if (at_ >= text_.size() || text_[at_] != c) fail(std::string("'") + c + "' was expected");
        ++at_;
    }

    // Expects the cursor on the opening bracket and returns with it past the end of the element.
    // The first loop reads attributes until the start tag closes, and the second reads children
    // until the matching end tag. A self-closing tag returns from the first loop with no children.
    XmlElement element() {
        expect('<');
        XmlElement result;
        result.name = name();
        for (;;) {
            // Remembers where the last name or value ended. In a='1'b='2' the cursor has not moved
            // when b is reached, so the missing space is an error. Both tag endings are tested
            // before that check, since they need no space in front.
            const std::size_t before = at_;
            skipSpace();
            if (startsWith("/>")) {
                at_ += 2;
                return result;
            }
            if (startsWith(">")) {
                ++at_;
                break;
            }
            if (at_ == before) fail("space was expected before an attribute");
            std::string key = name();
            skipSpace();
            expect('=');
            skipSpace();
            if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) fail("a quoted value was expected");
            const char quote = text_[at_++];
            // Searches for the same quote that opened the value, so the other kind of quote may
            // appear inside it.
            const auto end = text_.find(quote, at_);
            if (end == std::string_view::npos) fail("unterminated attribute value");
            const std::string_view value = text_.substr(at_, end - at_);
            if (value.find('<') != std::string_view::npos) fail("'<' in an attribute value");
            if (value.find('&') != std::string_view::npos) fail("entities are not allowed");
            if (result.attribute(key)) fail("duplicate attribute " + key);
            result.attributes.emplace_back(std::move(key), std::string(value));
            at_ = end + 1;
        }
        for (;;) {
            skipMisc();
            // The end tag must be tested before a plain opening bracket, or it would be taken for
            // the start of a child and fail in name() at the slash.
            if (startsWith("</")) {
                at_ += 2;
                if (name() != result.name) fail("</" + result.name + "> was expected");
                skipSpace();
                expect('>');
                return result;
            }
            if (startsWith("<")) {
                result.children.push_back(element());
            } else if (at_ >= text_.size()) {
                fail("<" + result.name + "> is not closed");
            } else {
                fail("text content is not allowed");
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// ---------------------------------------------------------------------------
// Numbers, points and bounds.

constexpr double side = 24;

struct Bounds {
    static constexpr double infinity = std::numeric_limits<double>::infinity();
    // The limits start inverted, so the first point added sets all four. Bounds without a point
    // pass every outside-the-box comparison in checkElement, so a shape must add at least one
    // point to be checked at all.
    double minX = infinity, minY = infinity, maxX = -infinity, maxY = -infinity;

    void add(double x, double y) {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
};

// Reads the numbers of an attribute value (separated by spaces or commas),
// or throws with what is wrong.
class NumberReader {
public:
    explicit NumberReader(std::string_view text) : text_(text) {}

    void skipSeparators() {
        while (at_ < text_.size() && (std::isspace(static_cast<unsigned char>(text_[at_])) || text_[at_] == ',')) {
            ++at_;
        }
    }
    // Skips separators first, so trailing spaces or commas count as the end. When it returns false
    // the cursor is on a real character, which is what peek() and take() depend on, as they test
    // no bounds themselves.
    bool done() {
        skipSeparators();
        return at_ >= text_.size();
    }
    char peek() const { return text_[at_]; }
    char take() { return text_[at_++]; }

    // Scans by hand so that a number ends where SVG lets the next one begin: in "5-6" the minus
    // stops the first number, giving 5 and then -6, and in ".5.5" the second point does, giving .5
    // twice.
    double number() {
        skipSeparators();
        const std::size_t start = at_;
        if (at_ < text_.size() && (text_[at_] == '-' || text_[at_] == '+')) ++at_;
        // Digits on the two sides of the point are counted apart. Their sum refuses a lone sign or
        // point while "5." and ".5" pass, and the decimals alone serve the limit of two, which
        // 2.125 breaks.
        std::size_t digits = 0, decimals = 0;
        while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_, ++digits;
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_, ++decimals;
        }
        if (digits + decimals == 0) throw std::runtime_error("a number was expected in \"" + std::string(text_) + "\"");
        // Without this test "1e2" would be read as 1, and the complaint would then be about
        // whatever the caller made of the leftover e.
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            throw std::runtime_error("exponents are not allowed in \"" + std::string(text_) + "\"");
        }
        const std::string literal(text_.substr(start, at_ - start));
        if (decimals > 2) throw std::runtime_error("more than two decimals in " + literal);
        return std::stod(literal);
    }

    // An arc flag: a single 0 or 1, which may stand right against the next number.
    bool flag() {
        // Using number() here would swallow too much: in "0 1118 6" the rotation is 0, the flags
        // are 1 and 1, and the end point is 18 6, but number() would read 1118 in one go.
        skipSeparators();
        if (at_ >= text_.size() || (text_[at_] != '0' && text_[at_] != '1')) {
            throw std::runtime_error("an arc flag was expected in \"" + std::string(text_) + "\"");
        }
        return text_[at_++] == '1';
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// For attributes that hold a single value. Anything left over is an error, so both "12px" and "12
// 13" are refused.
double number(const std::string& text) {
    NumberReader reader(text);
    const double value = reader.number();
    if (!reader.done()) throw std::runtime_error("\"" + text + "\" is not one number");
    return value;
}

// Adds points along an elliptical arc from (x1, y1) to (x2, y2), found as the
// SVG rules place it, so that a bulge past the end points counts.
void addArc(Bounds& bounds, double x1, double y1, double rx, double ry, double degrees, bool large, bool sweep,
            double x2, double y2) {
    rx = std::abs(rx);
    ry = std::abs(ry);
    // With a zero radius the arc is a straight line, and with equal end points it draws nothing.
    // Only the end point is added, because the command before has already added the start. Leaving
    // here also keeps the divisions below away from zero.
    if (rx == 0 || ry == 0 || (x1 == x2 && y1 == y2)) {
        bounds.add(x2, y2);
        return;
    }
    const double phi = degrees * std::numbers::pi / 180;
    const double c = std::cos(phi), s = std::sin(phi);
    // Half the vector between the end points, turned into the axes of the ellipse on the next
    // line. The centre is worked out in those axes and turned back afterwards.
    const double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
    const double x1p = c * dx + s * dy, y1p = -s * dx + c * dy;
    // Above 1 the radii are too small to span the end points and are enlarged until they just do.
    // From (0, 0) to (10, 0) with radius 4, lambda is 25/16, so the radius grows by 1.25 to 5.
    const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double denominator = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // Two ellipses pass through both points, and the flags choose between their centres by this
    // sign. After the radii have been enlarged the numerator should be 0 but may round to just
    // below it, so it is clamped to keep the square root from giving NaN.
    const double coefficient = (large != sweep ? 1 : -1) * std::sqrt(std::max(0.0, numerator / denominator));
    const double cxp = coefficient * rx * y1p / ry, cyp = -coefficient * ry * x1p / rx;
    const double cx = c * cxp - s * cyp + (x1 + x2) / 2, cy = s * cxp + c * cyp + (y1 + y2) / 2;
    const double start = std::atan2((y1p - cyp) / ry, (x1p - cxp) / rx);
    double delta = std::atan2((-y1p - cyp) / ry, (-x1p - cxp) / rx) - start;
    // The difference of two atan2 results can have either sign, so a full turn is added or taken
    // away to match the sweep direction. For "M6 6A12 12 0 1 1 18 6" the start is 120 degrees and
    // the end 60, and -60 becomes 300. The arc then passes 270 degrees, where y is about -16.4,
    // though both end points are at y 6.
    if (sweep && delta < 0) delta += 2 * std::numbers::pi;
    if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
    constexpr int steps = 48;
    // Runs to steps inclusive, so both end points are among the 49 samples. The bounds are those
    // of the samples, which lie at most 7.5 degrees apart.
    for (int i = 0; i <= steps; ++i) {
        const double t = start + delta * i / steps;
        bounds.add(cx + rx * c * std::cos(t) - ry * s * std::sin(t), cy + rx * s * std::cos(t) + ry * c * std::sin(t));
    }
}

// The bounds of path data, checking its syntax on the way. Curves count by
// their control points, which hold them.
Bounds pathBounds(std::string_view d) {
    NumberReader reader(d);
    Bounds bounds;
    // x and y are the current point, from which relative commands and arcs start. startX and
    // startY hold the start of the subpath, to which Z returns.
    double x = 0, y = 0, startX = 0, startY = 0;
    char command = 0;
    bool first = true;
    while (!reader.done()) {
        // Each pass handles one command with one set of its numbers. If a number comes where a
        // letter could stand, the previous command is kept and applies again, as in "L1 1 2 2".
        if (std::isalpha(static_cast<unsigned char>(reader.peek()))) {
            command = reader.take();
            if (std::string_view("MmLlHhVvCcSsQqTtAaZz").find(command) == std::string_view::npos) {
                throw std::runtime_error(std::string("unknown path command ") + command);
            }
        } else if (command == 0 || command == 'Z' || command == 'z') {
            // Z takes no numbers, so it cannot be repeated by one. Letting it through would also
            // never end, since the Z case consumes nothing and the loop would meet the same number
            // again.
            throw std::runtime_error("path data must begin each run of numbers with a command");
        }
        if (first && command != 'M' && command != 'm') throw std::runtime_error("path data must begin with M");
        first = false;
        const bool relative = std::islower(static_cast<unsigned char>(command));
        // Fixed before any number is read, so all pairs of a relative curve are offsets from the
        // point where the curve starts, not from the pair before.
        const double ox = relative ? x : 0, oy = relative ? y : 0;
        auto point = [&](double& px, double& py) {
            px = ox + reader.number();
            py = oy + reader.number();
            bounds.add(px, py);
        };
        double px = 0, py = 0;
        switch (std::toupper(static_cast<unsigned char>(command))) {
        case 'M':
            point(px, py);
            // The subpath start is set here alone. As further pairs run as lines, "M2 2 4 4Z"
            // returns to (2, 2) and not to (4, 4).
            x = startX = px, y = startY = py;
            command = relative ? 'l' : 'L';  // further pairs are lines
            break;
        case 'L':
        case 'T':
            point(px, py);
            x = px, y = py;
            break;
        case 'H':
            x = ox + reader.number();
            bounds.add(x, y);
            break;
        case 'V':
            y = oy + reader.number();
            bounds.add(x, y);
            break;
        // Each call overwrites px and py, so after the last pair they hold the end point, which
        // becomes the current point.
        case 'C':
            point(px, py);
            point(px, py);
            point(px, py);
            x = px, y = py;
            break;
        case 'S':
        case 'Q':
            point(px, py);
            point(px, py);
            x = px, y = py;
            break;
        case 'A': {
            // The values are read one statement or declarator at a time because their order
            // matters. Reading them inside the argument list of addArc would leave that order to
            // the compiler.
            const double rx = reader.number(), ry = reader.number(), rotation = reader.number();
            const bool large = reader.flag(), sweep = reader.flag();
            const double ex = ox + reader.number(), ey = oy + reader.number();
            addArc(bounds, x, y, rx, ry, rotation, large, sweep, ex, ey);
            x = ex, y = ey;
            break;
        }
        case 'Z':
            x = startX, y = startY;
            break;
        }
    }
    // Still true only when the loop never ran, so data that is empty or holds nothing but
    // separators ends here.
    if (first) throw std::runtime_error("empty path data");
    return bounds;
}

// Takes the numbers in pairs. An odd count such as "1 2 3" fails inside number(), when the y of
// the last point is missing.
Bounds pointListBounds(const std::string& text) {
    NumberReader reader(text);
    Bounds bounds;
    int count = 0;
    while (!reader.done()) {
        const double px = reader.number();
        const double py = reader.number();
        bounds.add(px, py);
        ++count;
    }
    if (count < 2) throw std::runtime_error("fewer than two points in \"" + text + "\"");
    return bounds;
}

// ---------------------------------------------------------------------------
// The drawing rules.

const std::set<std::string> paints = {"currentColor", "none"};
// What the root may carry. checkRoot also requires every one of these, so a name added only here
// becomes optional.
const std::set<std::string> rootAttributes = {"xmlns",        "viewBox",         "fill",           "stroke",
                                              "stroke-width", "stroke-linecap", "stroke-linejoin"};
// Allowed on groups and shapes alike. stroke-width is left out on purpose of the geometry check:
// with the root's width of 2 in force everywhere, checkElement can use a fixed margin.
const std::set<std::string> paintAttributes = {"fill", "stroke", "fill-rule"};
// Serves both as the list of elements an icon may contain and as the geometry each of them must
// have, apart from the names in optionalGeometry. A new shape also needs a branch in shapeBounds,
// since without one its bounds stay empty and it passes the view box check wherever it lies.
const std::map<std::string, std::set<std::string>> geometryAttributes = {
    {"g", {}},
    {"path", {"d"}},
    {"circle", {"cx", "cy", "r"}},
    {"rect", {"x", "y", "width", "height", "rx", "ry"}},
    {"line", {"x1", "y1", "x2", "y2"}},
    {"polyline", {"points"}},
    {"polygon", {"points"}},
};
const std::set<std::string> optionalGeometry = {"rx", "ry"};

// The fill and stroke in force at one point of the tree, after inheritance.
struct Paint {
    std::string fill;
    std::string stroke;
};

// Collects broken rules as messages instead of stopping at the first, so one run shows what is
// wrong with a file. The name is used just for the rule on symbols ending in ".fill". layered()
// describes the last text given to check().
class IconChecker {
public:
    explicit IconChecker(std::string_view name) : name_(name) {}

    // Whether the file checked was drawn in two layers.
    bool layered() const { return layered_; }

    // Returns an empty list when no rule is broken. The state is cleared first, so a checker can
    // be used again. Text that cannot be parsed gives a single problem, as there is no tree to
    // examine, and leaves layered() false.
    std::vector<std::string> check(std::string_view text) {
        problems_.clear();
        drawsFilled_ = layered_ = false;
        XmlElement root;
        try {
            root = XmlReader(text).document();
        } catch (const std::exception& error) {
            return {std::string("not well-formed: ") + error.what()};
        }
        checkRoot(root);
        return problems_;
    }

private:
    void problem(std::string text) { problems_.push_back(std::move(text)); }

    void checkRoot(const XmlElement& root) {
        if (root.name != "svg") {
            problem("the root is <" + root.name + ">, not <svg>");
            return;
        }
        for (const auto& [key, value] : root.attributes) {
            if (!rootAttributes.contains(key)) problem("attribute " + key + " on <svg>");
        }
        // Compared as exact strings, so another spelling of the same value, such as "0,0,24,24",
        // is reported too.
        const std::map<std::string, std::string> fixed = {{"xmlns", "http://www.w3.org/2000/svg"},
                                                          {"viewBox", "0 0 24 24"},
                                                          {"stroke-width", "2"},
                                                          {"stroke-linecap", "round"},
                                                          {"stroke-linejoin", "round"}};
        for (const auto& [key, expected] : fixed) {
            const std::string* value = root.attribute(key);
            if (!value) {
                problem("<svg> lacks " + key);
            } else if (*value != expected) {
                problem(key + " is \"" + *value + "\", not \"" + expected + "\"");
            }
        }
        // A paint missing from the root stays empty here. An empty paint counts as neither filled
        // nor stroked, so shapes that rely on inheriting it may be reported as well.
        Paint paint;
        for (const char* key : {"fill", "stroke"}) {
            const std::string* value = root.attribute(key);
            if (!value) {
                problem(std::string("<svg> lacks ") + key);
                continue;
            }
            checkPaint(key, *value);
            (key == std::string_view("fill") ? paint.fill : paint.stroke) = *value;
        }
        if (root.children.empty()) problem("the icon draws nothing");
        checkLayers(root);
        for (const XmlElement& child : root.children) checkElement(child, paint, true);
        // Has to follow the loop above, because checkElement sets drawsFilled_ as it visits the
        // shapes.
        if (name_.ends_with(".fill") && !drawsFilled_) problem("a .fill symbol with no filled shape");
    }

    void checkPaint(const std::string& key, const std::string& value) {
        if (!paints.contains(value)) problem(key + " is \"" + value + "\", not currentColor or none");
    }

    // Two-colour symbols: exactly a secondary group beneath a primary one.
    void checkLayers(const XmlElement& root) {
        // An id on any direct child marks the icon as layered, so a lone or misnamed layer is held
        // to the full rule and not passed over as a plain icon.
        const bool layered = std::any_of(root.children.begin(), root.children.end(),
                                         [](const XmlElement& child) { return child.attribute("id") != nullptr; });
        if (!layered) return;
        layered_ = true;
        // The size is tested first so that both indexes exist, and each id is tested for null
        // before it is read.
        const bool shaped = root.children.size() == 2 && root.children[0].name == "g" &&
                            root.children[1].name == "g" && root.children[0].attribute("id") &&
                            *root.children[0].attribute("id") == "secondary" && root.children[1].attribute("id") &&
                            *root.children[1].attribute("id") == "primary";
        if (!shaped) problem("layers must be exactly <g id=\"secondary\"> followed by <g id=\"primary\">");
    }

    // Recurses through groups only. paint is taken by value, so a colour set on one element
    // reaches its own children but not its siblings.
    void checkElement(const XmlElement& element, Paint paint, bool atTop) {
        const auto allowed = geometryAttributes.find(element.name);
        if (allowed == geometryAttributes.end()) {
            problem("element <" + element.name + "> is not allowed");
            return;
        }
        for (const auto& [key, value] : element.attributes) {
            // An id is let through only on a group directly under the root, where layers live.
            // Anywhere else it falls through to the geometry check and is reported as an unknown
            // attribute.
            if (key == "id" && element.name == "g" && atTop) continue;
            if (paintAttributes.contains(key)) {
                if (key == "fill-rule") {
                    if (value != "nonzero" && value != "evenodd") problem("fill-rule \"" + value + "\"");
                } else {
                    checkPaint(key, value);
                    (key == "fill" ? paint.fill : paint.stroke) = value;
                }
                continue;
            }
            if (!allowed->second.contains(key)) problem("attribute " + key + " on <" + element.name + ">");
        }
        if (element.name == "g") {
            if (element.children.empty()) problem("an empty <g>");
            for (const XmlElement& child : element.children) checkElement(child, paint, false);
            return;
        }
        if (!element.children.empty()) problem("<" + element.name + "> has children");
        // Returns at the first missing attribute because shapeBounds reads the required ones
        // without testing for null.
        for (const std::string& key : allowed->second) {
            if (!element.attribute(key) && !optionalGeometry.contains(key)) {
                problem("<" + element.name + "> lacks " + key);
                return;
            }
        }
        // By now paint holds the inherited values with this element's own attributes laid over
        // them, so a shape that takes its fill from its group counts as filled.
        const bool filled = paint.fill == "currentColor";
        const bool stroked = paint.stroke == "currentColor";
        if (!filled && !stroked) problem("a <" + element.name + "> that draws nothing");
        drawsFilled_ = drawsFilled_ || filled;
        try {
            Bounds bounds = shapeBounds(element);
            // A stroke of width 2 reaches 1 beyond the outline. A line starting at x 0.5 thus
            // reaches -0.5 and is outside, while a stroked circle of radius 11 about (12, 12) ends
            // at exactly 24 and fits. The tolerance absorbs rounding.
            const double margin = stroked ? 1 : 0;  // half the stroke width
            constexpr double tolerance = 0.01;
            if (bounds.minX - margin < -tolerance || bounds.minY - margin < -tolerance ||
                bounds.maxX + margin > side + tolerance || bounds.maxY + margin > side + tolerance) {
                std::ostringstream text;
                text << "<" << element.name << "> reaches outside the view box (" << bounds.minX - margin << ", "
                     << bounds.minY - margin << ") to (" << bounds.maxX + margin << ", " << bounds.maxY + margin
                     << ")";
                problem(text.str());
            }
        } catch (const std::exception& error) {
            // Faults found while reading numbers or paths arrive as exceptions. Turning them into
            // a problem here lets the remaining shapes be checked too.
            problem("<" + element.name + ">: " + error.what());
        }
    }

    // Gives the outline without its stroke, which the caller adds. The required attributes must
    // already be known to exist. Throws when a number, path or size is not acceptable.
    static Bounds shapeBounds(const XmlElement& element) {
        auto value = [&](const char* key) { return number(*element.attribute(key)); };
        Bounds bounds;
        if (element.name == "path") return pathBounds(*element.attribute("d"));
        if (element.name == "polyline" || element.name == "polygon") return pointListBounds(*element.attribute("points"));
        if (element.name == "circle") {
            const double r = value("r");
            if (r <= 0) throw std::runtime_error("a radius that is not positive");
            bounds.add(value("cx") - r, value("cy") - r);
            bounds.add(value("cx") + r, value("cy") + r);
        } else if (element.name == "rect") {
            const double width = value("width"), height = value("height");
            if (width <= 0 || height <= 0) throw std::runtime_error("a size that is not positive");
            for (const char* key : {"rx", "ry"}) {
                // The corner radii are optional, so their presence is tested before value()
                // dereferences them.
                if (element.attribute(key) && value(key) < 0) throw std::runtime_error("a negative corner radius");
            }
            bounds.add(value("x"), value("y"));
            bounds.add(value("x") + width, value("y") + height);
        } else if (element.name == "line") {
            bounds.add(value("x1"), value("y1"));
            bounds.add(value("x2"), value("y2"));
        }
        return bounds;
    }

    std::string name_;
    std::vector<std::string> problems_;
    bool drawsFilled_ = false;
    bool layered_ = false;
};

// Each entry begins with a line break, so the result can follow directly on a file name in a
// failure message.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
}

// ---------------------------------------------------------------------------
// The checker itself: each fault must be caught, or the tests over the real
// files would pass whatever the files hold.

const char* const goodIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" )"
    R"(stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<circle cx="12" cy="12" r="9"/><path d="M8 12.5l3 3 5-6"/></svg>)";

// An outline icon holding `body`.
std::string withBody(std::string_view body) {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" )"
           R"(stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)" +
           std::string(body) + "</svg>";
}

// Changes the first occurrence only. `from` must occur in the text, or find returns npos and
// replace throws.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

struct FaultCase {
    const char* fault;
    // The symbol name given to IconChecker. It affects the outcome only when it ends in ".fill",
    // so most cases use a plain "a".
    std::string name;
    std::string text;
    std::string expected;  // a part of the problem reported
};

TEST(IconCheckerTest, AcceptsAPlainIcon) {
    const std::vector<std::string> plain = IconChecker("checkmark.circle").check(goodIcon);
    EXPECT_TRUE(plain.empty()) << joined(plain);
    // The filled circle in the lower group satisfies the rule for the ".fill" name used below.
    // With its stroke it spans 1 to 23, inside the box.
    const std::string layered = withBody(R"(<g id="secondary"><circle cx="12" cy="12" r="10" fill="currentColor"/></g>)"
                                         R"(<g id="primary"><path d="M12 7V16.5"/></g>)");
    IconChecker checker("arrow.down.circle.fill");
    const std::vector<std::string> problems = checker.check(layered);
    EXPECT_TRUE(problems.empty()) << joined(problems);
    EXPECT_TRUE(checker.layered());
}

TEST(IconCheckerTest, ReportsEveryKindOfFault) {
    const std::vector<FaultCase> cases = {
        {"unclosed root", "a", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)", "not well-formed"},
        {"mismatched tag", "a", withBody("<g><circle cx='12' cy='12' r='4'/></path>"), "not well-formed"},
        {"unquoted value", "a", withBody("<circle cx=12 cy='12' r='4'/>"), "not well-formed"},
        {"duplicate attribute", "a", withBody("<circle cx='12' cx='11' cy='12' r='4'/>"), "duplicate"},
        {"text content", "a", withBody("<circle cx='12' cy='12' r='4'/>hello"), "text content"},
        {"entity", "a", withBody("<path d='M2 2H4' fill='&amp;'/>"), "entities"},
        {"DOCTYPE", "a", "<!DOCTYPE svg [<!ENTITY x 'y'>]>" + withBody("<circle cx='12' cy='12' r='4'/>"),
         "declarations"},
        {"content after the root", "a", withBody("<circle cx='12' cy='12' r='4'/>") + "<svg/>", "after the root"},
        {"root is not svg", "a", "<g/>", "not <svg>"},
        {"script", "a", withBody("<script href='x.js'/>"), "<script>"},
        {"raster image", "a", withBody("<image width='24' height='24'/>"), "<image>"},
        {"text", "a", withBody("<text/>"), "<text>"},
        {"gradient", "a", withBody("<linearGradient/>"), "<linearGradient>"},
        {"external link", "a", withBody("<path d='M2 2H4' xlink:href='http://example.org/x'/>"), "xlink:href"},
        {"style", "a", withBody("<path d='M2 2H4' style='stroke:red'/>"), "attribute style"},
        {"transform", "a", withBody("<path d='M2 2H4' transform='scale(2)'/>"), "attribute transform"},
        {"stroke width on a child", "a", withBody("<path d='M2 2H4' stroke-width='3'/>"), "attribute stroke-width"},
        {"a colour of its own", "a", withBody("<path d='M2 2H4' stroke='#ff0000'/>"), "not currentColor"},
        {"a paint server", "a", withBody("<path d='M2 2H4' fill='url(#g)'/>"), "not currentColor"},
        {"another view box", "a", replaced(goodIcon, "0 0 24 24", "0 0 32 32"), "viewBox"},
        {"root paint missing", "a",
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" stroke-width="2" stroke-linecap="round" )"
         R"(stroke-linejoin="round"><path d="M2 2H4" stroke="currentColor"/></svg>)",
         "lacks fill"},
        {"broken path data", "a", withBody("<path d='M12 L4'/>"), "a number was expected"},
        {"path without a move", "a", withBody("<path d='L4 4'/>"), "must begin with M"},
        {"three decimals", "a", withBody("<path d='M2.125 2H4'/>"), "two decimals"},
        {"outside the box", "a", withBody("<circle cx='30' cy='12' r='4'/>"), "outside"},
        {"stroke past the edge", "a", withBody("<line x1='0.5' y1='12' x2='20' y2='12'/>"), "outside"},
        {"an arc bulging out", "a", withBody("<path d='M6 6A12 12 0 1 1 18 6'/>"), "outside"},
        {"draws nothing", "a", withBody("<circle cx='12' cy='12' r='4' stroke='none'/>"), "draws nothing"},
        {"missing geometry", "a", withBody("<circle cx='12' r='4'/>"), "lacks cy"},
        {"a lone layer", "a", withBody("<g id='primary'><circle cx='12' cy='12' r='4'/></g>"), "layers"},
        {"layers in the wrong order", "a",
         withBody("<g id='primary'><circle cx='12' cy='12' r='4'/></g><g id='secondary'><circle cx='12' cy='12' "
                  "r='6'/></g>"),
         "layers"},
        {"an id on a shape", "a", withBody("<circle id='dot' cx='12' cy='12' r='4'/>"), "attribute id"},
        {"a .fill symbol drawn in outline", "dot.fill", withBody("<circle cx='12' cy='12' r='4'/>"), "filled shape"},
        {"empty icon", "a", withBody(""), "draws nothing"},
    };
    for (const FaultCase& fault : cases) {
        const std::vector<std::string> problems = IconChecker(fault.name).check(fault.text);
        // One match is enough, since a single fault may set off further problems. The expected
        // text is therefore a phrase that points at the fault, not the whole message.
        const bool caught = std::any_of(problems.begin(), problems.end(), [&](const std::string& problem) {
            return problem.find(fault.expected) != std::string::npos;
        });
        EXPECT_TRUE(caught) << fault.fault << ": expected a problem with \"" << fault.expected << "\", got"
                            << (problems.empty() ? " none" : joined(problems));
    }
}

// ---------------------------------------------------------------------------
// The files.

fs::path iconFolder() {
    // The environment variable wins when it is set and names the root of the source tree. The
    // built-in directory is already the resource folder, so only "icons" is added to it.
    if (const std::optional<std::string> source = processEnvironment()("TOVIRA_SOURCE_DIR")) {
        return fs::path(*source) / "resources" / "icons";
    }
    return fs::path(buildSettings::resourceDirectory) / "icons";
}

struct ListedSymbol {
    std::string name;
    // The raw cell with the spaces around it, so it is searched for a phrase and not compared as a
    // whole.
    std::string drawnAs;
};

// The rows of the README's table: `name` | drawn as | used by.
std::vector<ListedSymbol> listedSymbols(const std::string& readme) {
    std::vector<ListedSymbol> symbols;
    std::istringstream lines(readme);
    std::string line;
    while (std::getline(lines, line)) {
        // Only rows whose first cell opens with a backtick count, which passes over the heading,
        // the rule beneath it and the prose.
        if (!line.starts_with("| `")) continue;
        // The name starts at index 3, after the bar, space and backtick. In "| `a.b` | two colours
        // | x |" the closing backtick is at 6 and the next bar at 8, giving "a.b" and " two
        // colours ".
        const auto nameEnd = line.find('`', 3);
        const auto cellEnd = line.find('|', nameEnd);
        const auto drawnEnd = line.find('|', cellEnd + 1);
        // The three searches can run before this test. A failed one may send the next back to the
        // start of the line, but its own npos is still caught here.
        if (nameEnd == std::string::npos || cellEnd == std::string::npos || drawnEnd == std::string::npos) {
            ADD_FAILURE() << "a table row without three cells: " << line;
            continue;
        }
        symbols.push_back({line.substr(3, nameEnd - 3), line.substr(cellEnd + 1, drawnEnd - cellEnd - 1)});
    }
    return symbols;
}

// Accepts runs of lower-case letters and digits joined by single dots. atStart is true while a run
// still lacks its first character, so "a..b" fails at the second dot, and "a." and the empty name
// fail at the end.
bool isSymbolName(std::string_view name) {
    bool atStart = true;
    for (const char c : name) {
        if (c == '.') {
            if (atStart) return false;
            atStart = true;
        } else if (std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c))) {
            atStart = false;
        } else {
            return false;
        }
    }
    return !atStart;
}

class IconFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = iconFolder();
        // A fatal failure in SetUp keeps the test body from running, so the tests do not go on to
        // read a folder that is missing.
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        for (const fs::path& file : Files::list(folder)) {
            const std::string fileName = file.filename().string();
            if (fileName == "README.md") continue;
            if (file.extension() != ".svg") {
                // Recorded without stopping, so one stray file does not hide the results for the
                // others.
                ADD_FAILURE() << "a file that is no symbol: " << fileName;
                continue;
            }
            files.push_back(file);
        }
        // With no files the loop over them would pass without checking anything.
        ASSERT_FALSE(files.empty());
    }

    fs::path folder;
    std::vector<fs::path> files;
};

TEST_F(IconFilesTest, EveryFileFollowsTheDrawingRules) {
    for (const fs::path& file : files) {
        // stem() drops only the last extension, so "arrow.down.circle.fill.svg" keeps its dots and
        // its ".fill" ending, which the checker looks for.
        const std::string name = file.stem().string();
        EXPECT_TRUE(isSymbolName(name)) << file.filename() << " is not a symbol name";
        const std::vector<std::string> problems = IconChecker(name).check(Files::read(file));
        EXPECT_TRUE(problems.empty()) << file.filename() << joined(problems);
    }
}

TEST_F(IconFilesTest, TheReadmeListsEveryFileOnceAndSaysWhichHaveTwoColours) {
    const std::vector<ListedSymbol> listed = listedSymbols(Files::read(folder / "README.md"));
    std::vector<std::string> names;
    for (const ListedSymbol& symbol : listed) names.push_back(symbol.name);
    // is_sorted accepts equal neighbours, so a repeated name passes here and is caught by
    // comparing the sizes below. The order is that of plain string comparison.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "the table is not in name order";
    const std::set<std::string> listedNames(names.begin(), names.end());
    EXPECT_EQ(listedNames.size(), names.size()) << "a symbol is listed twice";

    std::set<std::string> fileNames;
    for (const fs::path& file : files) fileNames.insert(file.stem().string());
    // Compared in both directions, so that each mismatch is reported by name and with the side it
    // is missing from.
    for (const std::string& name : listedNames) {
        EXPECT_TRUE(fileNames.contains(name)) << name << " is listed but has no file";
    }
    for (const std::string& name : fileNames) {
        EXPECT_TRUE(listedNames.contains(name)) << name << ".svg is not listed";
    }

    for (const ListedSymbol& symbol : listed) {
        const fs::path file = folder / (symbol.name + ".svg");
        // A listed name without a file has already been reported above.
        if (!fs::exists(file)) continue;
        IconChecker checker(symbol.name);
        // The returned problems are dropped because the other test reports them. The call is
        // needed for its effect on layered().
        checker.check(Files::read(file));
        const bool saysTwoColours = symbol.drawnAs.find("two colours") != std::string::npos;
        EXPECT_EQ(checker.layered(), saysTwoColours)
            << symbol.name << (saysTwoColours ? " is listed in two colours but has no layers"
                                              : " has layers but is not listed in two colours");
    }
}

}  // namespace
}  // namespace tovira
