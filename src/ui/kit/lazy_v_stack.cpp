/*
 * Stacks rows vertically but builds only those that reach into the visible rect. Row heights start
 * as estimates and are corrected when arranging measures a row; an index with prefix sums turns
 * them into row positions and the total height. The heights live in runtime state found by the
 * element's id, while the built row elements hang on the element itself. The methods that need
 * heights first sync that state with the node's row count and spacing. If a correction changes a
 * height that was already relied on, another layout pass is requested.
 */
#include "ui/kit/lazy_v_stack.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "ui/kit/layout_context.h"
#include "ui/kit/node.h"
#include "ui/kit/stack.h"
#include "ui/kit/view_tree_core.h"

namespace tovira::kit {

namespace {

// The guess for a row's height, without spacing, as long as no measured row offers a better one.
constexpr double unmeasuredHeight = 44;
constexpr std::uint64_t rowSalt = 0x165667b19e3779f9ULL;

// Row heights with prefix sums in logarithmic time.
class HeightIndex {
public:
    // Fills the tree in linear time: each entry, complete when reached, is added to the next entry
    // that covers it, as entry 6 is to entry 8. The rows count as unmeasured again, but
    // anyMeasured_ stays set, so later estimates can still build on a real height.
    void reset(std::size_t count, double height) {
        heights_.assign(count, height);
        measured_.assign(count, false);
        tree_.assign(count + 1, 0);
        for (std::size_t i = 0; i < count; ++i) {
            tree_[i + 1] += height;
            const std::size_t up = (i + 1) + ((i + 1) & (~(i + 1) + 1));
            if (up <= count) tree_[up] += tree_[i + 1];
        }
    }
    std::size_t size() const { return heights_.size(); }
    double height(std::size_t i) const { return heights_[i]; }
    bool isMeasured(std::size_t i) const { return measured_[i]; }
    bool anyMeasured() const { return anyMeasured_; }
    void set(std::size_t i, double height) {
        // Marked before the early return, since a row that matches its estimate exactly has been
        // measured too.
        measured_[i] = true;
        anyMeasured_ = true;
        const double delta = height - heights_[i];
        if (delta == 0) return;
        heights_[i] = height;
        // Adds the lowest set bit to reach each entry that covers the row: for row 4 these are 5,
        // 6, 8 and so on.
        for (std::size_t k = i + 1; k < tree_.size(); k += k & (~k + 1)) tree_[k] += delta;
    }
    // The sum of the heights of rows [0, i).
    double prefix(std::size_t i) const {
        double sum = 0;
        // Removes the lowest set bit each time, so the first 6 rows are entry 6, for rows 4 and 5,
        // plus entry 4, for rows 0 to 3.
        for (std::size_t k = i; k > 0; k -= k & (~k + 1)) sum += tree_[k];
        return sum;
    }
    // The number of leading rows whose heights sum to at most `value`.
    std::size_t rowsWithin(double value) const {
        // Walks down the tree from the largest power of two and relies on heights not being
        // negative. With five rows of 10 and a value of 25, the step of 4 covers 40 and is
        // refused, the step of 2 is taken and leaves 5, and the step of 1 is refused. The result 2
        // is also the index of the row at 25.
        std::size_t position = 0;
        std::size_t step = 1;
        while (step * 2 < tree_.size()) step *= 2;
        for (; step > 0; step /= 2) {
            if (position + step < tree_.size() && tree_[position + step] <= value) {
                position += step;
                value -= tree_[position];
            }
        }
        return position;
    }

private:
    std::vector<double> heights_;
    std::vector<bool> measured_;
    std::vector<double> tree_;
    bool anyMeasured_ = false;
};

// Heights include the spacing after each row.
struct LazyState final : detail::RuntimeState {
    HeightIndex index;
    // Negative until the first sync stores the node's spacing.
    double spacing = -1;
    // The widest row measured so far; it never shrinks and serves when no finite width is offered.
    double maxWidth = 0;
};

// Rows built so far, by index, including those scrolled out of sight. Building the element starts
// with an empty map, and the pointers don't own the rows.
struct Rows final : ElementExtra {
    std::unordered_map<std::size_t, Element*> built;
};

class LazyNode final : public Node {
public:
    LazyNode(LazyVStackOptions options, std::size_t count, std::function<Key(std::size_t)> id,
             std::function<View(std::size_t)> row)
        : alignment_(options.alignment), spacing_(options.spacing.value_or(defaultSpacing)), count_(count),
          id_(std::move(id)), row_(std::move(row)) {}

