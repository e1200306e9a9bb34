/*
 * Sets styled runs of text and symbols into positioned lines, wrapped and truncated to a width and
 * a line limit. prepareText does the work that does not depend on the width and cuts the runs into
 * measured tokens. layoutText then breaks those tokens into lines, shortens the text if there are
 * too many, and merges the tokens into pieces. Through all these steps tokens carry byte offsets
 * into one shown text, so a piece can be traced back to it even where an ellipsis or a blank
 * stands in. Characters and widths found while splitting words stay in the prepared text for later
 * layouts.
 */
#include "ui/kit/text_layout.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "ui/kit/key.h"

namespace tovira::kit {

// The pieces a text is set from; kept in a prepared text, so not private
// to this file's unnamed namespace.
namespace setting {

// Only a word can be split; the other kinds stay whole. `start` and `length` count bytes of the
// shown text and not of `text`: an ellipsis has three bytes of `text` but may stand for hundreds.
struct Token {
    enum class Kind { word, space, newline, symbol };
    Kind kind;
    std::size_t run;
    std::string text;
    Font font;
    double width = 0;
    // The prepared word this is (a part of), and where in it it starts.
    std::size_t word = npos;
    std::size_t offset = 0;
    // The stretch of the shown text the token stands for; `text` is that
    // stretch while `isShown` (a line break's is the break itself, a
    // symbol's is empty).
    std::size_t start = 0;
    std::size_t length = 0;
    bool isShown = true;

