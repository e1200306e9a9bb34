/*
 * Lays out and draws styled runs of text and symbols, including a timer whose text follows the
 * wall clock. A `Text` value holds runs and gives its node a copy; modifiers make new values.
 * Measuring, arranging and baseline queries share one `layout` function, which keeps its results
 * on the element. Arranging stores the final layout, and drawing reads that, so nothing is drawn
 * before an element has been arranged.
 */
#include "ui/kit/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/kit/draw_context.h"
#include "ui/kit/layout_context.h"
#include "ui/kit/node.h"
#include "ui/kit/text_selection.h"
#include "ui/kit/view_tree_core.h"

namespace tovira::kit {

namespace {

struct TextExtra final : ElementExtra {
    // As placed.
    std::shared_ptr<const TextLayout> layout;
    // Filled by `arrange` for timers only; other texts draw from the node's own runs.
    std::vector<TextRun> runs;
    // The element's style, and the layouts asked for by width and lines;
    // a timer's are good for one layout pass only, as its text moves on.
    TextStyle style;
    // Computed once with the style and passed with the runs' key on each layout request. A change
    // to `style` alone would leave this key out of date.
    std::uint64_t styleKey = 0;
    std::uint64_t generation = 0;
    struct Entry {
        std::optional<double> width;
        std::optional<int> lines;
        std::shared_ptr<const TextLayout> layout;
    };
    std::vector<Entry> entries;
};

class TextNode final : public Node {
public:
    TextNode(std::vector<TextRun> runs, std::optional<Date> timer)
        : runs_(std::move(runs)), runsKey_(fingerprint(runs_)), timer_(timer) {}

    Size sizeThatFits(Element& element, ProposedSize proposal, LayoutContext& context) const override {
        return layout(element, proposal.width, proposal.height, context)->size;
    }

    void arrange(Element& element, Size size, LayoutContext& context) const override {
        TextExtra& extra = extraOf(element, context);
        extra.layout = layout(element, size.width, size.height, context);
        if (timer_) {
            // Laid out again at the next whole second of the time shown.
            extra.runs = runsAt(context.core().wallNow());
            // The next tick falls where the shown second changes: at 12.3 seconds elapsed it is
            // due 0.7 seconds later. A start date in the future counts as zero elapsed, so the
            // tick comes a full second later.
            const double elapsed = std::max(0.0, context.core().wallNow().timeIntervalSince(*timer_));
            context.core().scheduleTick(context.core().now() + (1 - std::fmod(elapsed, 1.0)));
        }
    }

    // Answers for the first baseline only, and only when there is a line to take it from; other
    // guides return nothing.
    std::optional<double> explicitGuide(Element& element, VerticalAlignment guide, Size size,
                                        LayoutContext& context) const override {
        if (guide != VerticalAlignment::firstTextBaseline) return std::nullopt;
        auto laid = layout(element, size.width, size.height, context);
        if (laid->lines.empty()) return std::nullopt;
        return laid->firstBaseline;
    }

    void draw(const Element& element, DrawContext& context) const override {
        const auto* extra = dynamic_cast<const TextExtra*>(element.extra.get());
        if (!extra || !extra->layout) return;
        const Rect box = context.bounds(element);
        const EnvironmentValues& env = *element.environment;
        const ResolvedPaint foreground = context.foreground(element, box);
        // Text is drawn in one colour per piece, so a gradient foreground is reduced to its first
        // stop.
        const Rgba defaultColor = foreground.kind == ResolvedPaint::Kind::linearGradient && !foreground.stops.empty()
                                      ? foreground.stops.front().color
                                      : foreground.color;
        const auto& runs = timer_ ? extra->runs : runs_;
        // A selection: the highlight behind it, and its text once more in
        // the selected colour, clipped to the highlight.
        Path selected;
        if (env.textSelectable) {
            if (auto range = context.core().selectedRange(element)) {
                SelectableText text(extra->layout, env.text, box.width(), context.core().measurer);
                // The rectangles are relative to the text, so they are moved to where the element
                // is drawn.
                for (const Rect& rect : text.rects(*range)) selected.addRect(rect.offsetBy(box.minX(), box.minY()));
            }
        }
        if (!selected.isEmpty()) {
            context.add(draw::Fill{selected, ResolvedPaint{.color = context.resolve(Color::selectedTextBackground(), element)}});
        }
        // The order matters: highlight, then the whole text, then the selected colour on top
        // within the clip. A glyph that is only partly selected thus shows both colours.
        drawLines(element, context, box, runs, defaultColor, std::nullopt);
        if (!selected.isEmpty()) {
            context.add(draw::ClipBegin{selected});
            drawLines(element, context, box, runs, defaultColor, context.resolve(Color::selectedText(), element));
            context.add(draw::ClipEnd{});
        }
    }

