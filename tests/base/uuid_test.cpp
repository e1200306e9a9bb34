/*
 * Holds Uuid to one text form, 36 characters with hyphens in fixed places, read in either letter
 * case and written in upper case. Parsing gives an empty optional for other forms, so the tests
 * read a text, then compare bytes or write it back. Random ones must also survive that round trip,
 * and order goes by bytes.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

namespace tovira {
namespace {

TEST(UuidTest, ReadsEitherCaseAndWritesUpperCase) {
    const char* upper = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    for (const char* text : {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                             "e621E1f8-C36c-495A-93fC-0c247A3E6e5F"}) {
        auto uuid = Uuid::parse(text);
        ASSERT_TRUE(uuid) << text;
        EXPECT_EQ(uuid->text(), upper);
    }
    auto uuid = Uuid::parse(upper);
    EXPECT_EQ(uuid->bytes()[0], 0xE6);
    EXPECT_EQ(uuid->bytes()[15], 0x5F);
}

TEST(UuidTest, RefusesEveryOtherForm) {
    const char* texts[] = {
        "",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5",            // short
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",          // long
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",         // braces
        "E621E1F8C36C495A93FC0C247A3E6E5F",               // no hyphens
        "E621E1F8C-36C-495A-93FC-0C247A3E6E5F",           // hyphen moved
        "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",           // other separator
        "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",           // not hex
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5 ",           // trailing space
        " E621E1F8-C36C-495A-93FC-0C247A3E6E5",           // leading space
        "E621E1F8-C36C-495A-93FC-+C247A3E6E5F",           // sign
        "E621E1F8--36C-495A-93FC-0C247A3E6E5F",           // hyphen for a digit
        "urn:uuid:e621e1f8-c36c-495a-93fc-0c247a3e6e5f",  // URN
    };
    for (const char* text : texts) EXPECT_FALSE(Uuid::parse(text)) << '"' << text << '"';
    // The length is passed along so that the NUL is the 36th character; as a plain C string the
    // text would end at 35 and only repeat the short case.
    EXPECT_FALSE(Uuid::parse(std::string_view("E621E1F8-C36C-495A-93FC-0C247A3E6E5\0", 36)));
}

TEST(UuidTest, RandomOnesDifferAndCarryVersionAndVariant) {
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        Uuid uuid = Uuid::random();
        // The high half of byte 6 is the version, 4, and the top two bits of byte 8 are binary 10.
        // In the text they show at indexes 14 and 19, the latter as 8, 9, A or B.
        EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
        EXPECT_EQ(uuid.bytes()[8] >> 6, 2);
        std::string text = uuid.text();
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        EXPECT_EQ(Uuid::parse(text), uuid);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(UuidTest, NilIsAllZeros) {
    EXPECT_EQ(Uuid().text(), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(Uuid::parse("00000000-0000-0000-0000-000000000000"), Uuid());
}

TEST(UuidTest, OrdersByBytes) {
    auto a = *Uuid::parse("00000000-0000-0000-0000-0000000000FF");
    // The last byte of b is smaller than that of a, but the byte before it decides: 01 against 00.
    auto b = *Uuid::parse("00000000-0000-0000-0000-000000000100");
    auto c = *Uuid::parse("01000000-0000-0000-0000-000000000000");
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(std::set<Uuid>({c, a, b, a}), (std::set<Uuid>{a, b, c}));
    EXPECT_NE(std::hash<Uuid>{}(a), std::hash<Uuid>{}(b));
}

}  // namespace
}  // namespace tovira
