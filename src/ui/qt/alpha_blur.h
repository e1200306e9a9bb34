#pragma once

#include "ui/qt/qt_keywords.h"

#include <QImage>

#include <optional>

#include "ui/kit/color.h"

namespace tovira::qt {

// How far a blur of `sigma` pixels reaches beyond what it blurs.
int blurMargin(double sigma);

// How many pixels on either side a blur of `sigma` takes into each of its
// results, where it is the same at every pixel of the image; none where it
// works on a scaled copy, whose result depends on where a pixel falls in
// the copy. Columns alike over more than this stay alike when blurred.
std::optional<int> blurReach(double sigma);

// The shadow of what `layer` draws: its coverage blurred by a Gaussian of
// `sigma` device pixels and filled with `color`, on an image `blurMargin`
// larger on every side.
QImage blurredShadow(const QImage& layer, double sigma, kit::Rgba color);

}  // namespace tovira::qt
