/*
 * Checks the text made for a byte count, first with the locale passed in and then with the one
 * taken from the application's strings. Units are decimal: whole megabytes below 1,000,000,000
 * bytes, and from there gigabytes with at most one decimal.
 */
#include "ui/style/byte_size_text.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/localized.h"
#include "base/log.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

// A count, the locale passed with it and the exact text expected, including the no-break space
// that groups thousands in Ukrainian.
struct SizeCase {
    std::int64_t bytes;
    const char* locale;
    std::string text;
};

// The unit is chosen from the count before rounding, so 999,999,999 reads as 1000 MB and not 1 GB.
// A negative count reads as zero. German gets its decimal comma but Ukrainian unit names.
TEST(ByteSizeText, MegabytesBelowAGigabyteThenGigabytesInTheLocale) {
    const std::vector<SizeCase> cases = {
        {0, "uk_UA", "0 МБ"},
        {-1, "uk_UA", "0 МБ"},
        {499'999, "uk_UA", "0 МБ"},
        // Megabytes round halves away from zero.
        {500'000, "uk_UA", "1 МБ"},
        {2'500'000, "uk_UA", "3 МБ"},
        {734'003'200, "uk_UA", "734 МБ"},
        {999'499'999, "uk_UA", "999 МБ"},
        {999'999'999, "uk_UA", "1000 МБ"},
        {1'000'000'000, "uk_UA", "1 ГБ"},
        {1'500'000'000, "uk_UA", "1,5 ГБ"},
        {1'549'999'999, "uk_UA", "1,5 ГБ"},
        // Gigabytes round halves to even, as the platform's number formatter does.
        {1'250'000'000, "uk_UA", "1,2 ГБ"},
        {1'350'000'000, "uk_UA", "1,4 ГБ"},
        {1'450'000'000, "uk_UA", "1,4 ГБ"},
        {2'250'000'000, "uk_UA", "2,2 ГБ"},
        {9'950'000'000, "uk_UA", "10 ГБ"},
        {1'234'500'000'000, "uk_UA", "1\u00A0234,5 ГБ"},
        {999'999'999, "en_US", "1000 MB"},
        {1'500'000'000, "en_US", "1.5 GB"},
        {1'250'000'000, "en_GB", "1.2 GB"},
        {1'234'500'000'000, "en_US", "1,234.5 GB"},
        {4'200'000'000, "en", "4.2 GB"},
        {4'200'000'000, "de_DE", "4,2 ГБ"},
        // No language at all is not English.
        {500'000'000, "", "500 МБ"},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(byteSizeText(c.bytes, c.locale), c.text) << c.bytes << " in " << c.locale;
    }
}

TEST(ByteSizeText, FollowsTheApplicationLocale) {
    const Localized untranslated;
    {
        // In force until the block ends, so it is gone before the English one is set.
        const Localized::Override strings(untranslated);
        EXPECT_EQ(byteSizeText(1'500'000'000), "1,5 ГБ");
    }
    testing::TempDir folder;
    // The table holds no unit names, so MB and GB below come from the language and not from a
    // translation.
    folder.write("en.json", R"({"Сьогодні": "Today"})");
    const Localized english(folder.path(), "en", Logger(std::make_shared<CapturingLogSink>(), "test"));
    const Localized::Override strings(english);
    EXPECT_EQ(byteSizeText(1'500'000'000), "1.5 GB");
    EXPECT_EQ(byteSizeText(250'000'000), "250 MB");
}

}  // namespace
}  // namespace tovira