    std::size_t end() const { return start + length; }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

// What is known of a prepared word once it has had to be split: where its
// characters end, and the widths of its heads and tails at those ends.
struct WordCharacters {
    // Byte offsets in rising order, one per character; for "aéb" with a two-byte é they are 1, 3
    // and 4.
    std::vector<std::size_t> ends;
    std::vector<double> headWidths;  // NaN until measured
    // Entry k is the width of what follows ends[k], as headWidths[k] is the width of what comes
    // before it; also NaN until measured.
    std::vector<double> tailWidths;
};

}  // namespace setting

namespace {

using setting::Token;
using setting::WordCharacters;

// Slack for rounding in summed widths, as 0.1 + 0.2 comes out just above 0.3. Without it a text
// laid out again at exactly its own measured width could wrap.
constexpr double epsilon = 1e-9;
constexpr std::string_view ellipsis = "\u2026";

bool isAscii(std::string_view text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::vector<std::string> graphemes(std::string_view text) {
    // In ASCII text each byte is taken as one character, which spares the search for character
    // boundaries.
    if (isAscii(text)) {
        std::vector<std::string> out;
        out.reserve(text.size());
        for (char c : text) out.emplace_back(1, c);
        return out;
    }
    return ::tovira::Text::characters(text);
}

std::size_t graphemeCount(std::string_view text) {
    return isAscii(text) ? text.size() : ::tovira::Text::characterCount(text);
}

class Setter {
public:
    Setter(const std::vector<TextRun>& runs, const TextStyle& style, const TextMeasurer& measurer)
        : runs_(runs), style_(style), measurer_(measurer) {}

    // The run's own font wins over the style's, and the run's weight is then applied to whichever
    // was chosen.
    Font fontOf(std::size_t run) const {
        Font font = runs_[run].font.value_or(style_.font);
        if (runs_[run].weight) font = font.weight(*runs_[run].weight);
        return font;
    }

    double measure(std::string_view text, const Font& font) const {
        if (text.empty()) return 0;
        const double width = measurer_.width(text, font, style_.monospacedDigits);
        // Tracking is added after each character, the last one included: three characters 30 wide
        // with tracking 2 give 36. Counting bytes instead would space accented letters too widely.
        return style_.tracking == 0 ? width : width + style_.tracking * static_cast<double>(graphemeCount(text));
    }

    // The words' characters, kept with the prepared text so that a word
    // split at one width is not split anew, character by character, at
    // the next; none for a text laid out once.
    void keepCharacters(const std::vector<Token>* words, std::vector<std::unique_ptr<WordCharacters>>* characters) {
        // Both must outlive the setter and have the same length, since a word's index in `words`
        // also picks its slot in `characters`.
        words_ = words;
        characters_ = characters;
    }

    // The tokens, and the text they show (`shown`).
    std::vector<Token> tokenize(std::string& shown) const {
        std::vector<Token> tokens;
        for (std::size_t r = 0; r < runs_.size(); ++r) {
            const TextRun& run = runs_[r];
            const Font font = fontOf(r);
            if (run.symbol) {
                const Size size = measurer_.symbolSize(*run.symbol, font, style_.imageScale);
                tokens.push_back({Token::Kind::symbol, r, {}, font, size.width});
                // A symbol adds nothing to the shown text, so it starts where the text before it
                // ends and its length stays zero.
                tokens.back().start = shown.size();
                continue;
            }
            // Uppercasing comes before any offset is taken, because it can change the byte length.
            // The offsets therefore refer to the text as shown and not to run.text.
            const std::string text = style_.uppercased ? ::tovira::Text::uppercased(run.text) : run.text;
            const std::size_t base = shown.size();
            shown += text;
            std::size_t i = 0;
            while (i < text.size()) {
                const char c = text[i];
                if (c == '\n' || c == '\r') {
                    Token brk{Token::Kind::newline, r, {}, font, 0};
                    brk.start = base + i;
                    // A carriage return with a line feed is one break of length 2; taken singly
                    // they would put an empty line between the two.
                    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
                    ++i;
                    brk.length = base + i - brk.start;
                    tokens.push_back(std::move(brk));
                    continue;
                }
                // Only space and tab separate words, so a no-break space stays inside its word.
                const bool space = c == ' ' || c == '\t';
                std::size_t j = i;
                while (j < text.size() && text[j] != '\n' && text[j] != '\r' &&
                       ((text[j] == ' ' || text[j] == '\t') == space)) {
                    ++j;
                }
                Token token{space ? Token::Kind::space : Token::Kind::word, r, text.substr(i, j - i), font, 0};
                token.width = measure(token.text, font);
                token.start = base + i;
                token.length = j - i;
                // This is the index the token is about to get, so it has to be read before the
                // push.
                if (!space) token.word = tokens.size();
                tokens.push_back(std::move(token));
                i = j;
            }
        }
        return tokens;
    }

    // The longest run of whole characters from the front of `word` no wider
    // than `room`; at least one character when `atLeastOne`.
    std::pair<Token, Token> split(const Token& word, double room, bool atLeastOne) const {
        // A prepared word, or the rest of one, goes through the kept characters. A head that was
        // cut off earlier has npos as its word and is taken apart here.
        if (WordCharacters* known = charactersOf(word)) return split(word, room, atLeastOne, *known);
        const auto characters = graphemes(word.text);
        std::string head;
        std::size_t taken = 0;
        double width = 0;
        for (; taken < characters.size(); ++taken) {
            // The head is measured as a whole with each added character, since kerning can make it
            // differ from the sum of single widths.
            const double next = measure(head + characters[taken], word.font);
            if (next > room + epsilon && !(atLeastOne && taken == 0)) break;
            head += characters[taken];
            width = next;
        }
        std::string tail;
        for (std::size_t k = taken; k < characters.size(); ++k) tail += characters[k];
        Token first = word;
        first.text = std::move(head);
        first.width = width;
        first.word = Token::npos;
        first.length = first.text.size();
        Token rest = word;
        rest.text = std::move(tail);
        rest.width = measure(rest.text, word.font);
        rest.word = Token::npos;
        // first.length has to be set by now, as end() is computed from it.
        rest.start = first.end();
        rest.length = rest.text.size();
        return {std::move(first), std::move(rest)};
    }

private:
    WordCharacters* charactersOf(const Token& word) const {
        if (!words_ || word.word == Token::npos || word.word >= words_->size()) return nullptr;
        // The slot is filled at the word's first split and shared by later layouts of the same
        // prepared text.
        auto& slot = (*characters_)[word.word];
        if (!slot) {
            const std::string& whole = (*words_)[word.word].text;
            slot = std::make_unique<WordCharacters>();
            slot->ends = characterEnds(whole);
            // Zero would not do as the mark for a width not yet measured, since it can be a real
            // width.
            slot->headWidths.assign(slot->ends.size(), std::nan(""));
            slot->tailWidths.assign(slot->ends.size(), std::nan(""));
        }
        return slot.get();
    }

    // As above, for a part of a prepared word from `word.offset` to its end,
    // with the widths of the word's heads and tails measured once.
    std::pair<Token, Token> split(const Token& word, double room, bool atLeastOne, WordCharacters& known) const {
        const std::string& whole = (*words_)[word.word].text;
        const auto& ends = known.ends;
        // Finds the first character that ends past the offset. With ends 1, 2, 3, 4 and offset 2
        // this is index 2, the character ending at 3.
        std::size_t k = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), word.offset) - ends.begin());
        const std::size_t first = k;
        std::size_t end = word.offset;
        double width = 0;
        for (; k < ends.size(); ++k) {
            double next;
            // headWidths hold only for a split from the word's start. Further in, the width
            // depends on the offset too and is measured each time.
            if (word.offset == 0) {
                if (std::isnan(known.headWidths[k])) known.headWidths[k] = measure(std::string_view(whole).substr(0, ends[k]), word.font);
                next = known.headWidths[k];
            } else {
                next = measure(std::string_view(whole).substr(word.offset, ends[k] - word.offset), word.font);
            }
            // With atLeastOne the first character is taken even if it is too wide, so a caller
            // looping over the rest gets ahead. With characters 10 wide, "hello" and room 25 stop
            // at k = 2: the head is "he", 20 wide, and the rest is "llo" at offset 2.
            if (next > room + epsilon && !(atLeastOne && k == first)) break;
            end = ends[k];
            width = next;
        }
        Token head = word;
        head.text = whole.substr(word.offset, end - word.offset);
        head.width = width;
        head.word = Token::npos;
        head.length = head.text.size();
        Token rest = word;
        rest.text = whole.substr(end);
        // The rest keeps its `word` index and only moves the offset on, so the next split carries
        // on in the same `ends`.
        rest.offset = end;
        rest.start = head.end();
        rest.length = rest.text.size();
        if (rest.text.empty()) {
            rest.width = 0;
        } else {
            // The tail after the character ending at `end`.
            const std::size_t at = k == 0 ? 0 : k - 1;
            // Nothing was taken, so the rest is still the whole part with its known width, and
            // `at` does not describe it.
            if (end == word.offset) {
                rest.width = word.width;
            } else {
                // The tail's text depends only on where the head ends, so this width serves a
                // split at any room and from any earlier offset.
                if (std::isnan(known.tailWidths[at])) known.tailWidths[at] = measure(rest.text, word.font);
                rest.width = known.tailWidths[at];
            }
        }
        return {std::move(head), std::move(rest)};
    }