    Element* build(BuildContext& context, const BuildScope& scope) const override {
        Element& element = context.makeElement(*this, scope);
        element.extra = std::make_unique<Rows>();
        return &element;
    }

    Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const override {
        LazyState& state = synced(element, context);
        // Each height includes a spacing, but none follows the last row: three rows of 44 with a
        // spacing of 8 sum to 156 and make 148.
        const double height = count_ == 0 ? 0 : state.index.prefix(count_) - spacing_;
        const double width = proposal.width && std::isfinite(*proposal.width) ? *proposal.width : state.maxWidth;
        return {width, std::max(0.0, height)};
    }

    void arrange(Element& element, Size size, LayoutContext& context) const override {
        LazyState& state = synced(element, context);
        auto& rows = static_cast<Rows&>(*element.extra);
        element.children.clear();
        if (count_ == 0) return;
        // Outside a scroll view the whole size counts as visible.
        const Rect visible = context.visibleRect().value_or(Rect{{0, 0}, size});
        // The index can count all rows as lying above the visible rect, so the start is held at
        // the last row.
        std::size_t i = std::min(state.index.rowsWithin(std::max(0.0, visible.minY())), count_ - 1);
        double y = state.index.prefix(i);
        bool changed = false;
        const double factor = alignment_ == HorizontalAlignment::leading  ? 0
                              : alignment_ == HorizontalAlignment::center ? 0.5 : 1;
        for (; i < count_ && y < visible.maxY(); ++i) {
            Element* row = rowElement(element, rows, i, context);
            if (!row) continue;
            const Size rowSize = context.size(*row, {size.width, std::nullopt});
            const double slot = rowSize.height + spacing_;
            if (!state.index.isMeasured(i) || state.index.height(i) != slot) {
                if (!state.index.anyMeasured()) {
                    // The first row measured stands for every row not yet seen.
                    state.index.reset(count_, slot);
                } else {
                    // A row that matches its estimate needs no further pass, so the passes stop
                    // once the heights agree.
                    changed = changed || state.index.height(i) != slot;
                }
                state.index.set(i, slot);
            }
            state.maxWidth = std::max(state.maxWidth, rowSize.width);
            row->frame = {{(size.width - rowSize.width) * factor, y}, rowSize};
            element.children.push_back(row);
            y += slot;
        }
        if (changed) context.setNeedsAnotherPass();
    }

    // Finds the row by id without building it. For a row not yet measured the place is an
    // estimate, and of rows with equal ids the first one wins.
    std::optional<Rect> rectOfIdentity(Element& element, const Key& key, LayoutContext& context) const override {
        LazyState& state = synced(element, context);
        for (std::size_t i = 0; i < count_; ++i) {
            if (id_(i) == key) {
                return Rect{{0, state.index.prefix(i)}, {element.frame.width(), state.index.height(i) - spacing_}};
            }
        }
        return std::nullopt;
    }

    bool buildsLazily() const override { return true; }
    std::optional<std::size_t> rowCount() const override { return count_; }
    std::optional<std::size_t> rowIndex(const Element& element, const Element& child) const override {
        // Relies on the extra data that build attached; a row that hasn't been built can't be
        // found.
        for (const auto& [i, row] : static_cast<const Rows&>(*element.extra).built) {
            if (row == &child) return i;
        }
        return std::nullopt;
    }
    std::string_view kindName() const override { return "lazyVStack"; }

private:
    LazyState& synced(Element& element, LayoutContext& context) const {
        LazyState& state = context.core().runtime<LazyState>(element.id);
        if (state.index.size() != count_ || state.spacing != spacing_) {
            // The old height includes the old spacing, which is swapped for the new one: 58 with a
            // spacing of 8 becomes 62 with 12. If the rows change but their count doesn't, the old
            // heights stay until arranging corrects them.
            const double estimate = state.index.anyMeasured() && state.index.size() > 0
                                        ? state.index.height(0) - std::max(0.0, state.spacing) + spacing_
                                        : unmeasuredHeight + spacing_;
            state.index.reset(count_, estimate);
            state.spacing = spacing_;
        }
        return state;
    }

    Element* rowElement(Element& element, Rows& rows, std::size_t i, LayoutContext& context) const {
        if (auto found = rows.built.find(i); found != rows.built.end()) return found->second;
        // The step comes from the row's id and not its index, so it stays the same when the row
        // moves. A null result is remembered as well.
        Element* row = context.buildChild(element, row_(i), Key::mix(rowSalt, id_(i).hash()));
        rows.built.emplace(i, row);
        return row;
    }

    HorizontalAlignment alignment_;
    double spacing_;
    std::size_t count_;
    std::function<Key(std::size_t)> id_;
    std::function<View(std::size_t)> row_;
};

}  // namespace

// Both functions are kept and called later, during layout, so what they capture must live as long
// as the view.
View LazyVStack(LazyVStackOptions options, std::size_t count, std::function<Key(std::size_t)> id,
                std::function<View(std::size_t)> row) {
    return View(std::make_shared<LazyNode>(options, count, std::move(id), std::move(row)));
}

}  // namespace tovira::kit
