/*
 * Builds an ordered list of decoding steps from a decoder's JSON and runs a token list through
 * them. Nested Sequences are flattened by recursion, so at decoding time there is just one list to
 * walk. The steps share one vector and each works on what the step before it left. A step may
 * change the number of tokens: after Fuse there is a single one, so a Strip that follows trims the
 * ends of the whole text and no longer those of each token. What is left at the end is
 * concatenated and made UTF-8.
 */
#include "llm/token_decoder.h"

#include "base/text.h"
#include "llm/byte_level_alphabet.h"
#include "llm/utf8_reader.h"
#include "llm/tokenizer_component.h"
#include "platform/tokenizer_error.h"

namespace tovira {
namespace {

// Valid UTF-8 is copied as it is; only other bytes take the round trip through code points, which
// is where U+FFFD comes in.
std::string lossy(std::string_view bytes) {
    if (utf8::isValid(bytes)) return std::string(bytes);
    return Text::fromCodePoints(Text::codePoints(bytes));
}

// Accepts exactly six characters: "<0x", two hex digits of either case and ">". Anything else
// gives nullopt and stays ordinary text. For "<0x4A>" the value is 4 after the first digit, then 4
// * 16 + 10 = 74, the byte of "J".
std::optional<unsigned char> fallbackByte(const std::string& token) {
    if (token.size() != 6 || !token.starts_with("<0x") || token.back() != '>') return std::nullopt;
    unsigned value = 0;
    for (char c : token.substr(3, 2)) {
        value <<= 4;
        if (c >= '0' && c <= '9') {
            value |= static_cast<unsigned>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            value |= static_cast<unsigned>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            value |= static_cast<unsigned>(c - 'a' + 10);
        } else {
            return std::nullopt;
        }
    }
    return static_cast<unsigned char>(value);
}

// A missing, non-integer, zero or negative count becomes 0, with which the strip loop for that end
// does nothing.
int count(const Json& decoder, std::string_view key) {
    const Json* value = decoder.find(key);
    return value && value->isInteger() && value->asInt() > 0 ? static_cast<int>(value->asInt()) : 0;
}

}  // namespace

TokenDecoder TokenDecoder::fromJson(const Json& decoder, bool strict) {
    TokenDecoder result;
    if (decoder.isNull()) {
        // steps_ stays empty here, so decode goes straight to joining. With a decoder present the
        // flag stays false and the tokens are joined without a gap.
        result.joinsWithSpaces_ = true;
    } else {
        result.add(decoder, strict);
    }
    return result;
}

void TokenDecoder::add(const Json& decoder, bool strict) {
    const std::string& kind = componentType(decoder, "decoder");
    if (kind == "Sequence") {
        // The parts append to the same steps_ in list order, and strict goes along, so an unknown
        // kind deep inside is treated like one at the top.
        for (const Json& part : sequenceParts(decoder, "decoders", "decoder")) add(part, strict);
        return;
    }
    const Json* content = decoder.find("content");
    Step step{};
    if (kind == "Replace") {
        const Json* pattern = decoder.find("pattern");
        if (!pattern || !content || !content->isString()) {
            throw TokenizerError::invalidFile(tokenizerFile, "a Replace decoder lacks its pattern or content");
        }
        step = {Kind::replace, TokenizerPattern::fromJson(*pattern, tokenizerFile), content->asString()};
    } else if (kind == "ByteFallback") {
        step.kind = Kind::byteFallback;
    } else if (kind == "Fuse") {
        step.kind = Kind::fuse;
    } else if (kind == "Strip") {
        // The length is counted in code points, not bytes, so a character of several bytes passes.
        // The strip step relies on this check when it takes the first code point of the content.
        if (!content || !content->isString() || Text::codePoints(content->asString()).size() != 1) {
            throw TokenizerError::invalidFile(tokenizerFile, "a Strip decoder's content is not one character");
        }
        step = {Kind::strip, std::nullopt, content->asString(), count(decoder, "start"), count(decoder, "stop")};
    } else if (kind == "ByteLevel") {
        step.kind = Kind::byteLevel;
    } else if (kind == "Metaspace") {
        step.kind = Kind::metaspace;
        const Json* replacement = decoder.find("replacement");
        step.content = replacement && replacement->isString() ? replacement->asString() : "\u2581";
        // The scheme wins when both keys are present; add_prefix_space is read only when the
        // scheme is missing or not a string. With neither, the step keeps its default of true.
        if (const Json* scheme = decoder.find("prepend_scheme"); scheme && scheme->isString()) {
            step.prependsSpace = scheme->asString() != "never";
        } else if (const Json* prefix = decoder.find("add_prefix_space"); prefix && prefix->isBool()) {
            step.prependsSpace = prefix->asBool();
        }
    } else {
        if (strict) throw TokenizerError::unsupportedComponent(tokenizerFile, "decoder " + kind);
        return;
    }
    steps_.push_back(std::move(step));
}

std::string TokenDecoder::decode(std::vector<std::string> tokens) const {
    for (const Step& step : steps_) apply(step, tokens);
    std::string text;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (joinsWithSpaces_ && i > 0) text += ' ';
        text += tokens[i];
    }
    return lossy(text);
}

