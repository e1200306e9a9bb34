// Renders the application icon (an SVG of our own) into the PNG sizes of
// the hicolor icon theme: <out>/<n>x<n>/apps/tovira.png.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <filesystem>

// Exits with 2 for wrong arguments and 1 for an unreadable icon or a failed save. A failed save
// stops the run, and the sizes written before it stay.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_app_icon ICON.svg OUTPUT-FOLDER\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_app_icon: %s is not a readable SVG\n", argv[1]);
        return 1;
    }
    // Each size is drawn from the SVG itself, not scaled from a larger picture.
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so it must be cleared before painting.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Fills the whole square; a drawing that is not square would be stretched.
        renderer.render(&painter);
        // Painting must end before the image is saved.
        painter.end();
        const std::string size = std::to_string(side) + "x" + std::to_string(side);
        const std::filesystem::path folder = std::filesystem::path(argv[2]) / size / "apps";
        std::filesystem::create_directories(folder);
        if (!image.save(QString::fromStdString((folder / "tovira.png").string()), "PNG")) {
            std::fprintf(stderr, "render_app_icon: could not write %s\n", folder.c_str());
            return 1;
        }
    }
    return 0;
}
