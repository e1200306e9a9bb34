#include "ui/qt/union_covers.h"

#include <algorithm>

namespace tovira::qt {

bool unionCovers(const std::vector<kit::Rect>& rects, const kit::Rect& target) {
    if (target.width() <= 0 || target.height() <= 0) return true;
    std::vector<kit::Rect> inside;
    for (const kit::Rect& rect : rects) {
        if (rect.width() > 0 && rect.height() > 0 && rect.intersects(target)) inside.push_back(rect.intersection(target));
    }
    // The edges of the rects cut the target into cells that each lie wholly
    // inside or wholly outside every rect; the target is covered when every
    // cell is inside one. A handful of windows makes few cells.
    std::vector<double> xs{target.minX(), target.maxX()};
    std::vector<double> ys{target.minY(), target.maxY()};
    for (const kit::Rect& rect : inside) {
        xs.insert(xs.end(), {rect.minX(), rect.maxX()});
        ys.insert(ys.end(), {rect.minY(), rect.maxY()});
    }
    for (std::vector<double>* edges : {&xs, &ys}) {
        std::sort(edges->begin(), edges->end());
        edges->erase(std::unique(edges->begin(), edges->end()), edges->end());
    }
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            const kit::Point middle{(xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2};
            if (std::none_of(inside.begin(), inside.end(), [&](const kit::Rect& rect) { return rect.contains(middle); })) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace tovira::qt
