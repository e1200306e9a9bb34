/*
 * Defers building a view's content until its size is known. Building the reader only attaches an
 * empty cache to the element; measuring accepts the offered size without consulting the content.
 * Arranging then calls the content function with the final size, keeps the resulting element in
 * the cache and lays it out.
 */
#include "ui/kit/geometry_reader.h"

#include "ui/kit/build_context.h"
#include "ui/kit/layout_context.h"
#include "ui/kit/node.h"

namespace tovira::kit {

namespace {

constexpr std::uint64_t contentStep = 0x7a2f1d3e5b4c6a89ULL;
// The size of a reader offered none, as small as a view that draws can be.
constexpr double unspecifiedSide = 10;

struct Built final : ElementExtra {
    std::optional<Size> size;
    Element* content = nullptr;
};

class ReaderNode final : public Node {
public:
    explicit ReaderNode(std::function<View(Size)> content) : content_(std::move(content)) {}

    Element* build(BuildContext& context, const BuildScope& scope) const override {
        Element& element = context.makeElement(*this, scope);
        element.extra = std::make_unique<Built>();
        return &element;
    }

    Size sizeThatFits(Element&, ProposedSize proposal, LayoutContext&) const override {
        // Each axis falls back separately: an offer of 200 by none gives 200 × 10.
        return proposal.replacingUnspecified({unspecifiedSide, unspecifiedSide});
    }

    void arrange(Element& element, Size size, LayoutContext& context) const override {
        auto& built = static_cast<Built&>(*element.extra);
        // The cached size starts empty, so the first pass always builds; later passes call the
        // function again only when the size differs.
        if (built.size != size) {
            built.content = context.buildChild(element, content_(size), contentStep);
            built.size = size;
        }
        // Cleared on each pass, or repeated arranging would add the same content again.
        element.children.clear();
        if (!built.content) return;
        built.content->frame = {{0, 0}, context.size(*built.content, ProposedSize::exactly(size))};
        element.children.push_back(built.content);
    }

    std::string_view kindName() const override { return "geometryReader"; }

private:
    std::function<View(Size)> content_;
};

}  // namespace

View GeometryReader(std::function<View(Size)> content) {
    return View(std::make_shared<ReaderNode>(std::move(content)));
}

}  // namespace tovira::kit
