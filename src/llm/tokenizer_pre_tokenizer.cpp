/*
 * Turns a JSON pre-tokenizer into a flat list of steps, then runs text through them to get words.
 * The options are checked and resolved while the list is built, so the splitting itself works from
 * enums, flags and ready patterns. The whole text starts as one piece, and the pieces that a step
 * puts out are the input of the next one, so the order of the steps matters. apply rewrites a
 * piece as its kind requires and leaves the cutting to cut, which works on byte ranges. Each piece
 * carries a flag that tells whether it still begins the input.
 */
#include "llm/tokenizer_pre_tokenizer.h"

#include <algorithm>
#include <map>

#include "base/regex.h"
#include "llm/byte_level_alphabet.h"
#include "llm/tokenizer_component.h"
#include "platform/tokenizer_error.h"

namespace tovira {
namespace {

// The word pattern of byte-level tokenizers: contractions, letters, digits
// and other symbols each with the space before them, and runs of white space.
const Regex& byteLevelWords() {
    // The alternatives are tried in order. \s+(?!\S) gives back the last white space before a
    // word, so a space there can join the word: "a", two spaces and "b" give "a", " " and " b".
    // The final \s+ takes what is left, such as the line break in "a\nb".
    static const Regex pattern(R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)");
    return pattern;
}

// A byte range [begin, end) of the text being cut. Neighbouring segments touch, so joining two of
// them only moves one end.
struct Segment {
    std::size_t begin;
    std::size_t end;
    bool isMatch;
};

}  // namespace

TokenizerPreTokenizer TokenizerPreTokenizer::fromJson(const Json& preTokenizer, bool strict) {
    TokenizerPreTokenizer result;
    if (!preTokenizer.isNull()) result.add(preTokenizer, strict);
    return result;
}

void TokenizerPreTokenizer::add(const Json& preTokenizer, bool strict) {
    const std::string& kind = componentType(preTokenizer, "pre-tokenizer");
    if (kind == "Sequence") {
        // The parts are added in place, nested sequences included, so split meets one flat list in
        // the order of the JSON.
        for (const Json& part : sequenceParts(preTokenizer, "pretokenizers", "pre-tokenizer")) add(part, strict);
        return;
    }
    Step step{};
    if (kind == "Metaspace") {
        step.kind = Kind::metaspace;
        const Json* replacement = preTokenizer.find("replacement");
        step.replacement = replacement && replacement->isString() ? replacement->asString() : "\u2581";
        // With an empty replacement the search for marks in apply would stay at the same offset
        // and never end.
        if (step.replacement.empty()) throw TokenizerError::invalidFile(tokenizerFile, "a Metaspace replacement is empty");
        // Older files say "add_prefix_space" where newer ones give the scheme.
        if (const Json* scheme = preTokenizer.find("prepend_scheme"); scheme && scheme->isString()) {
            static const std::map<std::string, Prepend, std::less<>> schemes = {
                {"always", Prepend::always}, {"first", Prepend::first}, {"never", Prepend::never}};
            const auto found = schemes.find(scheme->asString());
            if (found == schemes.end()) throw TokenizerError::invalidFile(tokenizerFile, "unknown prepend_scheme " + scheme->asString());
            step.prepend = found->second;
        } else {
            step.prepend = componentFlag(preTokenizer, "add_prefix_space", true) ? Prepend::always : Prepend::never;
        }
        step.splits = componentFlag(preTokenizer, "split", true);
    } else if (kind == "ByteLevel") {
        step.kind = Kind::byteLevel;
        step.addPrefixSpace = componentFlag(preTokenizer, "add_prefix_space", true);
        step.splits = componentFlag(preTokenizer, "use_regex", true);
    } else if (kind == "Split") {
        step.kind = Kind::split;
        const Json* pattern = preTokenizer.find("pattern");
        if (!pattern) throw TokenizerError::invalidFile(tokenizerFile, "a Split pre-tokenizer has no pattern");
        step.pattern = TokenizerPattern::fromJson(*pattern, tokenizerFile);
        static const std::map<std::string, Behavior, std::less<>> behaviors = {
            {"Removed", Behavior::removed},
            {"Isolated", Behavior::isolated},
            {"MergedWithPrevious", Behavior::mergedWithPrevious},
            {"MergedWithNext", Behavior::mergedWithNext},
            {"Contiguous", Behavior::contiguous},
        };
        const Json* behavior = preTokenizer.find("behavior");
        // A missing behavior and one that is not a string end up at end(), and so share the error
        // for an unknown name.
        const auto found = behavior && behavior->isString() ? behaviors.find(behavior->asString()) : behaviors.end();
        if (found == behaviors.end()) throw TokenizerError::invalidFile(tokenizerFile, "a Split pre-tokenizer has no known behavior");
        step.behavior = found->second;
        step.invert = componentFlag(preTokenizer, "invert", false);
    } else {
        // When not strict, only this part is dropped; the other parts of a Sequence still become
        // steps.
        if (strict) throw TokenizerError::unsupportedComponent(tokenizerFile, "pre-tokenizer " + kind);
        return;
    }
    steps_.push_back(std::move(step));
}

// Two lists take turns as input and output of a step. An empty text gives no word unless a step
// adds something to it: Metaspace with "always" turns it into a single mark.
void TokenizerPreTokenizer::split(std::string_view text, bool atStart, std::vector<std::string>& words) const {
    std::vector<Piece> pieces{{std::string(text), atStart}};
    std::vector<Piece> next;
    for (const Step& step : steps_) {
        next.clear();
        for (Piece& piece : pieces) apply(step, std::move(piece), next);
        pieces.swap(next);
    }
    for (Piece& piece : pieces) {
        if (!piece.text.empty()) words.push_back(std::move(piece.text));
    }
}

void TokenizerPreTokenizer::apply(const Step& step, Piece piece, std::vector<Piece>& out) {
    switch (step.kind) {
    case Kind::metaspace: {
        std::string text;
        text.reserve(piece.text.size() + step.replacement.size());
        for (char c : piece.text) {
            if (c == ' ') {
                text += step.replacement;
            } else {
                text += c;
            }
        }
        const bool prepends = step.prepend == Prepend::always || (step.prepend == Prepend::first && piece.atStart);
        // The test comes after the spaces were replaced, so a leading space already counts as the
        // mark: "Hello" and " Hello" both become "▁Hello".
        if (prepends && !text.starts_with(step.replacement)) text.insert(0, step.replacement);
        if (!step.splits) {
            out.push_back({std::move(text), piece.atStart});
            return;
        }
        std::vector<TextRange> marks;
        for (std::size_t at = text.find(step.replacement); at != std::string::npos;
             at = text.find(step.replacement, at + step.replacement.size())) {
            marks.push_back({at, at + step.replacement.size()});
        }
        // Each mark goes to the text after it: "▁Hello▁world" has marks at bytes 0 to 3 and 8 to
        // 11 and becomes "▁Hello" and "▁world".
        cut(text, piece.atStart, marks, Behavior::mergedWithNext, false, out);
        return;
    }
    case Kind::byteLevel: {
        // This looks at the piece alone and not at atStart, so pieces from the middle of the input
        // get a space too.
        const std::string text =
            step.addPrefixSpace && !piece.text.starts_with(' ') ? " " + piece.text : std::move(piece.text);
        if (!step.splits) {
            out.push_back({ByteLevelAlphabet::encode(text), piece.atStart});
            return;
        }
        std::vector<TextRange> words;
        for (const RegexMatch& match : byteLevelWords().allMatches(text)) words.push_back(match.range());
        std::vector<Piece> isolated;
        // The cut comes before the encoding because the pattern looks for real spaces and letters,
        // which the alphabet rewrites. Isolated also keeps text between the matches, so no bytes
        // are lost.
        cut(text, piece.atStart, words, Behavior::isolated, false, isolated);
        for (Piece& word : isolated) out.push_back({ByteLevelAlphabet::encode(word.text), word.atStart});
        return;
    }
    case Kind::split:
        // The pattern is set here, since add gives one to each Split step or throws.
        cut(piece.text, piece.atStart, step.pattern->matches(piece.text), step.behavior, step.invert, out);
        return;
    }
}

// Expects matches in ascending order without overlap. An empty match gives no piece of its own but
// still parts the text around it: one at offset 2 of "abcd" gives "ab" and "cd".
void TokenizerPreTokenizer::cut(std::string_view text, bool atStart, const std::vector<TextRange>& matches,
                                Behavior behavior, bool invert, std::vector<Piece>& out) {
    std::vector<Segment> segments;
    std::size_t previous = 0;
    for (const TextRange& match : matches) {
        if (match.begin > previous) segments.push_back({previous, match.begin, false});
        segments.push_back({match.begin, match.end, true});
        previous = match.end;
    }
    if (previous < text.size()) segments.push_back({previous, text.size(), false});
    // Swaps the roles, so the pattern describes what to keep: with removed, the matches stay and
    // the text between them goes.
    if (invert) {
        for (Segment& segment : segments) segment.isMatch = !segment.isMatch;
    }

    // A merge folds a match into the neighbouring piece that is not one;
    // consecutive matches stay apart, and so do a match and the piece after
    // (before, when merging with the next) another match.
    std::vector<Segment> kept;
    switch (behavior) {
    case Behavior::removed:
        for (const Segment& segment : segments) {
            if (!segment.isMatch) kept.push_back(segment);
        }
        break;
    case Behavior::isolated: kept = segments; break;
    // With "-" as the pattern, "a--b" becomes "a-", "-" and "b". A match at the very start has
    // nothing before it and stays a piece.
    case Behavior::mergedWithPrevious: {
        bool previousMatch = false;
        for (const Segment& segment : segments) {
            if (segment.isMatch && !previousMatch && !kept.empty()) {
                kept.back().end = segment.end;
            } else {
                kept.push_back(segment);
            }
            previousMatch = segment.isMatch;
        }
        break;
    }
    // Walks from the end so that the following piece is already in kept, then restores the order.
    // "a--b" becomes "a", "-" and "-b".
    case Behavior::mergedWithNext: {
        bool nextMatch = false;
        for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
            if (segment->isMatch && !nextMatch && !kept.empty()) {
                kept.back().begin = segment->begin;
            } else {
                kept.push_back(*segment);
            }
            nextMatch = segment->isMatch;
        }
        std::reverse(kept.begin(), kept.end());
        break;
    }
    // Joins neighbours of the same kind, so "a--b" becomes "a", "--" and "b".
    case Behavior::contiguous: {
        bool previousMatch = false;
        for (const Segment& segment : segments) {
            if (segment.isMatch == previousMatch && !kept.empty()) {
                kept.back().end = segment.end;
            } else {
                kept.push_back(segment);
            }
            previousMatch = segment.isMatch;
        }
        break;
    }
    }
    for (const Segment& segment : kept) {
        if (segment.end > segment.begin) {
            // Only a piece from offset 0 can inherit atStart. If removed drops a match there, no
            // piece has it, and a later Metaspace with "first" adds no mark.
            out.push_back({std::string(text.substr(segment.begin, segment.end - segment.begin)),
                           atStart && segment.begin == 0});
        }
    }
}

}  // namespace tovira