    const std::vector<TextRun>& runs_;
    const TextStyle& style_;
    const TextMeasurer& measurer_;
    const std::vector<Token>* words_ = nullptr;
    std::vector<std::unique_ptr<WordCharacters>>* characters_ = nullptr;
};

using Line = std::vector<Token>;

// Spaces count only once something follows them. A word of 30, a space of 5, a word of 20 and a
// space of 5 give 55; leading spaces do count.
double contentWidth(const Line& line) {
    double width = 0;
    double trailing = 0;
    for (const Token& t : line) {
        if (t.kind == Token::Kind::space) {
            trailing += t.width;
        } else {
            width += trailing + t.width;
            trailing = 0;
        }
    }
    return width;
}

bool hasContent(const Line& line) {
    return std::any_of(line.begin(), line.end(), [](const Token& t) { return t.kind != Token::Kind::space; });
}

void trimTrailingSpaces(Line& line) {
    while (!line.empty() && line.back().kind == Token::Kind::space) line.pop_back();
}

// Where the shown text of `line` ends; `empty` for a line without tokens.
std::size_t endOf(const Line& line, std::size_t empty) { return line.empty() ? empty : line.back().end(); }

// The lines, and for each whether a line break in the text ends it and where
// in the shown text it starts.
std::vector<Line> breakLines(const std::vector<Token>& tokens, std::optional<double> maxWidth, const Setter& setter,
                             std::vector<bool>& hardBreaks, std::vector<std::size_t>& starts) {
    // Lines are filled greedily, token by token. `lines`, `starts` and `hardBreaks` grow together
    // by one entry in finish, and layoutText relies on their sharing an index.
    std::vector<Line> lines;
    Line current;
    double width = 0;
    // Tells an empty text, which gets no lines, from one that ends in a line break: "a" and a
    // break give two lines, the second one empty.
    bool sawAnything = false;
    // Where a line that holds nothing starts: after the last line break.
    std::size_t afterBreak = 0;
    auto finish = [&](bool hard = false) {
        // The start has to be read before the next line moves `current` away.
        starts.push_back(current.empty() ? afterBreak : current.front().start);
        lines.push_back(std::move(current));
        hardBreaks.push_back(hard);
        current.clear();
        width = 0;
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        Token token = tokens[i];
        sawAnything = true;
        if (token.kind == Token::Kind::newline) {
            finish(true);
            afterBreak = token.end();
            continue;
        }
        // Spaces are kept even past the width, because they do not count at the end of a line and
        // are trimmed when the next word wraps. Without a width nothing wraps, and only line
        // breaks end a line.
        if (token.kind == Token::Kind::space || !maxWidth) {
            width += token.width;
            current.push_back(std::move(token));
            continue;
        }
        // A line that holds only spaces is not ended here, as that would leave a blank line; the
        // word is placed or split after the spaces instead.
        if (hasContent(current) && width + token.width > *maxWidth + epsilon) {
            trimTrailingSpaces(current);
            finish();
        }
        // A word too wide for a line is cut into heads that fill one line each: with characters 10
        // wide and a width of 25, "hello" becomes "he", "ll" and "o". A symbol is not cut and may
        // stick out.
        while (token.kind == Token::Kind::word && width + token.width > *maxWidth + epsilon) {
            auto [head, rest] = setter.split(token, *maxWidth - width, !hasContent(current));
            if (head.text.empty()) {
                trimTrailingSpaces(current);
                finish();
                continue;
            }
            current.push_back(std::move(head));
            finish();
            token = std::move(rest);
            if (token.text.empty()) break;
        }
        if (token.kind == Token::Kind::word && token.text.empty()) continue;
        width += token.width;
        current.push_back(std::move(token));
    }
    if (sawAnything) finish(true);
    return lines;
}

// `line`, which starts at `start` of the shown text of `total` bytes, cut at
// the end to fit `maxWidth` with an ellipsis after it, which stands for the
// rest of the text.
Line truncateTail(Line line, std::optional<double> maxWidth, const Setter& setter, std::size_t start,
                  std::size_t total) {
    trimTrailingSpaces(line);
    // Run and font are taken before the loop below moves the tokens out; they serve the mark if
    // nothing is kept.
    const std::size_t lastRun = line.empty() ? 0 : line.back().run;
    const Font font = line.empty() ? setter.fontOf(0) : line.back().font;
    Token mark{Token::Kind::word, lastRun, std::string(ellipsis), font, setter.measure(ellipsis, font)};
    mark.isShown = false;
    // Without a width there is nothing to cut. The mark is added because the lines after this one
    // are dropped.
    if (!maxWidth) {
        mark.start = endOf(line, start);
        mark.length = total - mark.start;
        line.push_back(std::move(mark));
        return line;
    }
    // This is negative when the ellipsis alone is too wide; then no text is kept and the line is
    // just the ellipsis.
    const double room = *maxWidth - mark.width;
    Line kept;
    double width = 0;
    for (Token& token : line) {
        if (width + token.width <= room + epsilon) {
            width += token.width;
            kept.push_back(std::move(token));
            continue;
        }
        if (token.kind == Token::Kind::word) {
            // No character is forced in here, since the ellipsis already keeps the line from being
            // empty.
            auto [head, rest] = setter.split(token, room - width, false);
            if (!head.text.empty()) kept.push_back(std::move(head));
        }
        break;
    }
    trimTrailingSpaces(kept);
    mark.run = kept.empty() ? lastRun : kept.back().run;
    mark.font = kept.empty() ? font : kept.back().font;
    // The mark takes over all text after what was kept. For "abcdef" with characters and ellipsis
    // 10 wide and a width of 45, "abc" is kept and the mark covers bytes 3 to 6.
    mark.start = endOf(kept, start);
    mark.length = total - mark.start;
    kept.push_back(std::move(mark));
    return kept;
}

// The whole text of `total` bytes on one line in the first run's look, cut
// at its start or in its middle.
Line truncateInside(const std::vector<Token>& tokens, double maxWidth, bool middle, const Setter& setter,
                    std::size_t total) {
    std::string joined;
    // Where each token's text stands in `joined`, a line break as one blank.
    struct Place {
        std::size_t at;
        const Token* token;
    };
    std::vector<Place> places;
    for (const Token& t : tokens) {
        places.push_back({joined.size(), &t});
        joined += t.kind == Token::Kind::newline ? std::string(" ") : t.text;
    }
    const std::size_t run = tokens.empty() ? 0 : tokens.front().run;
    const Font font = setter.fontOf(run);
    const auto characters = graphemes(joined);
    auto width = [&](const std::string& s) { return setter.measure(s, font); };
    std::string head;
    std::string tail;
    std::size_t front = 0;
    std::size_t back = characters.size();
    // Middle truncation takes characters from the front and the back by turns, starting at the
    // front; truncation at the start takes them from the back only.
    bool takeFront = middle;
    while (front < back) {
        std::string nextHead = head;
        std::string nextTail = tail;
        if (takeFront) nextHead += characters[front]; else nextTail = characters[back - 1] + tail;
        // Each candidate is measured with the ellipsis in place. With characters and ellipsis 10
        // wide and a width of 45, "abcdef" cut in the middle takes a, f and b, then stops at e:
        // "ab…f", 40 wide.
        if (width(nextHead + std::string(ellipsis) + nextTail) > maxWidth + epsilon) {
            // A front character that does not fit passes the turn to the back, where a narrower
            // one may still fit. A back character that does not fit ends the loop.
            if (!middle || !takeFront) break;
            takeFront = false;
            continue;
        }
        if (takeFront) ++front; else --back;
        head = std::move(nextHead);
        tail = std::move(nextTail);
        if (middle) takeFront = !takeFront;
    }
    // Where `joined`'s byte `at` stands in the shown text, or where it ends
    // when `after` (a line break's blank stands for the whole break).
    auto shownOffset = [&](std::size_t at, bool after) {
        auto place = std::upper_bound(places.begin(), places.end(), at,
                                      [](std::size_t at, const Place& p) { return at < p.at; });
        while (place != places.begin() && (place - 1)->token->kind == Token::Kind::symbol) --place;
        const Token& token = *(place - 1)->token;
        // A break of two bytes is a single blank in `joined`, so it maps to one of the break's two
        // ends. In "ab", a two-byte break and "cd", the blank at 2 gives 2, or 4 with `after`, and
        // the c at 3 gives 4.
        if (token.kind == Token::Kind::newline) return after ? token.end() : token.start;
        return token.start + (at - (place - 1)->at) + (after ? 1 : 0);
    };
    auto crossesBreak = [&](std::size_t from, std::size_t to) {
        return std::any_of(places.begin(), places.end(), [&](const Place& p) {
            return p.token->kind == Token::Kind::newline && p.at >= from && p.at < to;
        });
    };
    // Asks for the point after the head's last byte, because the byte at head.size() may belong to
    // the next token or lie past the end.
    const std::size_t headEnd = head.empty() ? 0 : shownOffset(head.size() - 1, true);
    const std::size_t tailAt = joined.size() - tail.size();
    const std::size_t tailStart = tail.empty() ? total : shownOffset(tailAt, false);
    const std::string marked = head + std::string(ellipsis);
    // The three share one look and are set as one piece; their widths add
    // up to the whole's.
    Line line;
    if (!head.empty()) {
        line.push_back({Token::Kind::word, run, head, font, width(head)});
        line.back().length = headEnd;
        line.back().isShown = !crossesBreak(0, head.size());
    }
    line.push_back({Token::Kind::word, run, std::string(ellipsis), font, width(marked) - width(head)});
    // The ellipsis stands for the gap between head and tail; in "ab…f" made from "abcdef" that is
    // bytes 2 to 5.
    line.back().start = headEnd;
    line.back().length = tailStart - headEnd;
    line.back().isShown = false;
    if (!tail.empty()) {
        line.push_back({Token::Kind::word, run, tail, font, width(marked + tail) - width(marked)});
        line.back().start = tailStart;
        line.back().length = total - tailStart;
        line.back().isShown = !crossesBreak(tailAt, joined.size());
    }
    return line;
}

}  // namespace

