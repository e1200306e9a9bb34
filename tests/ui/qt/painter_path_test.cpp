#include "qt_fixture.h"
#include "ui/qt/painter_path.h"

namespace tovira::qt::testing {
namespace {

// A continuous corner reaches 1.53 radii along each edge and passes the
// diagonal about 0.29 radii in from the corner, at every corner alike.
TEST(PainterPathTest, ContinuousCornersAreAlikeAtEveryCorner) {
    const QRectF rect(10, 20, 200, 120);
    const double r = 30;
    QPainterPath path;
    addContinuousRoundedRect(path, rect, r, r);
    EXPECT_EQ(path.boundingRect(), rect);
    struct Corner {
        QPointF at;
        QPointF inward;  // towards the inside, along x and y
    };
    const Corner corners[] = {{rect.topLeft(), {1, 1}}, {rect.topRight(), {-1, 1}},
                              {rect.bottomRight(), {-1, -1}}, {rect.bottomLeft(), {1, -1}}};
    for (const Corner& c : corners) {
        auto at = [&](double along, double across) {
            return c.at + QPointF(c.inward.x() * along, c.inward.y() * across);
        };
        EXPECT_FALSE(path.contains(at(0.25 * r, 0.25 * r))) << c.at.x() << ", " << c.at.y();
        EXPECT_TRUE(path.contains(at(0.33 * r, 0.33 * r))) << c.at.x() << ", " << c.at.y();
        // Past the corner's reach the edge is straight, on both edges.
        EXPECT_TRUE(path.contains(at(1.6 * r, 0.02 * r))) << c.at.x() << ", " << c.at.y();
        EXPECT_TRUE(path.contains(at(0.02 * r, 1.6 * r))) << c.at.x() << ", " << c.at.y();
        // Within it the edge has left the rect's side.
        EXPECT_FALSE(path.contains(at(0.5 * r, 0.05 * r))) << c.at.x() << ", " << c.at.y();
    }
}

TEST(PainterPathTest, KitShapesBecomeTheirQtShapes) {
    kit::Path source;
    source.addRect({{0, 0}, {10, 10}});
    source.addEllipse({{20, 0}, {10, 10}});
    source.moveTo({40, 0}).lineTo({50, 0}).cubicTo({50, 10}, {55, 2}, {55, 8}).close();
    const QPainterPath path = toPainterPath(source);
    EXPECT_TRUE(path.contains(QPointF(5, 5)));
    EXPECT_TRUE(path.contains(QPointF(25, 5)));
    EXPECT_FALSE(path.contains(QPointF(21, 1)));
    EXPECT_TRUE(path.contains(QPointF(49, 2)));
    // The cubic keeps its control points in their order.
    int curve = -1;
    for (int i = 0; i < path.elementCount(); ++i) {
        if (path.elementAt(i).type == QPainterPath::CurveToElement && QPointF(path.elementAt(i)).x() > 40) curve = i;
    }
    ASSERT_GE(curve, 0);
    EXPECT_EQ(QPointF(path.elementAt(curve)), QPointF(55, 2));
    EXPECT_EQ(QPointF(path.elementAt(curve + 1)), QPointF(55, 8));
    EXPECT_EQ(QPointF(path.elementAt(curve + 2)), QPointF(50, 10));
}

}  // namespace
}  // namespace tovira::qt::testing
