/*
 * Tests the Defaults key-value store, first in memory and then backed by a JSON file. The typed
 * getters answer with an optional, so a missing key, a value of another type and a stored false
 * stay apart. The file tests share a fixture that opens several stores in turn on one path and
 * captures their log, which shows what reached the disk and what was reported.
 */
#include "base/defaults.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tovira {
namespace {

using testing::TempDir;

TEST(DefaultsTest, TellsAMissingKeyFromAStoredFalse) {
    Defaults defaults;
    EXPECT_EQ(defaults.boolValue("dictationEnabled"), std::nullopt);
    defaults.set("dictationEnabled", false);
    // An empty optional is not equal to false, so this passes only when false was really stored.
    EXPECT_EQ(defaults.boolValue("dictationEnabled"), false);
    EXPECT_TRUE(defaults.contains("dictationEnabled"));
    defaults.remove("dictationEnabled");
    EXPECT_FALSE(defaults.contains("dictationEnabled"));
}

TEST(DefaultsTest, AValueOfAnotherTypeReadsAsMissing) {
    Defaults defaults;
    defaults.set("flag", "yes");
    defaults.set("count", 3);
    // One element of the wrong type makes the whole array read as missing; the getter does not
    // return just the strings. The object below follows the same rule.
    defaults.set("apps", Json(Json::Array{"a", 1}));
    defaults.set("names", Json(Json::Object{{"x", "X"}, {"y", 2}}));
    EXPECT_EQ(defaults.boolValue("flag"), std::nullopt);
    EXPECT_EQ(defaults.stringValue("count"), std::nullopt);
    EXPECT_EQ(defaults.doubleValue("count"), 3.0);  // a whole number still reads as a real
    EXPECT_EQ(defaults.stringArrayValue("apps"), std::nullopt);
    EXPECT_EQ(defaults.stringDictionaryValue("names"), std::nullopt);
}

TEST(DefaultsTest, RegisteredDefaultsAnswerUntilAValueIsStored) {
    Defaults defaults;
    defaults.registerDefaults({{"showsMenuBarIcon", true}});
    EXPECT_EQ(defaults.boolValue("showsMenuBarIcon"), true);
    // contains() looks at stored values only, so a registered default does not count.
    EXPECT_FALSE(defaults.contains("showsMenuBarIcon"));
    defaults.set("showsMenuBarIcon", false);
    EXPECT_EQ(defaults.boolValue("showsMenuBarIcon"), false);
}

TEST(DefaultsTest, ObserversHearRealChangesOfTheirKeyOnly) {
    Defaults defaults;
    int heard = 0;
    auto connection = defaults.observe("appearance", [&] { ++heard; });
    defaults.set("appearance", "dark");
    defaults.set("appearance", "dark");
    defaults.set("summaryLanguage", "en");
    defaults.remove("appearance");
    defaults.remove("appearance");
    // The two are the first set and the first remove. Storing the same value again, changing
    // another key and removing an absent key stay silent.
    EXPECT_EQ(heard, 2);
}

class FileDefaultsTest : public ::testing::Test {
protected:
    TempDir dir;
    std::shared_ptr<CapturingLogSink> sink = std::make_shared<CapturingLogSink>();
    // Built from dir, so dir must be declared first. The config folder does not exist yet, which
    // leaves its creation to Defaults.
    std::filesystem::path file = dir / "config" / "defaults.json";
    Defaults open() { return Defaults(file, Logger(sink, "defaults")); }
};

TEST_F(FileDefaultsTest, ValuesSurviveAReopenAndTheFolderIsCreated) {
    {
        // The inner scope ends this store before the next one opens, so the values read later must
        // come from the file.
        auto defaults = open();
        defaults.set("recordingPillOrigin", "{120, 40}");
        defaults.set("callAppsSeen", Json(Json::Object{{"us.zoom.xos", "zoom.us"}}));
    }
    auto reopened = open();
    EXPECT_EQ(reopened.stringValue("recordingPillOrigin"), "{120, 40}");
    EXPECT_EQ(reopened.stringDictionaryValue("callAppsSeen"),
              (std::map<std::string, std::string>{{"us.zoom.xos", "zoom.us"}}));
    // The exact bytes matter: keys are sorted although the origin was set first, and no newline
    // ends the file.
    EXPECT_EQ(TempDir::read(file),
              "{\n  \"callAppsSeen\" : {\n    \"us.zoom.xos\" : \"zoom.us\"\n  },\n"
              "  \"recordingPillOrigin\" : \"{120, 40}\"\n}");
}

TEST_F(FileDefaultsTest, UnreadableFileIsReportedKeptUntilTheFirstWriteThenSavedAside) {
    const std::string garbage = "{not json";
    dir.write("config/defaults.json", garbage);
    {
        auto defaults = open();
        EXPECT_TRUE(sink->contains(LogLevel::error, "cannot be read"));
        EXPECT_EQ(defaults.boolValue("onboardingDone"), std::nullopt);
        EXPECT_EQ(TempDir::read(file), garbage);  // reading alone changes nothing

        defaults.set("onboardingDone", true);
    }
    // The first write replaced defaults.json, so the old bytes must have been put aside under the
    // .bad name for anyone who wants to recover them.
    EXPECT_EQ(TempDir::read(dir / "config" / "defaults.json.bad"), garbage);
    EXPECT_EQ(open().boolValue("onboardingDone"), true);
}

TEST_F(FileDefaultsTest, JsonThatIsNotAnObjectCountsAsUnreadable) {
    // Well-formed JSON, but a store needs an object at the top level, so it is treated like
    // garbage.
    dir.write("config/defaults.json", "[1, 2]");
    auto defaults = open();
    EXPECT_TRUE(sink->contains(LogLevel::error, "cannot be read"));
    defaults.set("x", 1);
    EXPECT_EQ(TempDir::read(dir / "config" / "defaults.json.bad"), "[1, 2]");
}

}  // namespace
}  // namespace tovira