// A line of 60 in a width of 100 starts at 20 when centred and at 40 when trailing. A line wider
// than `width` gets a negative offset in both cases.
double lineOffset(const TextLine& line, TextAlignment alignment, double width) {
    switch (alignment) {
    case TextAlignment::leading: return 0;
    case TextAlignment::center: return (width - line.width) / 2;
    case TextAlignment::trailing: return width - line.width;
    }
    return 0;
}

// Each end is the running sum of the characters' byte lengths, so the list is sorted, which the
// binary search in split needs. An empty text gives an empty list.
std::vector<std::size_t> characterEnds(std::string_view text) {
    std::vector<std::size_t> ends;
    if (isAscii(text)) {
        ends.reserve(text.size());
        for (std::size_t i = 1; i <= text.size(); ++i) ends.push_back(i);
        return ends;
    }
    std::size_t end = 0;
    for (const std::string& character : ::tovira::Text::characters(text)) ends.push_back(end += character.size());
    return ends;
}

// Takes in each run's text, symbol, font size and weight, and weight override. Whatever else a run
// holds does not change the result, so equal fingerprints do not mean that the runs look the same.
std::uint64_t fingerprint(const std::vector<TextRun>& runs) {
    std::uint64_t h = 0x243f6a8885a308d3ULL;
    for (const TextRun& run : runs) {
        h = Key::mix(h, Key(run.text).hash());
        h = Key::mix(h, run.symbol ? Key(*run.symbol).hash() : 1);
        h = Key::mix(h, run.font ? Key::of(run.font->size(), static_cast<int>(run.font->weight())).hash() : 2);
        // The shift by ten keeps small weight values apart from the 3 that stands for no weight.
        h = Key::mix(h, run.weight ? static_cast<std::uint64_t>(*run.weight) + 10 : 3);
    }
    return h;
}

