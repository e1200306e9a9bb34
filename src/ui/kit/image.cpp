/*
 * Turns a symbol name or file path into a view whose node measures and draws it. The Image object
 * keeps the same name and flags as its node, so that resizable can make a new one from them.
 * Measuring picks a natural size by kind, and drawing records one image command in the element's
 * bounds with its colours already resolved.
 */
#include "ui/kit/image.h"

#include "ui/kit/draw_context.h"
#include "ui/kit/layout_context.h"
#include "ui/kit/node.h"

namespace tovira::kit {

namespace {

// Image files have no natural size of their own here; the desktop's icons
// are drawn at this size unless resized.
constexpr double fileSide = 32;

class ImageNode final : public Node {
public:
    ImageNode(std::string name, bool isFile, bool resizable)
        : name_(std::move(name)), isFile_(isFile), resizable_(resizable) {}

    Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const override {
        const EnvironmentValues& env = *element.environment;
        // A file ignores the font and scale, while a symbol's size follows both through the
        // measurer.
        const Size natural =
            isFile_ ? Size{fileSide, fileSide} : context.measurer().symbolSize(name_, env.text.font, env.text.imageScale);
        if (!resizable_) return natural;
        // Each axis is taken from the offer on its own, so the proportions may change: a file
        // offered 100 by none becomes 100 × 32.
        return proposal.replacingUnspecified(natural);
    }

    void draw(const Element& element, DrawContext& context) const override {
        const Rect box = context.bounds(element);
        const ResolvedPaint primary = context.foreground(element, box);
        // Stays empty when the environment sets no second colour, so the draw command can tell
        // that from a chosen one.
        std::optional<Rgba> secondary;
        if (element.environment->secondaryForeground) {
            secondary = context.resolve(*element.environment->secondaryForeground, element, box).color;
        }
        context.add(draw::Image{name_, box, primary.color, secondary, isFile_, element.environment->text.font});
    }

    bool hitsContent(const Element&, Point) const override { return true; }
    std::string plainText(const Element&) const override { return {}; }
    std::string_view kindName() const override { return "image"; }

private:
    std::string name_;
    bool isFile_;
    bool resizable_;
};

}  // namespace

Image::Image(std::string symbol) : Image(std::move(symbol), false, false) {}

// The base is initialised before the members, so the node must take a copy of the name; moving it
// there would leave nothing for name_.
Image::Image(std::string name, bool isFile, bool resizable)
    : View(std::make_shared<ImageNode>(name, isFile, resizable)), name_(std::move(name)), isFile_(isFile),
      resizable_(resizable) {}

Image Image::file(std::string path) { return Image(std::move(path), true, false); }

Image Image::resizable() const { return Image(name_, isFile_, true); }

}  // namespace tovira::kit
