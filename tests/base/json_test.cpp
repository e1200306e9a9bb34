/*
 * Tests the Json value type, its writer and parser, and JsonReader, which reads typed members out
 * of a parsed document. Much of it goes round in a circle: values are written, parsed back and
 * compared, so the writer's output must stay within what the parser accepts and equality must
 * bridge the whole reals that return as integers. Faults arrive as JsonError, which holds a path
 * such as summary.gaps[0].start beside its message, and both the writer and the reader must build
 * that path correctly. Several tests use objects of twenty or more members to check that size does
 * not change the outcome.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tovira {
namespace {

// Default options: no white space, members in the order they were set, and slashes escaped.
std::string compact(const Json& value) { return writeJson(value); }
std::string sorted(const Json& value) { return writeJson(value, {.sortedKeys = true}); }

// ---------------------------------------------------------------------------
// Writing

TEST(JsonWriteTest, SortsKeysAtEveryLevelInByteOrder) {
    // Byte order of UTF-8 is code-point order: "z" (7A) < "é" (C3 A9) <
    // "ｚ" (EF BD 9A) < "😀" (F0 …). UTF-16 order would put "😀" (D83D) before "ｚ".
    Json value = Json::object()
                     .set("b", 1)
                     .set("a", Json::object().set("😀", 1).set("ｚ", 2).set("é", 3).set("z", 4))
                     .set("Z", Json::Array{Json::object().set("y", 1).set("x", 2)})
                     .set("ab", true);
    // Sorting also reaches the object inside the array. "Z" (5A) comes before "a" (61), and "a"
    // before "ab" because a prefix sorts first.
    EXPECT_EQ(sorted(value), R"({"Z":[{"x":2,"y":1}],"a":{"z":4,"é":3,"ｚ":2,"😀":1},"ab":true,"b":1})");
    EXPECT_EQ(compact(value), R"({"b":1,"a":{"😀":1,"ｚ":2,"é":3,"z":4},"Z":[{"y":1,"x":2}],"ab":true})");
}

TEST(JsonWriteTest, SortsObjectsTooLargeForTheStack) {
    Json value = Json::object();
    std::string expected = "{";
    // Counting from 1000 gives all the keys the same length, so byte order and number order agree.
    // They are inserted backwards, so the writer has to sort in earnest.
    for (int i = 99; i >= 0; --i) value.set("k" + std::to_string(1000 + i), i);
    for (int i = 0; i < 100; ++i) {
        if (i > 0) expected += ',';
        expected += "\"k" + std::to_string(1000 + i) + "\":" + std::to_string(i);
    }
    expected += "}";
    EXPECT_EQ(sorted(value), expected);
}

TEST(JsonWriteTest, SetReplacesInPlaceAndRemoveDrops) {
    Json value = Json::object().set("a", 1).set("b", 2).set("c", 3);
    // A second set keeps the member's place at the front and may change its type, here from a
    // number to text.
    value.set("a", "first");
    EXPECT_TRUE(value.remove("b"));
    EXPECT_FALSE(value.remove("b"));
    // An empty optional adds no member at all, rather than a null one, so "d" is missing from the
    // output.
    value.setIfPresent("d", std::optional<std::string>()).setIfPresent("e", std::optional<double>(0.5));
    EXPECT_EQ(compact(value), R"({"a":"first","c":3,"e":0.5})");
}

TEST(JsonWriteTest, SlashesEscapedOrPlain) {
    Json value = Json::object().set("url/path", "https://hub/a/b");
    // Slashes are escaped by default, in keys as well as values. JSON allows both forms, and they
    // read back as the same text.
    EXPECT_EQ(writeJson(value), R"({"url\/path":"https:\/\/hub\/a\/b"})");
    EXPECT_EQ(writeJson(value, {.escapeSlashes = false}), R"({"url/path":"https://hub/a/b"})");
}

TEST(JsonWriteTest, PrettyFormExactBytes) {
    Json value = Json::object()
                     .set("text", "a/b")
                     .set("empty", Json::array())
                     .set("none", Json::object())
                     .set("list", Json::Array{1, Json::object().set("y", nullptr).set("x", false)})
                     .set("nested", Json::object().set("k", Json::Array{Json::array()}));
    // The layout has a space on both sides of the colon and two spaces of indent a level. Empty
    // arrays and objects stay on one line, even as elements, and no newline ends the text.
    EXPECT_EQ(writeJson(value, {.pretty = true, .sortedKeys = true, .escapeSlashes = false}),
              "{\n"
              "  \"empty\" : [],\n"
              "  \"list\" : [\n"
              "    1,\n"
              "    {\n"
              "      \"x\" : false,\n"
              "      \"y\" : null\n"
              "    }\n"
              "  ],\n"
              "  \"nested\" : {\n"
              "    \"k\" : [\n"
              "      []\n"
              "    ]\n"
              "  },\n"
              "  \"none\" : {},\n"
              "  \"text\" : \"a/b\"\n"
              "}");
    EXPECT_EQ(writeJson(Json::array(), {.pretty = true}), "[]");
    EXPECT_EQ(writeJson(Json("x"), {.pretty = true}), "\"x\"");
}

TEST(JsonWriteTest, StringEscapesAndInvalidUtf8) {
    // U+FFFD, the replacement character, as its three UTF-8 bytes.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        // A std::string rather than a C string, because one input holds a zero byte and needs an
        // explicit length.
        std::string input;
        std::string written;  // between the quotes
    };
    // Ill-formed bytes are replaced by the longest piece that could begin a valid sequence. E2 82
    // is a true beginning cut short, so it gives one replacement; in E0 80 AF the second byte is
    // already impossible after E0, so all three bytes are replaced one by one.
    const Case cases[] = {
        {"quote and backslash", "a\"b\\c", R"(a\"b\\c)"},
        {"named controls", "\b\f\n\r\t", R"(\b\f\n\r\t)"},
        {"other controls lower-case hex", std::string("\x00\x01\x1f", 3), R"(\u0000\u0001\u001f)"},
        {"delete stays raw", "\x7f", "\x7f"},
        {"non-ASCII stays raw", "Нарада — 😀 \u2028", "Нарада — 😀 \u2028"},
        {"lone continuation byte", "a\x80z", "a" + fffd + "z"},
        {"invalid lead byte", "\xff", fffd},
        {"truncated at the end", "a\xD0", "a" + fffd},
        {"truncated three-byte form is one replacement", "\xE2\x82z", fffd + "z"},
        {"overlong form", "\xC0\xAF", fffd + fffd},
        {"overlong three-byte form", "\xE0\x80\xAF", fffd + fffd + fffd},
        {"overlong four-byte form", "\xF0\x8F\xBF\xBF", fffd + fffd + fffd + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"highest code point stays", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string written = compact(Json(c.input));
        EXPECT_EQ(written, "\"" + c.written + "\"");
        // The output always reads back: as the input, or as the input with
        // its ill-formed bytes replaced.
        bool replaced = c.written.find(fffd) != std::string::npos;
        // The replaced rows contain nothing that needs an escape, so their written form can be
        // compared directly with the decoded text.
        EXPECT_EQ(parseJson(written).asString(), replaced ? c.written : c.input);
    }
    // Keys go through the same escaping.
    EXPECT_EQ(compact(Json::object().set("a\n\xff", 1)), "{\"a\\n" + fffd + "\":1}");
}

TEST(JsonWriteTest, RealsInShortestFormReadBackBitIdentical) {
    struct Case {
        double value;
        const char* written;
    };
    // A whole real loses its fraction, so 123.0 becomes "123" and returns as an integer. Negative
    // zero must keep its ".0": an integer has no negative zero, and the sign would be lost. 2^63
    // and larger are written as plain digits and rely on the parser to turn them into reals.
    const Case cases[] = {
        {0.1, "0.1"},
        {1e-7, "1e-07"},
        {786297600.123456, "786297600.123456"},
        {-0.0, "-0.0"},
        {2.5, "2.5"},
        {1e300, "1e+300"},
        {123.0, "123"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {9223372036854775808.0, "9223372036854775808"},      // 2^63, just above int64
        {1.2345678901234568e20, "123456789012345683968"},    // above uint64 too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        std::string written = compact(Json(c.value));
        EXPECT_EQ(written, c.written);
        double back = parseJson(written).asDouble();
        // Bits are compared because == holds 0.0 and -0.0 to be equal and would miss a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(c.value));
    }
}

TEST(JsonWriteTest, IntegersAsIntegers) {
    // The smallest int64 has no positive counterpart, so it cannot be written by negating it first
    // and then printing the digits.
    EXPECT_EQ(compact(Json::Array{0, -1, std::numeric_limits<std::int64_t>::max(),
                                  std::numeric_limits<std::int64_t>::min()}),
              "[0,-1,9223372036854775807,-9223372036854775808]");
}

TEST(JsonWriteTest, NonFiniteRealFailsNamingItsPath) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Puts the number under test three levels down, through object, array and object, so that the
    // path needs both a dot and an index.
    auto gaps = [](double start) {
        return Json::object()
            .set("title", "x")
            .set("summary",
                 Json::object().set("gaps", Json::Array{Json::object().set("start", start).set("end", 1.0)}));
    };
    struct Case {
        const char* name;
        Json value;
        std::string path;
        std::string message;
    };
    // The path starts at the root without a leading dot, so a top-level array gives [1].d[1] and a
    // bare number gives an empty path.
    const Case cases[] = {
        {"nested member", gaps(nan), "summary.gaps[0].start", "not a finite number (nan)"},
        {"infinity", gaps(inf), "summary.gaps[0].start", "not a finite number (inf)"},
        {"top level", Json(-inf), "", "not a finite number (-inf)"},
        {"element of a top-level array", Json::Array{1.0, Json::object().set("d", Json::Array{0, nan})}, "[1].d[1]",
         "not a finite number (nan)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sorted and pretty writer takes other paths through objects.
        for (bool arranged : {false, true}) {
            try {
                writeJson(c.value, {.pretty = arranged, .sortedKeys = arranged});
                ADD_FAILURE() << "written";
            } catch (const JsonError& error) {
                EXPECT_EQ(error.path(), c.path);
                EXPECT_EQ(error.message(), c.message);
                // The text joins path and message with a colon, and drops the colon when there is
                // no path to show.
                EXPECT_EQ(std::string(error.what()), c.path.empty() ? c.message : c.path + ": " + c.message);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Parsing

TEST(JsonParseTest, ReadsEveryType) {
    Json value = parseJson(R"( {"n":null,"t":true,"f":false,"i":-42,"r":2.5,"e":1E3,"s":"a\/b\u00e9\ud83d\ude00",
                               "a":[1,[],{}],"o":{"x":{}}} )");
    ASSERT_TRUE(value.isObject());
    EXPECT_TRUE(value.find("n")->isNull());
    EXPECT_TRUE(value.find("t")->asBool());
    EXPECT_FALSE(value.find("f")->asBool());
    EXPECT_EQ(value.find("i")->type(), Json::Type::integer);
    EXPECT_EQ(value.find("i")->asInt(), -42);
    EXPECT_EQ(value.find("r")->type(), Json::Type::real);
    // 1E3 is whole, but a number written with an exponent is a real: the spelling sets the type,
    // not the value.
    EXPECT_EQ(value.find("e")->type(), Json::Type::real);
    EXPECT_EQ(value.find("e")->asDouble(), 1000.0);
    EXPECT_EQ(value.find("s")->asString(), "a/bé😀");
    EXPECT_EQ(value.find("a")->asArray().size(), 3u);
    EXPECT_TRUE(value.find("o")->find("x")->isObject());
    // Members keep document order for writing in insertion order.
    EXPECT_EQ(writeJson(value.asObject()[8].second), R"({"x":{}})");
    // Together with the index 8 used above for "o", the ninth member, this shows that parsing does
    // not reorder members.
    EXPECT_EQ(value.asObject().front().first, "n");
    EXPECT_EQ(value.asObject().back().first, "o");
}

TEST(JsonParseTest, IntegersBeyondInt64BecomeReals) {
    struct Case {
        const char* text;
        Json::Type type;
        double value;
    };
    // The type changes exactly at the ends of int64. A number one step outside is rounded to the
    // nearest double, so -9223372036854775809 reads as -2^63.
    const Case cases[] = {
        {"9223372036854775807", Json::Type::integer, 9223372036854775807.0},
        {"-9223372036854775808", Json::Type::integer, -9223372036854775808.0},
        {"9223372036854775808", Json::Type::real, 9223372036854775808.0},
        {"18446744073709551616", Json::Type::real, 18446744073709551616.0},
        {"-9223372036854775809", Json::Type::real, -9223372036854775809.0},
        {"123456789012345678901234567890", Json::Type::real, 1.2345678901234568e29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Json value = parseJson(c.text);
        EXPECT_EQ(value.type(), c.type);
        EXPECT_EQ(value.asDouble(), c.value);
    }
    // The table cannot prove this value exact, since as a double the largest int64 rounds up to
    // 2^63, the same as its neighbour. Only asInt tells them apart.
    EXPECT_EQ(parseJson("9223372036854775807").asInt(), std::numeric_limits<std::int64_t>::max());

    // Digits inside strings are left alone when large integers are widened.
    Json mixed = parseJson(R"({"s":"x\"123456789012345678901234567890","big":[123456789012345678901234567890,-1]})");
    // The escaped quote does not end the string, so a scan for long numbers must not take the
    // digits after it for a bare number.
    EXPECT_EQ(mixed.find("s")->asString(), "x\"123456789012345678901234567890");
    EXPECT_EQ(mixed.find("big")->asArray()[0].asDouble(), 1.2345678901234568e29);
    // The small number beside the widened one stays an integer; widening applies to single
    // numbers, not to the whole document.
    EXPECT_EQ(mixed.find("big")->asArray()[1].type(), Json::Type::integer);
}

TEST(JsonParseTest, DuplicateKeysLastWins) {
    // The last value wins but the first position stays: "a" comes before "b" although its final
    // value was read after it.
    EXPECT_EQ(compact(parseJson(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
    // Large objects take another path to find repeated keys.
    std::string text = "{";
    for (int i = 0; i < 20; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // Twenty different keys plus one repeat. The size must stay 20, with the new value at index 3
    // where "k3" first stood.
    text += R"("k3":"again"})";
    Json value = parseJson(text);
    EXPECT_EQ(value.asObject().size(), 20u);
    EXPECT_EQ(value.asObject()[3].second.asString(), "again");
}

TEST(JsonParseTest, MalformedDocumentsFail) {
    struct Case {
        const char* name;
        std::string text;
        // A piece of the message to look for, which leaves the rest of the wording free to change.
        const char* fault;
    };
    const Case cases[] = {
        {"empty", "", "empty document"},
        {"only whitespace", " \n ", "empty document"},
        {"unclosed object", "{\"a\":1", "malformed"},
        {"unclosed array", "[1,2", "malformed"},
        {"trailing comma", "[1,]", "malformed"},
        {"trailing comma in object", "{\"a\":1,}", "malformed"},
        {"missing colon", "{\"a\" 1}", "malformed"},
        {"unquoted key", "{a:1}", "malformed"},
        {"trailing content", "{} x", "malformed"},
        {"two values", "1 2", "malformed"},
        {"single quotes", "'a'", ""},
        {"bad literal", "nul", "invalid literal"},
        {"leading zero", "01", "number"},
        {"bare fraction point", "1.", "number"},
        {"out of range real", "1e400", "number"},
        {"NaN", "NaN", ""},
        {"unterminated string", "\"abc", ""},
        {"raw control character", "\"a\x01\"", "control character"},
        {"invalid UTF-8", "\"\xff\"", "UTF-8"},
        {"overlong UTF-8", "\"\xC0\xAF\"", "UTF-8"},
        {"lone surrogate escape", R"("\ud800")", "string"},
        {"bad escape", R"("\q")", "string"},
        {"large integer with leading zero", "0123456789012345678901234", "number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parseJson(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const JsonError& error) {
            std::string what = error.what();
            // A search limited to position 0 tests for a prefix: the result is 0 only when the
            // message starts with it.
            EXPECT_EQ(what.rfind("invalid JSON: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.fault), std::string::npos) << what;
        }
    }
}

// Parsed where it lies, a text gives what its copy gives, whatever the
// padding after it holds: the bytes there are never part of the document.
TEST(JsonParseTest, PaddedTextParsesAsItsCopy) {
    // Two valid texts and four that fail, so results and error messages are both compared. The
    // second has a number to widen and the same kind of digits in a string.
    const std::string texts[] = {
        R"({"a":[1,2.5,"x\"y"],"b":null,"c":{"d":true}})",
        R"({"big":123456789012345678901234567890,"s":"9223372036854775808"})",
        "[1,2",
        "{} x",
        "",
        "\"\xff\"",
    };
    // The paddings include bytes that mean something in JSON. A brace or quote read as content
    // would change the result or the message.
    for (const std::string padding : {std::string(jsonPadding, ' '), std::string(jsonPadding, '}'),
                                      std::string(jsonPadding, '"'), std::string(jsonPadding, '\0')}) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(text);
            const std::string buffer = text + padding;
            // The view ends where the text does, while the buffer behind it goes on for
            // jsonPadding more bytes. The buffer must outlive the parse.
            const std::string_view lying(buffer.data(), text.size());
            std::optional<Json> copied, padded;
            // "parsed" means that no error came, so the two messages also match when both calls
            // succeed.
            std::string copiedFault = "parsed", paddedFault = "parsed";
            try {
                copied = parseJson(text);
            } catch (const JsonError& error) {
                copiedFault = error.what();
            }
            try {
                padded = parsePaddedJson(lying);
            } catch (const JsonError& error) {
                paddedFault = error.what();
            }
            // Two empty optionals are equal, so this holds for the failing texts too; the messages
            // are compared separately.
            EXPECT_EQ(padded, copied);
            EXPECT_EQ(paddedFault, copiedFault);
        }
    }
}

TEST(JsonParseTest, WrittenDocumentsReadBackEqual) {
    Json meeting = Json::object()
                       .set("id", "6F1C2A9E-0B7D-4C1E-9A3B-2D5E8F7A6C41")
                       .set("title", "Планування / Q3 \"big\"")
                       .set("createdAt", 786297600.123456)
                       .set("duration", 0.0)
                       .set("segmentOverrides", Json::object().set("12", "").set("2", "x"))
                       .set("segments", Json::Array{Json::object()
                                                        .set("id", 1)
                                                        .set("start", 0.1)
                                                        .set("end", 2.75)
                                                        .set("text", "tab\there\nline")
                                                        .set("speaker", "me")})
                       .set("bookmarks", Json::array());
    // The second set of options changes member order and white space, the third the escaping.
    // Neither may change the value read back.
    for (JsonWriteOptions options : {JsonWriteOptions{}, JsonWriteOptions{.pretty = true, .sortedKeys = true},
                                     JsonWriteOptions{.escapeSlashes = false}}) {
        // Equality has to look across number types here: a whole real may come back as an integer,
        // as 123.0 is written "123", and the duration must still match.
        EXPECT_EQ(parseJson(writeJson(meeting, options)), meeting);
    }
}

// ---------------------------------------------------------------------------
// The value type

TEST(JsonValueTest, Equality) {
    struct Case {
        const char* name;
        Json a;
        Json b;
        bool equal;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // For int64 max against 2^63, turning the integer into a double would round it up and make the
    // two look equal, so the comparison must be exact. NaN follows the floating-point rule and
    // differs even from itself.
    const Case cases[] = {
        {"member order is ignored", parseJson(R"({"a":1,"b":[1,2]})"), parseJson(R"({"b":[1,2],"a":1})"), true},
        {"element order matters", parseJson("[1,2]"), parseJson("[2,1]"), false},
        {"integer equals real of same value", Json(3), Json(3.0), true},
        {"integer differs from real with fraction", Json(3), Json(3.5), false},
        {"int64 max is not 2^63", Json(std::numeric_limits<std::int64_t>::max()), Json(9223372036854775808.0), false},
        {"NaN equals nothing", Json(nan), Json(nan), false},
        {"zero equals negative zero", Json(0.0), Json(-0.0), true},
        {"null is not false", Json(nullptr), Json(false), false},
        {"text is not a number", Json("1"), Json(1), false},
        {"missing member", parseJson(R"({"a":1})"), parseJson(R"({"a":1,"b":1})"), false},
        {"different member value", parseJson(R"({"a":{"x":1}})"), parseJson(R"({"a":{"x":2}})"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Tried both ways round, because a mixed pair or a member present on one side only could
        // give a different answer when swapped.
        EXPECT_EQ(c.b == c.a, c.equal);
    }
    // Large objects compare by sorted keys.
    Json forward = Json::object();
    Json backward = Json::object();
    // The same twenty members go in forwards and backwards, so only a comparison that ignores
    // order finds them equal.
    for (int i = 0; i < 20; ++i) forward.set("k" + std::to_string(i), i);
    for (int i = 19; i >= 0; --i) backward.set("k" + std::to_string(i), i);
    EXPECT_EQ(forward, backward);
    // The keys still match; only the value of "k7" goes from 7 to 8, so the comparison has to look
    // at values as well.
    backward.set("k7", 8);
    EXPECT_FALSE(forward == backward);
}

TEST(JsonValueTest, TypedAccess) {
    EXPECT_EQ(Json(3.0).asInt(), 3);
    // -2^63 is the lowest int64 and converts; 2^63, two lines below, is one above the highest and
    // throws. NaN must be refused too, as converting it to an integer is undefined in C++.
    EXPECT_EQ(Json(-9223372036854775808.0).asInt(), std::numeric_limits<std::int64_t>::min());
    EXPECT_THROW(Json(3.5).asInt(), JsonError);
    EXPECT_THROW(Json(9223372036854775808.0).asInt(), JsonError);
    EXPECT_THROW(Json(std::numeric_limits<double>::quiet_NaN()).asInt(), JsonError);
    // Integers widen to reals, but text is not converted even when it holds a number.
    EXPECT_EQ(Json(7).asDouble(), 7.0);
    EXPECT_THROW(Json("7").asDouble(), JsonError);
    EXPECT_THROW(Json(1).asString(), JsonError);
    EXPECT_THROW(Json::object().asArray(), JsonError);
    // Looking up a member in something that is not an object gives null, where the typed accessors
    // throw.
    EXPECT_EQ(Json(1).find("a"), nullptr);
}

// ---------------------------------------------------------------------------
// Reading records

const Json& readerDocument() {
    // Static, so the reference handed out stays valid for the reader built on it. The value 1e19
    // is whole but above the int64 limit of about 9.2e18, and "unknown" is a member that no case
    // reads.
    static const Json document = parseJson(R"({
        "title": "Plan", "count": 3, "ratio": 0.5, "whole": 2.0, "huge": 1e19, "flag": false,
        "none": null, "items": [1, 2], "nested": {"x": 1}, "unknown": "ignored"
    })");
    return document;
}

// Turns an optional into text for the table. The branch is chosen at compile time because
// std::to_string has no overload for strings.
template <class T>
std::string show(const std::optional<T>& value) {
    if (!value) return "absent";
    if constexpr (std::is_same_v<T, std::string>) return *value;
    else return std::to_string(*value);
}

TEST(JsonReaderTest, RequiredOptionalNullAndWrongType) {
    using Read = std::function<std::string(const JsonReader&)>;
    struct Case {
        Read read;
        std::string expected;  // the value read, or what() of the failure
    };
    // The required getters tell a missing member from a null one. The optional getters treat both
    // as absent but still refuse a wrong type. An integer may be spelled 2.0, but not 0.5.
    // std::to_string gives reals six decimals and shows false as 0.
    const Case cases[] = {
        {[](auto& r) { return r.requiredString("title"); }, "Plan"},
        {[](auto& r) { return r.requiredString("absent"); }, "meeting.absent: missing"},
        {[](auto& r) { return r.requiredString("none"); }, "meeting.none: null"},
        {[](auto& r) { return r.requiredString("count"); }, "meeting.count: expected a string"},
        {[](auto& r) { return std::to_string(r.requiredInt("count")); }, "3"},
        {[](auto& r) { return std::to_string(r.requiredInt("whole")); }, "2"},
        {[](auto& r) { return std::to_string(r.requiredInt("ratio")); }, "meeting.ratio: expected an integer"},
        {[](auto& r) { return std::to_string(r.requiredInt("huge")); }, "meeting.huge: expected an integer"},
        {[](auto& r) { return std::to_string(r.requiredInt("title")); }, "meeting.title: expected an integer"},
        {[](auto& r) { return std::to_string(r.requiredDouble("count")); }, "3.000000"},
        {[](auto& r) { return std::to_string(r.requiredDouble("title")); }, "meeting.title: expected a number"},
        {[](auto& r) { return std::to_string(r.requiredBool("flag")); }, "0"},
        {[](auto& r) { return std::to_string(r.requiredBool("count")); }, "meeting.count: expected a boolean"},
        {[](auto& r) { return std::to_string(r.requiredArray("items").size()); }, "2"},
        {[](auto& r) { return std::to_string(r.requiredArray("nested").size()); }, "meeting.nested: expected an array"},
        {[](auto& r) { return std::to_string(r.requiredArray("none").size()); }, "meeting.none: null"},
        {[](auto& r) { return std::to_string(r.requiredObject("nested").requiredInt("x")); }, "1"},
        {[](auto& r) { return r.requiredObject("items").path(); }, "meeting.items: expected an object"},
        {[](auto& r) { return r.requiredObject("nested").requiredString("y"); }, "meeting.nested.y: missing"},
        {[](auto& r) { return show(r.optionalString("title")); }, "Plan"},
        {[](auto& r) { return show(r.optionalString("absent")); }, "absent"},
        {[](auto& r) { return show(r.optionalString("none")); }, "absent"},
        {[](auto& r) { return show(r.optionalString("count")); }, "meeting.count: expected a string"},
        {[](auto& r) { return show(r.optionalInt("none")); }, "absent"},
        {[](auto& r) { return show(r.optionalInt("ratio")); }, "meeting.ratio: expected an integer"},
        {[](auto& r) { return show(r.optionalDouble("whole")); }, "2.000000"},
        {[](auto& r) { return show(r.optionalBool("absent")); }, "absent"},
        {[](auto& r) { return show(r.optionalBool("title")); }, "meeting.title: expected a boolean"},
        {[](auto& r) { return std::string(r.optionalArray("none") ? "present" : "absent"); }, "absent"},
        {[](auto& r) { return std::string(r.optionalArray("flag") ? "present" : "absent"); },
         "meeting.flag: expected an array"},
        {[](auto& r) { return std::string(r.optionalObject("absent") ? "present" : "absent"); }, "absent"},
        {[](auto& r) { return std::string(r.optionalObject("title") ? "present" : "absent"); },
         "meeting.title: expected an object"},
        {[](auto& r) { return r.optionalObject("nested")->path(); }, "meeting.nested"},
    };
    // The name given here becomes the first part of the paths in the expected messages.
    JsonReader reader(readerDocument(), "meeting");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The cases have no names, so the index and the expected text point to the one that
        // failed.
        SCOPED_TRACE("case " + std::to_string(i) + ", expecting " + cases[i].expected);
        std::string outcome;
        try {
            outcome = cases[i].read(reader);
        } catch (const JsonError& error) {
            // A failure becomes ordinary text, so a read that should have thrown shows up as a
            // plain mismatch.
            outcome = error.what();
        }
        EXPECT_EQ(outcome, cases[i].expected);
    }
}

TEST(JsonReaderTest, NestedElementPaths) {
    Json document = parseJson(R"({
        "summary": {"actions": [{"text": "a", "sourceSegmentIDs": [1, 2]},
                                {"text": "b", "sourceSegmentIDs": [3, "4"]},
                                {"sourceSegmentIDs": []}],
                    "gaps": [1]},
        "segmentOverrides": {"2": "", "12": 5}
    })");
    // With no name given, paths begin at the first member: "summary", not ".summary".
    JsonReader reader(document);
    JsonReader summary = reader.requiredObject("summary");
    // The third action has no text, yet building the readers succeeds; a member is checked only
    // when it is asked for.
    auto actions = summary.requiredObjectArray("actions");
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].requiredString("text"), "a");
    EXPECT_EQ(actions[0].requiredIntArray("sourceSegmentIDs"), (std::vector<std::int64_t>{1, 2}));

    // Returns path and message as a pair. A read that does not throw gives "no failure", which
    // matches none of the paths expected below.
    auto failure = [](const std::function<void()>& read) {
        try {
            read();
        } catch (const JsonError& error) {
            return std::pair(error.path(), error.message());
        }
        return std::pair(std::string("no failure"), std::string());
    };
    EXPECT_EQ(failure([&] { actions[2].requiredString("text"); }),
              std::pair(std::string("summary.actions[2].text"), std::string("missing")));
    // The path points to the element at fault, not just the array: in [3, "4"] it is index 1. Text
    // is not turned into a number.
    EXPECT_EQ(failure([&] { actions[1].requiredIntArray("sourceSegmentIDs"); }),
              std::pair(std::string("summary.actions[1].sourceSegmentIDs[1]"), std::string("expected an integer")));
    // Optional covers only a missing or null array. One that is present must hold nothing but
    // objects.
    EXPECT_EQ(failure([&] { summary.optionalObjectArray("gaps"); }),
              std::pair(std::string("summary.gaps[0]"), std::string("expected an object")));
    // The entry "2" is valid even though its text is empty; the path names the entry whose value
    // is a number.
    EXPECT_EQ(failure([&] { reader.requiredStringMap("segmentOverrides"); }),
              std::pair(std::string("segmentOverrides.12"), std::string("expected a string")));
    EXPECT_EQ(failure([&] { summary.requiredStringArray("gaps"); }),
              std::pair(std::string("summary.gaps[0]"), std::string("expected a string")));
    EXPECT_FALSE(summary.optionalObjectArray("overviewPoints"));
    EXPECT_FALSE(summary.optionalStringArray("notes"));
    // Only puts the path together and looks nothing up: "gaps" has a single element, yet index 4
    // is accepted.
    EXPECT_EQ(summary.memberPath("gaps", 4), "summary.gaps[4]");

    Json overrides = parseJson(R"({"segmentOverrides": {"2": "", "12": "twelve"}})");
    // The map sorts its keys as text, so "12" comes before "2".
    EXPECT_EQ(JsonReader(overrides).requiredStringMap("segmentOverrides"),
              (std::map<std::string, std::string>{{"12", "twelve"}, {"2", ""}}));
}

TEST(JsonReaderTest, TopLevelArrayOfObjects) {
    Json day = parseJson(R"([{"id": "A", "date": "2026-12-14T17:11:21Z"}, {"id": "B"}])");
    // For documents whose top level is an array. The readers it returns have an index alone as
    // their path, so errors read [1].date.
    auto entries = JsonReader::objectArray(day);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].requiredString("date"), "2026-12-14T17:11:21Z");
    try {
        entries[1].requiredString("date");
        ADD_FAILURE();
    } catch (const JsonError& error) {
        EXPECT_STREQ(error.what(), "[1].date: missing");
    }
    EXPECT_THROW(JsonReader::objectArray(parseJson("{}")), JsonError);
    try {
        // One element of the wrong type fails the whole call; the valid object before it is not
        // returned by itself.
        JsonReader::objectArray(parseJson(R"([{}, 3])"));
        ADD_FAILURE();
    } catch (const JsonError& error) {
        EXPECT_EQ(error.path(), "[1]");
        EXPECT_EQ(error.message(), "expected an object");
    }
}

TEST(JsonReaderTest, RefusesAValueThatIsNotAnObject) {
    Json array = parseJson("[]");
    try {
        // The check is made in the constructor, so a reader that exists has an object behind it.
        // The name given serves as the path in the message.
        JsonReader reader(array, "plan");
        ADD_FAILURE();
    } catch (const JsonError& error) {
        EXPECT_STREQ(error.what(), "plan: expected an object");
    }
}

}  // namespace
}  // namespace tovira
