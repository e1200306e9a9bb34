#include "dictation/focused_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovira {
namespace {

TEST(FocusedTextTest, LeadingSpace) {
    struct Case {
        std::optional<std::string> before;
        std::string text;
        bool space;
    };
    const Case cases[] = {
        {std::nullopt, "слово", false},  // caret at the start of the field
        {"a", "", false},
        {"a", "word", true},
        {"я", "слово", true},
        {"\u0438\u0306", "Так", true},  // й written as и plus a combining breve: one character
        {"(", "word", false},
        {"-", "word", false},
        {"«", "слово", false},
        {"„", "слово", false},
        {"/", "path", false},
        {" ", "word", false},
        {"\n", "word", false},
        {"\r\n", "word", false},
        {"\u00A0", "word", false},  // no-break space is white space
        {"\u2028", "word", false},  // line separator
        {"a", " word", false},
        {"a", "\u3000word", false},
        {"a", ", word", false},
        {"a", ".", false},
        {"a", "… далі", false},
        {"a", "»", false},
        {"a", "-word", true},     // a hyphen opens, it does not close
        {"a", "(word)", true},
        {")", "word", true},
        {"👍🏽", "word", true},
        {".", "Word", true},
        {"a", "\u0301x", true},   // a lone combining mark is no closer
    };
    for (const Case& c : cases) {
        const FocusedText focused{.characterBefore = c.before};
        EXPECT_EQ(focused.needsLeadingSpace(c.text), c.space)
            << "before \"" << c.before.value_or("<none>") << "\" text \"" << c.text << "\"";
    }
}

}  // namespace
}  // namespace tovira