// Covers the style fields that the setter and layoutText read, with the font reduced to size and
// weight. A field that comes to affect layout has to be added, or styles that set text differently
// would share a fingerprint.
std::uint64_t fingerprint(const TextStyle& style) {
    return Key::of(style.font.size(), static_cast<int>(style.font.weight()), style.tracking, style.lineSpacing,
                   style.monospacedDigits, style.lineLimit, static_cast<int>(style.truncation), style.uppercased,
                   static_cast<int>(style.imageScale))
        .hash();
}

// Holds its own copies of the runs and the style but only a pointer to the measurer, which must
// therefore outlive it. The tokens fit just this combination, so a change to any of the three
// needs a new preparation.
struct PreparedText {
    std::vector<TextRun> runs;
    TextStyle style;
    const TextMeasurer* measurer;
    std::vector<setting::Token> tokens;
    std::shared_ptr<const std::string> text;
    // Filled in as words are split; laying out is on one thread.
    mutable std::vector<std::unique_ptr<setting::WordCharacters>> characters;
};

std::shared_ptr<const PreparedText> prepareText(const std::vector<TextRun>& runs, const TextStyle& style,
                                                const TextMeasurer& measurer) {
    auto prepared = std::make_shared<PreparedText>(PreparedText{runs, style, &measurer, {}, {}, {}});
    std::string shown;
    prepared->tokens = Setter(prepared->runs, prepared->style, measurer).tokenize(shown);
    prepared->text = std::make_shared<const std::string>(std::move(shown));
    // One slot per token, spaces included, lets Token::word index the list directly; a slot stays
    // null until its word is split.
    prepared->characters.resize(prepared->tokens.size());
    return prepared;
}