    bool hitsContent(const Element&, Point) const override { return true; }

    std::shared_ptr<const TextLayout> placedText(const Element& element) const override {
        const auto* extra = dynamic_cast<const TextExtra*>(element.extra.get());
        return extra ? extra->layout : nullptr;
    }

    std::string plainText(const Element& element) const override {
        const auto* extra = dynamic_cast<const TextExtra*>(element.extra.get());
        std::string text;
        // A timer that has an extra reads the text stored by the last `arrange`, matching what is
        // on screen, not the current time.
        for (const TextRun& run : timer_ && extra ? extra->runs : runs_) text += run.text;
        return text;
    }

    std::string_view kindName() const override { return "text"; }

private:
    // The lines' pieces, in their runs' colours or all in `over`.
    void drawLines(const Element& element, DrawContext& context, const Rect& box, const std::vector<TextRun>& runs,
                   Rgba defaultColor, std::optional<Rgba> over) const {
        const auto* extra = static_cast<const TextExtra*>(element.extra.get());
        const EnvironmentValues& env = *element.environment;
        for (const TextLine& line : extra->layout->lines) {
            const double x = lineOffset(line, env.text.alignment, box.width());
            for (const TextPiece& piece : line.pieces) {
                // The piece brings the text and font, while its run brings colour, symbol and
                // strikethrough. The index is held to the last run.
                const TextRun& run = runs[std::min(piece.run, runs.size() - 1)];
                // The selection colour wins over the run's own, which wins over the default.
                const Rgba color = over ? *over : run.color ? context.resolve(*run.color, element) : defaultColor;
                if (piece.isSymbol) {
                    const double height = piece.width;
                    context.add(draw::Image{*run.symbol,
                                            {{box.minX() + x + piece.x, box.minY() + line.top + (line.height - height) / 2},
                                             {piece.width, height}},
                                            color,
                                            std::nullopt,
                                            false,
                                            piece.font});
                    continue;
                }
                std::optional<Rgba> strike;
                if (run.strikethrough) {
                    // Within a selection the strike takes the selected colour too; otherwise its
                    // own colour, or failing that the text's.
                    strike = over ? *over : run.strikethroughColor ? context.resolve(*run.strikethroughColor, element) : color;
                }
                context.add(draw::Text{piece.text, piece.font, color,
                                       {box.minX() + x + piece.x, box.minY() + line.baseline}, piece.width,
                                       env.text.tracking, env.text.monospacedDigits, strike, env.textSelectable});
            }
        }
    }

    // Fills in a copy, because the empty run in `runs_` marks the timer's place and must still be
    // empty at the next call.
    std::vector<TextRun> runsAt(Date now) const {
        if (!timer_) return runs_;
        std::vector<TextRun> runs = runs_;
        if (runs.empty()) runs.emplace_back();
        // The timer's own run is the empty one; texts joined before it keep theirs.
        auto place = std::find_if(runs.begin(), runs.end(), [](const TextRun& run) { return run.text.empty(); });
        (place == runs.end() ? runs.front() : *place).text = timerText(now.timeIntervalSince(*timer_));
        return runs;
    }

    // Creates the element's extra on first use, taking the style from the environment at that
    // moment. For timers it also drops the kept layouts once the layout generation has moved on.
    TextExtra& extraOf(Element& element, LayoutContext& context) const {
        if (!element.extra) {
            auto extra = std::make_unique<TextExtra>();
            extra->style = element.environment->text;
            extra->styleKey = fingerprint(extra->style);
            element.extra = std::move(extra);
        }
        auto& extra = static_cast<TextExtra&>(*element.extra);
        if (timer_ && extra.generation != context.core().layoutGeneration()) {
            extra.generation = context.core().layoutGeneration();
            extra.entries.clear();
        }
        return extra;
    }

