/*
 * Makes a soft shadow from the coverage of an image. blurredShadow copies the alpha channel into a
 * plain byte buffer with a margin around it, blurs it with three box blurs in a row and colours
 * the result. Large blurs run on a reduced copy that is scaled back at the end. blurReach uses the
 * same limit and radii as the blur itself, so a change to either must keep them in step.
 */
#include "ui/qt/alpha_blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <QPainter>

namespace tovira::qt {

namespace {

// A blur wider than this is done on a smaller copy and scaled back up: the
// result is smooth either way, and far fewer pixels are summed.
constexpr double largestDirectSigma = 6;

// The radii of three box blurs whose sum approximates a Gaussian.
std::array<int, 3> boxRadii(double sigma) {
    // Mixes two neighbouring odd widths so that three passes come close to the wanted spread. For
    // sigma 2, ideal is about 4.12, lower becomes 3 and upper 5; m is 1.5 and rounds to 2, so the
    // widths are 3, 3, 5 and the radii 1, 1, 2.
    const int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4 * lower - 4);
    const int small = static_cast<int>(std::round(m));
    std::array<int, 3> radii{};
    for (int i = 0; i < n; ++i) radii[i] = std::max(0, ((i < small ? lower : upper) - 1) / 2);
    return radii;
}

// One box blur of radius `r` along a line of `count` values `stride` apart,
// zero beyond the ends.
void boxLine(const std::uint8_t* in, std::uint8_t* out, int count, int stride, int r) {
    if (r <= 0) {
        for (int i = 0; i < count; ++i) out[i * stride] = in[i * stride];
        return;
    }
    const int width = 2 * r + 1;
    // A running sum keeps the cost per value the same for any radius. It starts with the first r
    // values; each step adds the one entering and drops the one leaving. `in` and `out` must be
    // different buffers, because the dropped value is read after its place in `out` was written.
    int sum = 0;
    for (int i = 0; i < std::min(r, count); ++i) sum += in[i * stride];
    for (int i = 0; i < count; ++i) {
        if (i + r < count) sum += in[(i + r) * stride];
        if (i - r - 1 >= 0) sum -= in[(i - r - 1) * stride];
        out[i * stride] = static_cast<std::uint8_t>((sum + width / 2) / width);
    }
}

void blurAlpha(std::vector<std::uint8_t>& alpha, int width, int height, double sigma) {
    std::vector<std::uint8_t> scratch(alpha.size());
    // Each round goes along the rows into scratch and down the columns back, so the result always
    // ends in alpha.
    for (int r : boxRadii(sigma)) {
        for (int y = 0; y < height; ++y) boxLine(&alpha[std::size_t(y) * width], &scratch[std::size_t(y) * width], width, 1, r);
        for (int x = 0; x < width; ++x) boxLine(&scratch[x], &alpha[x], height, width, r);
    }
}

}  // namespace

int blurMargin(double sigma) { return sigma <= 0 ? 0 : static_cast<int>(std::ceil(3 * sigma)) + 1; }

std::optional<int> blurReach(double sigma) {
    if (sigma > largestDirectSigma) return std::nullopt;
    if (sigma <= 0) return 0;
    const auto radii = boxRadii(sigma);
    return radii[0] + radii[1] + radii[2];
}

QImage blurredShadow(const QImage& layer, double sigma, kit::Rgba color) {
    const int margin = blurMargin(sigma);
    const QSize size(layer.width() + 2 * margin, layer.height() + 2 * margin);
    // Work on a copy small enough that the blur stays cheap.
    int factor = 1;
    while (sigma / factor > largestDirectSigma) factor *= 2;
    // Rounds up so that no edge pixels are lost: 101 pixels at factor 4 make 26. A sigma of 20
    // gives factor 4 and is blurred as 5.
    const int width = (size.width() + factor - 1) / factor;
    const int height = (size.height() + factor - 1) / factor;

    const QImage source = layer.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::vector<std::uint8_t> alpha(std::size_t(width) * height, 0);
    if (factor == 1) {
        for (int y = 0; y < source.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            std::uint8_t* out = &alpha[std::size_t(y + margin) * width + margin];
            for (int x = 0; x < source.width(); ++x) out[x] = static_cast<std::uint8_t>(qAlpha(line[x]));
        }
    } else {
        QImage padded(size, QImage::Format_ARGB32_Premultiplied);
        padded.fill(Qt::transparent);
        {
            // The painter's block ends before padded is scaled, so the drawing is finished by
            // then.
            QPainter painter(&padded);
            painter.drawImage(margin, margin, source);
        }
        const QImage small = padded.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (int y = 0; y < height; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(small.constScanLine(y));
            for (int x = 0; x < width; ++x) alpha[std::size_t(y) * width + x] = static_cast<std::uint8_t>(qAlpha(line[x]));
        }
    }
    blurAlpha(alpha, width, height, sigma / factor);

    QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
    const double a = std::clamp(color.alpha, 0.0, 1.0);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The format is premultiplied, so each colour channel is scaled by the coverage too.
            // Alpha 128 under a colour alpha of 0.5 is stored as 64.
            const double coverage = alpha[std::size_t(y) * width + x] / 255.0 * a;
            line[x] = qRgba(int(std::lround(color.red * coverage * 255)), int(std::lround(color.green * coverage * 255)),
                            int(std::lround(color.blue * coverage * 255)), int(std::lround(coverage * 255)));
        }
    }
    if (factor == 1) return shadow;
    return shadow.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace tovira::qt