TextLayout layoutText(const std::vector<TextRun>& runs, const TextStyle& style, std::optional<double> maxWidth,
                      std::optional<int> maxLines, const TextMeasurer& measurer) {
    if (runs.empty()) return {};
    return layoutText(*prepareText(runs, style, measurer), maxWidth, maxLines);
}

TextLayout layoutText(const PreparedText& text, std::optional<double> maxWidth, std::optional<int> maxLines) {
    TextLayout layout;
    const std::vector<TextRun>& runs = text.runs;
    const TextStyle& style = text.style;
    const TextMeasurer& measurer = *text.measurer;
    // From here on there is a first run, which truncation needs when it asks for fontOf(0).
    if (runs.empty()) return layout;
    layout.text = text.text;
    const std::size_t total = text.text->size();
    const double width = maxWidth.value_or(infinity);
    // Infinity and NaN both mean no limit, and a negative width is treated as zero.
    maxWidth = std::isfinite(width) ? std::optional<double>(std::max(0.0, width)) : std::nullopt;
    const double widthLimit = maxWidth.value_or(infinity);
    std::optional<int> limit = style.lineLimit;
    // The stricter limit wins, so 5 and 3 give 3. The next line raises zero or less to 1, which
    // keeps the index *limit - 1 valid below.
    if (maxLines) limit = limit ? std::min(*limit, *maxLines) : *maxLines;
    if (limit) limit = std::max(1, *limit);

    Setter setter(runs, style, measurer);
    // This has to come before breakLines, which splits words and would otherwise take each one
    // apart again at every layout.
    setter.keepCharacters(&text.tokens, &text.characters);
    const std::vector<Token>& tokens = text.tokens;
    std::vector<bool> hardBreaks;
    std::vector<std::size_t> starts;
    std::vector<Line> lines = breakLines(tokens, maxWidth, setter, hardBreaks, starts);
    if (lines.empty()) return layout;

    const bool tooMany = limit && static_cast<int>(lines.size()) > *limit;
    const bool tooWide = lines.size() == 1 && contentWidth(lines.front()) > widthLimit + epsilon;
    // Cutting at the start or in the middle needs the end of the text too, so it begins again from
    // all tokens instead of the broken lines. It applies only to a limit of one line with a finite
    // width; other cases with too many lines are cut at the tail.
    if ((tooMany || tooWide) && limit == 1 && maxWidth && style.truncation != TruncationMode::tail) {
        lines = {truncateInside(tokens, widthLimit, style.truncation == TruncationMode::middle, setter, total)};
        starts = {0};
        layout.truncated = true;
    } else if (tooMany) {
        // The last line shown runs on into the lines wrapped after it, up to
        // the text's next line break, and is cut to fit.
        Line last = std::move(lines[*limit - 1]);
        for (std::size_t i = *limit; i < lines.size() && !hardBreaks[i - 1]; ++i) {
            if (!lines[i].empty()) {
                const Font font = lines[i].front().font;
                Token joint{Token::Kind::space, lines[i].front().run, " ", font, setter.measure(" ", font)};
                // The blank stands for the spaces trimmed at the wrap: if the line so far ends at
                // byte 2 and the next begins at 5, one blank covers three bytes.
                joint.start = endOf(last, starts[*limit - 1]);
                joint.length = lines[i].front().start - joint.start;
                joint.isShown = false;
                last.push_back(std::move(joint));
            }
            for (Token& t : lines[i]) last.push_back(std::move(t));
        }
        lines.resize(*limit);
        // Must shrink together with `lines`, so that starts.back() belongs to the line being cut.
        starts.resize(*limit);
        lines.back() = truncateTail(std::move(last), maxWidth, setter, starts.back(), total);
        layout.truncated = true;
    }

    const FontMetrics base = measurer.metrics(style.font);
    double top = 0;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const Line& tokens = lines[index];
        TextLine line;
        line.start = tokens.empty() ? starts[index] : tokens.front().start;
        line.end = endOf(tokens, line.start);
        double x = 0;
        // An empty line gets its height from the style's font; any other line takes the largest
        // ascent, descent and leading among its tokens.
        FontMetrics metrics = tokens.empty() ? base : FontMetrics{};
        for (const Token& token : tokens) {
            const FontMetrics m = measurer.metrics(token.font);
            metrics.ascent = std::max(metrics.ascent, m.ascent);
            metrics.descent = std::max(metrics.descent, m.descent);
            metrics.leading = std::max(metrics.leading, m.leading);
            const bool symbol = token.kind == Token::Kind::symbol;
            // Neighbouring tokens of one run grow into a single piece, while a symbol always has a
            // piece to itself.
            if (!symbol && !line.pieces.empty() && !line.pieces.back().isSymbol &&
                line.pieces.back().run == token.run) {
                TextPiece& piece = line.pieces.back();
                // A piece without spans matches its stretch of the shown text byte for byte. The
                // first token that breaks this adds a span for the text so far and then its own.
                // For "abcd" shown as "ab…", the spans map bytes 0 to 2 onto 0 to 2, and the
                // ellipsis at 2 to 5 onto 2 to 4.
                if (!piece.spans.empty() || !token.isShown || piece.end != token.start) {
                    if (piece.spans.empty()) piece.spans.push_back({0, piece.text.size(), piece.start, piece.end, true});
                    piece.spans.push_back({piece.text.size(), piece.text.size() + token.text.size(), token.start,
                                           token.end(), token.isShown});
                }
                piece.text += token.text;
                piece.width += token.width;
                piece.end = token.end();
            } else {
                line.pieces.push_back({token.run, symbol ? std::string() : token.text, token.font, x, token.width,
                                       symbol, token.start, token.end()});
                if (!token.isShown) line.pieces.back().spans.push_back({0, token.text.size(), token.start, token.end(), false});
            }
            x += token.width;
        }
        // Trailing spaces stay in the pieces but not in the width, so lineOffset aligns a line by
        // its visible content.
        line.width = contentWidth(tokens);
        line.top = top;
        line.height = metrics.lineHeight();
        line.baseline = top + metrics.ascent;
        top += line.height + style.lineSpacing;
        layout.size.width = std::max(layout.size.width, line.width);
        layout.lines.push_back(std::move(line));
    }
    // The loop adds spacing after the last line too: two lines of 10 with spacing 2 leave `top` at
    // 24, and the height is 22.
    layout.size.height = top - style.lineSpacing;
    layout.firstBaseline = layout.lines.front().baseline;
    return layout;
}

}  // namespace tovira::kit