    // Turns the height into a line limit and reuses a kept layout when width and limit both match
    // exactly. Different heights that allow the same number of lines therefore share one entry.
    std::shared_ptr<const TextLayout> layout(Element& element, std::optional<double> width,
                                             std::optional<double> height, LayoutContext& context) const {
        TextExtra& extra = extraOf(element, context);
        std::optional<int> maxLines;
        if (height && std::isfinite(*height)) {
            const double line = context.measurer().metrics(extra.style.font).lineHeight();
            const double step = line + extra.style.lineSpacing;
            // The last line has no spacing after it, so one spacing is added before dividing. With
            // lines of 16 and spacing 4, a height of 50 gives 54 / 20, so 2 lines. The small
            // addition keeps an exact fit, such as 56 for 3 lines, from rounding down, and at
            // least one line is always allowed.
            maxLines = std::max(1, static_cast<int>(std::floor((*height + extra.style.lineSpacing) / step + 1e-6)));
        }
        for (const auto& entry : extra.entries) {
            if (entry.width == width && entry.lines == maxLines) return entry.layout;
        }
        std::shared_ptr<const TextLayout> laid;
        if (timer_) {
            const auto runs = runsAt(context.core().wallNow());
            // The key comes from the filled-in runs, since `runsKey_` covers the empty placeholder
            // and stays the same as time passes.
            laid = context.text(fingerprint(runs), extra.styleKey, runs, extra.style, width, maxLines);
        } else {
            laid = context.text(runsKey_, extra.styleKey, runs_, extra.style, width, maxLines);
        }
        // Bounds the list by dropping everything at 16 entries. Layouts handed out earlier stay
        // valid because they are shared.
        if (extra.entries.size() >= 16) extra.entries.clear();
        extra.entries.push_back({width, maxLines, laid});
        return laid;
    }

    std::vector<TextRun> runs_;
    // Must stay declared after `runs_`: members are initialised in declaration order, and the
    // constructor computes this from `runs_`.
    std::uint64_t runsKey_;
    std::optional<Date> timer_;
};

}  // namespace

std::string timerText(double seconds) {
    // Negative, infinite and NaN values show as 0:00, and fractions are cut off. So 59.9 gives
    // 0:59, 3599 gives 59:59 and 3661 gives 1:01:01.
    const long long total = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
    char buffer[32];
    if (total < 3600) {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", total / 60, total % 60);
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
    }
    return buffer;
}

Text::Text(std::string text) : Text(std::vector<TextRun>{TextRun{std::move(text)}}, std::nullopt) {}

// The node is made with a copy of the runs because the base is initialised before the member that
// takes them over.
Text::Text(std::vector<TextRun> runs, std::optional<Date> timer)
    : View(std::make_shared<TextNode>(runs, timer)), runs_(std::move(runs)), timer_(timer) {}

Text Text::symbol(std::string name) {
    TextRun run;
    run.symbol = std::move(name);
    return Text(std::vector<TextRun>{std::move(run)}, std::nullopt);
}

// The single empty run is the placeholder that `runsAt` fills with the time.
Text Text::timer(Date since) { return Text(std::vector<TextRun>{TextRun{}}, since); }

// Changes each run of a copy and builds a new text with its own node, leaving this one as it was.
// A modifier on a joined text therefore overrides what its parts had set, while one applied before
// joining stays with its part.
Text Text::withRuns(const std::function<void(TextRun&)>& change) const {
    std::vector<TextRun> runs = runs_;
    for (TextRun& run : runs) change(run);
    return Text(std::move(runs), timer_);
}

Text Text::weight(Font::Weight weight) const {
    return withRuns([weight](TextRun& run) { run.weight = weight; });
}

Text Text::colored(Color color) const {
    return withRuns([color](TextRun& run) { run.color = color; });
}

Text Text::strikethrough(bool active, std::optional<Color> color) const {
    return withRuns([active, color](TextRun& run) {
        run.strikethrough = active;
        run.strikethroughColor = color;
    });
}

// The result has one start date, the left side's when both have one.
Text Text::operator+(const Text& other) const {
    std::vector<TextRun> runs = runs_;
    runs.insert(runs.end(), other.runs_.begin(), other.runs_.end());
    return Text(std::move(runs), timer_ ? timer_ : other.timer_);
}

}  // namespace tovira::kit
