/*
 * Implements the UTF-8 text operations, mostly on top of ICU, with plain byte work where that is
 * enough. Counting and cutting run through a walk over character boundaries, trimming and decoding
 * through a walk over code points, and sorting through collators. Searching compares a folded,
 * mark-free form of both texts. The character iterator, collators and number formatters are
 * costly, so each thread keeps its own; that spares a lock, but references to them must stay on
 * the thread that got them. ICU reports errors through a status, which is turned into an exception
 * after the calls.
 */
#include "base/text.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/numberformatter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

namespace tovira {
namespace {

// U_FAILURE holds for errors only, not for warnings, so ICU falling back to root data for a locale
// it does not know does not throw.
void checkIcu(UErrorCode status, const char* operation) {
    if (U_FAILURE(status)) throw std::runtime_error(std::string(operation) + ": " + u_errorName(status));
}

// Borrows the bytes, so the view must outlive the ICU call that reads them. The length travels
// along, so no terminating null is needed.
icu::StringPiece piece(std::string_view text) {
    return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Closes the UText on every way out of a scope, including when checkIcu throws.
struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};
using UTextPointer = std::unique_ptr<UText, UTextCloser>;

// Grapheme-cluster boundaries as byte offsets, `onBoundary` called for each
// boundary after the start until it returns false. The iterator is costly to
// make, so each thread keeps one.
template <typename OnBoundary>
void forEachCharacterEnd(std::string_view text, OnBoundary onBoundary) {
    if (text.empty()) return;
    // Text that is all ASCII breaks after every byte but inside CR LF; this is
    // the common case for counts of model answers and keys, so skip ICU.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // The index skips to the LF of a CR LF pair before reporting, so the pair counts as one:
        // "a\r\nb" reports 1, 3 and 4.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            if (!onBoundary(i + 1)) return;
        }
        return;
    }
    // Made on a thread's first text that is not all ASCII. If creation throws, the variable stays
    // uninitialised and the next call tries again.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        checkIcu(status, "character break iterator");
        return made;
    }();
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the UTF-8 in place, which is why the iterator's positions are byte offsets
    // and need no conversion from UTF-16.
    UTextPointer utf8(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    checkIcu(status, "utext_openUTF8");
    // The iterator outlives this call while the text may not, so every use must set a new text
    // before moving. As the whole thread shares it, onBoundary must not start another walk of this
    // kind.
    iterator->setText(utf8.get(), status);
    checkIcu(status, "character break iterator");
    iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        if (!onBoundary(static_cast<std::size_t>(end))) break;
    }
}

// Calls visit with each code point and the byte range it came from: "é" as C3 A9 gives U+00E9, 0
// and 2.
template <typename Visit>
void forEachCodePoint(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t i = 0;
    while (i < length) {
        const std::int64_t start = i;
        UChar32 c;
        // Moves i on by at least one byte even when the input is malformed, so the loop ends and
        // the ranges cover the text without gaps.
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        visit(static_cast<char32_t>(c), static_cast<std::size_t>(start), static_cast<std::size_t>(i));
    }
}

enum class CaseMapping { upper, lower };

std::string mapCase(std::string_view text, std::string_view locale, CaseMapping mapping) {
    std::string out;
    // Only a first guess, as mapping can change the length: in the root locale the two bytes of
    // "ΐ" upper-case to three code points, six bytes.
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    // ICU wants a C string here and a view need not end in a null, hence the copy.
    const std::string localeId(locale);
    if (mapping == CaseMapping::upper) {
        icu::CaseMap::utf8ToUpper(localeId.c_str(), 0, piece(text), sink, nullptr, status);
    } else {
        icu::CaseMap::utf8ToLower(localeId.c_str(), 0, piece(text), sink, nullptr, status);
    }
    checkIcu(status, "case mapping");
    return out;
}

// ICU owns the normalizer instances; they are immutable and shared.
const icu::Normalizer2& nfcNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    checkIcu(status, "normalizer");
    return *instance;
}

const icu::Normalizer2& nfdNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
    checkIcu(status, "normalizer");
    return *instance;
}

// The macro sets the single bit of the code point's general category, so one mask can join several
// categories.
bool isCategory(char32_t c, uint32_t mask) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0; }

