/*
 * Turns a normalizer's JSON into a flat list of steps and passes text through them one after
 * another. Sequences are entered by recursion and their parts appended in reading order. Since
 * each step rewrites the result of the one before, the order changes the outcome: accents are
 * stripped only where they are code points of their own, which a decomposing step earlier in the
 * list brings about.
 */
#include "llm/tokenizer_normalizer.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <map>

#include "base/text.h"
#include "llm/tokenizer_component.h"
#include "platform/tokenizer_error.h"

namespace tovira {
namespace {

// The getter is passed in so that the four Unicode forms share this code. ICU works on UTF-16, so
// the text is converted there and back. When ICU reports a failure the text is returned as it
// came, not normalized. The normalizer is a shared object owned by ICU and must not be deleted
// here.
std::string unicodeNormalized(std::string_view text, const icu::Normalizer2* (*instance)(UErrorCode&)) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = instance(status);
    if (U_FAILURE(status)) return std::string(text);
    // ICU's fromUTF8 puts U+FFFD in place of ill-formed bytes, so such bytes do not survive a
    // normalization that succeeds.
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    const icu::UnicodeString result = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string bytes;
    result.toUTF8String(bytes);
    return bytes;
}

// An empty string counts as present, so a Replace with empty content is valid and deletes its
// matches.
std::string requiredText(const Json& normalizer, std::string_view key) {
    const Json* value = normalizer.find(key);
    if (!value || !value->isString()) {
        throw TokenizerError::invalidFile(tokenizerFile, "a normalizer lacks its text \"" + std::string(key) + "\"");
    }
    return value->asString();
}

}  // namespace

TokenizerNormalizer TokenizerNormalizer::fromJson(const Json& normalizer, bool strict) {
    TokenizerNormalizer result;
    if (!normalizer.isNull()) result.add(normalizer, strict);
    return result;
}

void TokenizerNormalizer::add(const Json& normalizer, bool strict) {
    const std::string& kind = componentType(normalizer, "normalizer");
    if (kind == "Sequence") {
        for (const Json& part : sequenceParts(normalizer, "normalizers", "normalizer")) add(part, strict);
        return;
    }
    // These kinds have no settings, so the name alone makes the step. The map is static and built
    // once, on first use.
    static const std::map<std::string, Kind, std::less<>> plainKinds = {
        {"NFC", Kind::nfc},   {"NFD", Kind::nfd},       {"NFKC", Kind::nfkc},
        {"NFKD", Kind::nfkd}, {"Lowercase", Kind::lowercase}, {"StripAccents", Kind::stripAccents},
    };
    if (const auto plain = plainKinds.find(kind); plain != plainKinds.end()) {
        steps_.push_back({plain->second, std::nullopt, {}});
    } else if (kind == "Replace") {
        const Json* pattern = normalizer.find("pattern");
        if (!pattern) throw TokenizerError::invalidFile(tokenizerFile, "a Replace normalizer has no pattern");
        steps_.push_back({Kind::replace, TokenizerPattern::fromJson(*pattern, tokenizerFile), requiredText(normalizer, "content")});
    } else if (kind == "Prepend") {
        steps_.push_back({Kind::prepend, std::nullopt, requiredText(normalizer, "prepend")});
    } else if (kind == "Strip") {
        // Both flags are false in a fresh Step but default to true here, so a Strip that names
        // neither side trims both.
        Step step{Kind::strip, std::nullopt, {}};
        step.left = componentFlag(normalizer, "strip_left", true);
        step.right = componentFlag(normalizer, "strip_right", true);
        steps_.push_back(std::move(step));
    } else if (strict) {
        throw TokenizerError::unsupportedComponent(tokenizerFile, "normalizer " + kind);
    }
}

std::string TokenizerNormalizer::normalize(std::string_view text) const {
    std::string result(text);
    for (const Step& step : steps_) {
        switch (step.kind) {
        case Kind::nfc: result = unicodeNormalized(result, icu::Normalizer2::getNFCInstance); break;
        case Kind::nfd: result = unicodeNormalized(result, icu::Normalizer2::getNFDInstance); break;
        case Kind::nfkc: result = unicodeNormalized(result, icu::Normalizer2::getNFKCInstance); break;
        case Kind::nfkd: result = unicodeNormalized(result, icu::Normalizer2::getNFKDInstance); break;
        case Kind::lowercase: result = Text::lowercased(result); break;
        case Kind::replace: result = step.pattern->replacingAll(result, step.content); break;
        case Kind::prepend:
            // Empty text gets no prefix and stays empty. With "▁" as content, "Hi" becomes "▁Hi".
            if (!result.empty()) result.insert(0, step.content);
            break;
        case Kind::strip: {
            // Trimming goes by code points, so whitespace that takes several bytes is tested as
            // one character. The second loop stops at begin: for text of two spaces begin reaches
            // 2, end stays 2, and the result is empty.
            std::u32string points = Text::codePoints(result);
            std::size_t begin = 0;
            std::size_t end = points.size();
            if (step.left) {
                while (begin < end && Text::isWhitespaceOrNewline(points[begin])) ++begin;
            }
            if (step.right) {
                while (end > begin && Text::isWhitespaceOrNewline(points[end - 1])) --end;
            }
            result = Text::fromCodePoints(std::u32string_view(points).substr(begin, end - begin));
            break;
        }
        case Kind::stripAccents: {
            std::u32string points = Text::codePoints(result);
            // A decomposed "é" is "e" followed by U+0301; the mark goes and "e" stays. A composed
            // "é" is a single code point that is no mark, so it is kept.
            std::erase_if(points, [](char32_t c) { return Text::isCombiningMark(c); });
            result = Text::fromCodePoints(points);
            break;
        }
        }
    }
    return result;
}

}  // namespace tovira
