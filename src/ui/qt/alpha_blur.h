#pragma once

#include "ui/qt/qt_keywords.h"

#include <QImage>

#include "ui/kit/color.h"

namespace tovira::qt {

// How far a blur of `sigma` pixels reaches beyond what it blurs.
int blurMargin(double sigma);

// The shadow of what `layer` draws: its coverage blurred by a Gaussian of
// `sigma` device pixels and filled with `color`, on an image `blurMargin`
// larger on every side.
QImage blurredShadow(const QImage& layer, double sigma, kit::Rgba color);

}  // namespace tovira::qt