// Collators are costly to open and not meant to be changed while shared, so
// each thread keeps its own per locale and kind.
const icu::Collator& collator(std::string_view locale, bool numeric) {
    thread_local std::map<std::string, std::unique_ptr<icu::Collator>, std::less<>> collators;
    // The kind is part of the key because numeric ordering is a setting of the collator itself;
    // "uk|numeric" and "uk|plain" are two objects.
    std::string key = std::string(locale) + (numeric ? "|numeric" : "|plain");
    auto found = collators.find(key);
    if (found != collators.end()) return *found->second;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale(std::string(locale).c_str()), status));
    checkIcu(status, "collator");
    if (numeric) {
        // Set before the collator is stored: if this fails, the exception leaves nothing half
        // configured in the map.
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        checkIcu(status, "collator");
    }
    // Entries are not removed, so the reference stays good until the thread ends.
    return *collators.emplace(std::move(key), std::move(made)).first->second;
}

std::weak_ordering collate(std::string_view a, std::string_view b, std::string_view locale, bool numeric) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = collator(locale, numeric).compareUTF8(piece(a), piece(b), status);
    checkIcu(status, "collation");
    if (result == UCOL_LESS) return std::weak_ordering::less;
    if (result == UCOL_GREATER) return std::weak_ordering::greater;
    // Equivalent means equal to the collator, not byte for byte; two spellings of the same
    // accented letter can end here, hence the weak ordering.
    return std::weak_ordering::equivalent;
}

// The text reduced to what the case- and diacritic-insensitive search compares:
// case-folded, decomposed, without its non-spacing marks.
icu::UnicodeString searchForm(std::string_view text, bool turkic) {
    icu::UnicodeString folded = icu::UnicodeString::fromUTF8(piece(text));
    // The option decides what "I" becomes: "i" by default, dotless "ı" for Turkic languages, where
    // "İ" becomes "i". Both sides of a search must use the same choice.
    folded.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    // Decomposing splits "é" into e and U+0301, which gives the loop below a separate mark to
    // drop: "Café" folds to "café" and ends as "cafe".
    icu::UnicodeString decomposed = nfdNormalizer().normalize(folded, status);
    checkIcu(status, "normalization");
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        // Only category Mn is dropped; spacing and enclosing marks stay and must match.
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        // One or two UTF-16 units, so a surrogate pair is read and stepped over whole.
        i += U16_LENGTH(c);
    }
    return stripped;
}

const icu::number::LocalizedNumberFormatter& numberFormatter(std::string_view locale, int minFraction,
                                                             int maxFraction) {
    thread_local std::map<std::string, icu::number::LocalizedNumberFormatter, std::less<>> formatters;
    // Both digit limits are built into the formatter, so they belong in the key: "uk_UA|0|1".
    std::string key = std::string(locale) + '|' + std::to_string(minFraction) + '|' + std::to_string(maxFraction);
    auto found = formatters.find(key);
    if (found != formatters.end()) return found->second;
    auto made = icu::number::NumberFormatter::withLocale(icu::Locale(std::string(locale).c_str()))
                    .precision(icu::number::Precision::minMaxFraction(minFraction, maxFraction));
    // Adding to a std::map does not move its other elements, so references handed out earlier
    // remain valid.
    return formatters.emplace(std::move(key), std::move(made)).first->second;
}

}  // namespace

