/*
 * Paints views and drawing lists into images with no window involved. A view gets a tree of its
 * own for the one call: the tree is sized, draws itself into a list, and that list is painted over
 * the filled background.
 */
#include "ui/qt/offscreen_render.h"

#include <QPainter>

#include <cmath>

#include "ui/kit/view_tree.h"

namespace tovira::qt {

QImage renderDrawing(DrawingPainter& painter, const kit::DrawingList& list, kit::Size size, double pixelRatio,
                     std::optional<kit::Rgba> background) {
    // Rounded up, so a part of a pixel gets a whole one: 22.5 points at ratio 1 make 23 pixels. At
    // least 1 each way, because Qt makes a null image of an empty size.
    const QSize pixels(std::max(1, int(std::ceil(size.width * pixelRatio))),
                       std::max(1, int(std::ceil(size.height * pixelRatio))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens: its coordinates are then points, which Qt scales to pixels.
    image.setDevicePixelRatio(pixelRatio);
    if (background) {
        image.fill(QColor::fromRgbF(float(background->red), float(background->green), float(background->blue),
                                    float(background->alpha)));
    } else {
        image.fill(Qt::transparent);
    }
    QPainter qpainter(&image);
    painter.paint(qpainter, list);
    return image;
}

QImage renderView(HostResources& host, std::function<kit::View()> root, std::optional<kit::Size> size,
                  kit::EnvironmentValues environment, double pixelRatio, std::optional<kit::Rgba> background) {
    kit::ViewTree tree(std::move(root), host.measurer, host.queue, std::move(environment));
    const kit::Size fitted = size ? *size : tree.fittingSize();
    tree.setSize(fitted);
    return renderDrawing(host.painter, tree.draw(), fitted, pixelRatio, background);
}

}  // namespace tovira::qt
