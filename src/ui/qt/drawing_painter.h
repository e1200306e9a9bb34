#pragma once

#include "ui/qt/qt_keywords.h"

#include <QGlyphRun>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QStaticText>

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "ui/kit/drawing_list.h"
#include "ui/qt/symbol_library.h"

class QPainter;

namespace tovira::qt {

// Replays the kit's drawing lists with QPainter: shapes with continuous
// corners, strokes, clips, translucent and shadowed groups, text with
// tracking and monospaced digits, and symbols tinted at the device's pixel
// ratio. It keeps what is costly to make again from one frame to the next
// (laid-out texts, shadows of shapes, renders of symbols and image files),
// so one painter serves every window. Main thread only.
class DrawingPainter {
public:
    explicit DrawingPainter(SymbolLibrary& symbols);
    ~DrawingPainter();
    DrawingPainter(const DrawingPainter&) = delete;
    DrawingPainter& operator=(const DrawingPainter&) = delete;

    // Draws `list` with `painter`, whose coordinates are the list's window
    // points. Only what reaches `visible` (window points) is drawn; none
    // draws everything.
    void paint(QPainter& painter, const kit::DrawingList& list, std::optional<QRectF> visible = std::nullopt);

    SymbolLibrary& symbols() { return symbols_; }

private:
    class Replay;
    friend class Replay;

    // A text line ready to draw: its pieces and where each starts. Where
    // digits are monospaced, each run of digits is one glyph run whose
    // digits stand centred in cells of one width.
    struct PreparedText {
        struct Piece {
            QStaticText text;
            QGlyphRun digits;
            double x = 0;
        };
        QFont font;
        std::vector<Piece> pieces;
        double ascent = 0;
        double strikeOut = 0;
        double lineWidth = 1;
    };
    const PreparedText& prepared(const kit::draw::Text& text, double dpi);
    // A picture of a shape whose columns [repeatFrom, repeatFrom +
    // repeatWidth) are all alike, as along the straight top and bottom of a
    // wide rectangle: it stands for the same shape any number of whole
    // pixels wider, drawn with those columns repeated. A window being
    // resized then keeps one narrow picture per card instead of making a
    // wide one at every width. Its rows [repeatFromY, repeatFromY +
    // repeatHeight) may be alike too, as along the sides of a tall one: a
    // card holding a long list then needs a picture no taller than a short
    // one, whatever its height.
    struct Stretchable {
        QImage image;
        int repeatFrom = 0;
        int repeatWidth = 0;  // 0: drawn only at its own width
        int repeatFromY = 0;
        int repeatHeight = 0;  // 0: drawn only at its own height
    };
    // The blurred shadow of a filled shape, in device pixels: a picture for
    // a shape `stretch` pixels narrower and lower, or the shape's own.
    const Stretchable& shapeShadow(const kit::Path::Element& shape, QSizeF devicePixels, double deviceRadiusX,
                                   double deviceRadiusY, double sigma, kit::Rgba color, QSize& stretch);
    const QIcon& fileIcon(const std::string& path);
    // A simple shape drawn into a picture: where on the device the
    // picture's corner goes, for the shape to land where it was asked, and
    // how many columns wider than the picture it is drawn.
    struct KeptShape {
        Stretchable picture;
        QPoint corner;
        int stretch = 0;
    };
    const KeptShape& keptShape(const kit::Path::Element& shape, QRectF onDevice, double radiusX, double radiusY,
                               double lineWidth, kit::Rgba color);

    template <class Value>
    struct Cache {
        std::list<std::pair<std::uint64_t, Value>> entries;
        std::unordered_map<std::uint64_t, typename std::list<std::pair<std::uint64_t, Value>>::iterator> index;
        std::size_t limit;
        // Bytes of pixels the entries may hold together; 0 for no bound.
        std::size_t byteLimit = 0;
        std::size_t bytes = 0;

        explicit Cache(std::size_t limit, std::size_t byteLimit = 0) : limit(limit), byteLimit(byteLimit) {}
        static std::size_t sizeOf(const Value& value) {
            if constexpr (std::is_same_v<Value, QImage>) return std::size_t(value.sizeInBytes());
            return 0;
        }
        Value* find(std::uint64_t key);
        Value& insert(std::uint64_t key, Value value);
    };

    SymbolLibrary& symbols_;
    Cache<PreparedText> texts_{8192};
    Cache<Stretchable> shadows_{256};
    Cache<QIcon> icons_{128};
    Cache<KeptShape> shapes_{512};
    // Pictures of content on opaque shapes, and what was drawn once without
    // one.
    Cache<QImage> contents_{256, std::size_t(96) << 20};
    Cache<bool> contentsSeen_{4096};
};


}  // namespace tovira::qt