std::size_t Text::characterCount(std::string_view text) {
    std::size_t count = 0;
    forEachCharacterEnd(text, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string Text::prefix(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    std::size_t taken = 0;
    // The callback takes a character before it compares, so a count of 0 must not reach it or one
    // character would come back.
    if (count > 0) {
        forEachCharacterEnd(text, [&](std::size_t boundary) {
            end = boundary;
            // Stops the walk at the last wanted character, so a short prefix of a long text costs
            // little: for "a\r\nb" and 2 it ends at byte 3.
            return ++taken < count;
        });
    }
    return std::string(text.substr(0, end));
}

std::vector<std::string> Text::characters(std::string_view text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    forEachCharacterEnd(text, [&](std::size_t end) {
        // Each boundary closes one character and opens the next, so the pieces joined in order
        // give the text back.
        result.emplace_back(text.substr(start, end - start));
        start = end;
        return true;
    });
    return result;
}

std::vector<std::size_t> Text::wordBoundaries(std::string_view text, std::string_view locale) {
    // The start is entered by hand because the loop records only what next() returns; an empty
    // text therefore yields just 0. "hi, yo" yields 0, 2, 3, 4, 6.
    std::vector<std::size_t> boundaries{0};
    if (text.empty()) return boundaries;
    UErrorCode status = U_ZERO_ERROR;
    const std::string localeId(locale);
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createWordInstance(icu::Locale(localeId.c_str()), status));
    checkIcu(status, "word break iterator");
    UTextPointer utf8(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    checkIcu(status, "utext_openUTF8");
    iterator->setText(utf8.get(), status);
    checkIcu(status, "word break iterator");
    iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        boundaries.push_back(static_cast<std::size_t>(end));
    }
    // Guarantees that the last offset is the size, without entering it twice when the iterator
    // already stopped there.
    if (boundaries.back() != text.size()) boundaries.push_back(text.size());
    return boundaries;
}

std::string Text::uppercased(std::string_view text, std::string_view locale) {
    return mapCase(text, locale, CaseMapping::upper);
}

std::string Text::lowercased(std::string_view text, std::string_view locale) {
    return mapCase(text, locale, CaseMapping::lower);
}

std::string Text::capitalizedFirstCharacter(std::string_view text, std::string_view locale) {
    std::size_t firstEnd = 0;
    forEachCharacterEnd(text, [&](std::size_t end) {
        firstEnd = end;
        // One boundary is enough. The whole cluster is then mapped, so a combining accent stays
        // with its letter; an empty text leaves the offset at 0 and both parts empty.
        return false;
    });
    return uppercased(text.substr(0, firstEnd), locale) + std::string(text.substr(firstEnd));
}

std::u32string Text::codePoints(std::string_view text) {
    std::u32string result;
    // An upper bound, since each code point takes at least one byte.
    result.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t) { result.push_back(c); });
    return result;
}

std::string Text::fromCodePoints(std::u32string_view codePoints) {
    std::string result;
    result.reserve(codePoints.size());
    for (char32_t c : codePoints) {
        // Must come before the append, which does not check its input. With the value in range,
        // four bytes always suffice for the buffer.
        if (c > 0x10FFFF || U_IS_SURROGATE(c)) c = 0xFFFD;
        char bytes[U8_MAX_LENGTH];
        int32_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(c));
        result.append(bytes, static_cast<std::size_t>(length));
    }
    return result;
}

bool Text::isLetter(char32_t c) { return isCategory(c, U_GC_L_MASK); }
bool Text::isUppercaseLetter(char32_t c) { return isCategory(c, U_GC_LU_MASK); }
bool Text::isLowercaseLetter(char32_t c) { return isCategory(c, U_GC_LL_MASK); }
bool Text::isDecimalDigit(char32_t c) { return isCategory(c, U_GC_ND_MASK); }
bool Text::isAlphanumeric(char32_t c) { return isCategory(c, U_GC_L_MASK | U_GC_ND_MASK); }
bool Text::isPunctuation(char32_t c) { return isCategory(c, U_GC_P_MASK); }
bool Text::isSymbol(char32_t c) { return isCategory(c, U_GC_S_MASK); }
bool Text::isCombiningMark(char32_t c) { return isCategory(c, U_GC_M_MASK); }

// Tab is a control character by category, not a separator, so the mask alone would miss it.
bool Text::isWhitespace(char32_t c) { return c == U'\t' || isCategory(c, U_GC_ZS_MASK); }

bool Text::isWhitespaceOrNewline(char32_t c) {
    // The range U+0009 to U+000D and U+0085 are control characters too and are named outright; the
    // masks add the space, line and paragraph separators.
    return (c >= U'\t' && c <= U'\r') || c == 0x85 || isCategory(c, U_GC_ZS_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK);
}