void TokenDecoder::apply(const Step& step, std::vector<std::string>& tokens) {
    switch (step.kind) {
    case Kind::replace:
        for (std::string& token : tokens) token = step.pattern->replacingAll(token, step.content);
        return;
    case Kind::byteFallback: {
        // A run of byte tokens becomes its text when the bytes form UTF-8,
        // else one U+FFFD a byte.
        std::vector<std::string> decoded;
        std::string bytes;
        std::size_t byteTokens = 0;
        // Ends the current run of byte tokens. With no run open it does nothing, so it can be
        // called before each ordinary token and once more after the loop, where a run at the end
        // of the list would otherwise be lost. "<0xC3>" and "<0xA9>" together become the single
        // token "é".
        const auto flush = [&] {
            if (byteTokens == 0) return;
            if (utf8::isValid(bytes)) {
                decoded.push_back(bytes);
            } else {
                // A run is judged as a whole: C3 A9 FF gives three U+FFFD, not "é" and one.
                for (std::size_t i = 0; i < byteTokens; ++i) decoded.emplace_back("\uFFFD");
            }
            bytes.clear();
            byteTokens = 0;
        };
        for (std::string& token : tokens) {
            if (const auto byte = fallbackByte(token)) {
                bytes += static_cast<char>(*byte);
                ++byteTokens;
                continue;
            }
            flush();
            decoded.push_back(std::move(token));
        }
        flush();
        tokens = std::move(decoded);
        return;
    }
    case Kind::fuse: {
        std::string fused;
        for (const std::string& token : tokens) fused += token;
        tokens = {std::move(fused)};
        return;
    }
    case Kind::strip: {
        const char32_t stripped = Text::codePoints(step.content).front();
        for (std::string& token : tokens) {
            std::u32string points = Text::codePoints(token);
            std::size_t begin = 0;
            std::size_t end = points.size();
            // The bounds keep the two ends from crossing, so a token made only of the stripped
            // character can end up empty. With "_" as content, start 1 and stop 1, "__a" loses one
            // "_" and becomes "_a".
            for (int i = 0; i < step.start && begin < end && points[begin] == stripped; ++i) ++begin;
            for (int i = 0; i < step.stop && end > begin && points[end - 1] == stripped; ++i) --end;
            // A token that loses nothing is not rebuilt, so its bytes reach the next step exactly
            // as they were.
            if (begin > 0 || end < points.size()) {
                token = Text::fromCodePoints(std::u32string_view(points).substr(begin, end - begin));
            }
        }
        return;
    }
    case Kind::byteLevel: {
        // The bytes of the whole list are gathered before they are read as UTF-8, because one
        // character's bytes can be split between tokens; checked token by token, each half would
        // become U+FFFD.
        std::string bytes;
        for (const std::string& token : tokens) {
            // A token outside the alphabet (an added token written as it
            // reads) keeps its own bytes.
            std::string mapped;
            bool inAlphabet = true;
            // One character without a byte ends the loop and mapped is dropped, so a token is
            // either mapped whole or kept whole.
            for (std::size_t offset = 0; offset < token.size() && inAlphabet;) {
                const auto byte = ByteLevelAlphabet::byteOf(utf8::next(token, offset));
                if (byte) {
                    mapped += static_cast<char>(*byte);
                } else {
                    inAlphabet = false;
                }
            }
            bytes += inAlphabet ? mapped : token;
        }
        tokens = {lossy(bytes)};
        return;
    }
    case Kind::metaspace:
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            std::string& token = tokens[i];
            std::string spaced;
            for (std::size_t at = 0; at < token.size();) {
                if (token.compare(at, step.content.size(), step.content) == 0) {
                    spaced += ' ';
                    at += step.content.size();
                } else {
                    spaced += token[at++];
                }
            }
            // Only the first token loses a space, and only one. "▁Hello" and "▁world" become
            // "Hello" and " world", which join to "Hello world".
            if (i == 0 && step.prependsSpace && spaced.starts_with(' ')) spaced.erase(0, 1);
            token = std::move(spaced);
        }
        return;
    }
}

}  // namespace tovira