std::string Text::trimming(std::string_view text, const std::function<bool(char32_t)>& drop) {
    // The two start crossed over, so a text that is empty or dropped entirely leaves begin at or
    // past end and gives an empty result.
    std::size_t begin = text.size();
    std::size_t end = 0;
    forEachCodePoint(text, [&](char32_t c, std::size_t start, std::size_t next) {
        if (drop(c)) return;
        // Only the first kept code point lowers begin, while each one moves end. In " a b " the
        // kept ranges 1 to 2 and 3 to 4 give "a b", with the inner space intact.
        begin = std::min(begin, start);
        end = next;
    });
    if (begin >= end) return {};
    return std::string(text.substr(begin, end - begin));
}

std::string Text::trimmingWhitespace(std::string_view text) { return trimming(text, isWhitespace); }

std::string Text::trimmingWhitespaceAndNewlines(std::string_view text) {
    return trimming(text, isWhitespaceOrNewline);
}

bool Text::canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const icu::Normalizer2& composer = nfcNormalizer();
    UErrorCode status = U_ZERO_ERROR;
    // NFC is unique within an equivalence class: two different texts that
    // are both already in it are not equivalent, and nothing needs building.
    if (composer.isNormalizedUTF8(piece(a), status) && composer.isNormalizedUTF8(piece(b), status) &&
        U_SUCCESS(status)) {
        return false;
    }
    // Also reached when the check above failed, in which case nfc reports its own error. Bytes C3
    // A9 and 65 CC 81 both compose to C3 A9 and compare equal.
    return nfc(a) == nfc(b);
}

std::string Text::nfc(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    nfcNormalizer().normalizeUTF8(0, piece(text), sink, nullptr, status);
    checkIcu(status, "normalization");
    return out;
}

std::weak_ordering Text::localizedCompare(std::string_view a, std::string_view b, std::string_view locale) {
    // Without numeric ordering digits compare one by one, so "file 10" comes before "file 9".
    return collate(a, b, locale, false);
}

std::weak_ordering Text::localizedStandardCompare(std::string_view a, std::string_view b, std::string_view locale) {
    return collate(a, b, locale, true);
}

bool Text::localizedStandardContains(std::string_view text, std::string_view needle, std::string_view locale) {
    // Reduces the id to its language, so "tr_TR" and "tr" choose the same folding.
    const std::string language = icu::Locale(std::string(locale).c_str()).getLanguage();
    const bool turkic = language == "tr" || language == "az";
    icu::UnicodeString wanted = searchForm(needle, turkic);
    // A needle made only of non-spacing marks folds to nothing as well and counts as not found.
    if (wanted.isEmpty()) return false;
    return searchForm(text, turkic).indexOf(wanted) >= 0;
}

std::string Text::searchFolded(std::string_view text, std::string_view locale) {
    const std::string language = icu::Locale(std::string(locale).c_str()).getLanguage();
    // The language test has to stay the same as in localizedStandardContains, or searches on
    // folded text would answer differently. Text and needle need the same locale for that reason.
    return toUtf8(searchForm(text, language == "tr" || language == "az"));
}

bool Text::foldedContains(std::string_view foldedText, std::string_view foldedNeedle) {
    // memmem finds an empty needle at the start of anything, so this case is settled first to
    // agree with localizedStandardContains.
    if (foldedNeedle.empty()) return false;
    // Both are well-formed UTF-8, which no code point's bytes can match
    // inside another's, so a byte match is a match of whole code points.
    return memmem(foldedText.data(), foldedText.size(), foldedNeedle.data(), foldedNeedle.size()) != nullptr;
}

std::string Text::formatNumber(double value, int minFractionDigits, int maxFractionDigits, std::string_view locale) {
    // Checked before a formatter is looked up, so a bad range never enters the cache and the
    // message carries both numbers.
    if (minFractionDigits < 0 || maxFractionDigits < minFractionDigits) {
        throw std::invalid_argument("fraction digits " + std::to_string(minFractionDigits) + " to " +
                                    std::to_string(maxFractionDigits));
    }
    UErrorCode status = U_ZERO_ERROR;
    // ICU calls do nothing once the status holds an error, so a single check after the chain
    // covers both steps. In en_US, 1234.5 with 0 to 2 digits gives "1,234.5".
    icu::UnicodeString formatted =
        numberFormatter(locale, minFractionDigits, maxFractionDigits).formatDouble(value, status).toString(status);
    checkIcu(status, "number formatting");
    return toUtf8(formatted);
}

}  // namespace tovira
