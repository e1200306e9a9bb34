/*
 * Checks a journal that keeps its entries in memory newest first and on disk as one JSON file for
 * each UTC day. A store reads the folder when it is opened, and a change to an entry is saved at
 * once in the file of that entry's day. The tests therefore put files in place before open(),
 * change the store, and then look at the folder or at a second store opened on it, which sees only
 * what reached the disk.
 */
#include "dictation/dictation_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The text must be a valid instant, as the parse result is dereferenced unchecked.
Date at(std::string_view instant) { return *Iso8601::parse(instant); }

// The bundle identifier is there just when the application is, and the random id keeps entries
// with like texts apart.
Dictation entry(std::string text, Date date, std::optional<std::string> app = "Notes") {
    std::optional<std::string> bundleID;
    if (app) bundleID = "org.example.notes";
    return Dictation{Uuid::random(), date, std::move(text), std::move(app), std::move(bundleID), 2.5};
}

std::vector<std::string> texts(const DictationStore& store) {
    std::vector<std::string> result;
    for (const Dictation& dictation : store.dictations().get()) result.push_back(dictation.text);
    return result;
}

// A day file as another run of the store would have written it.
std::string dayFile(const std::vector<Dictation>& oldestFirst) { return journalEncoder.encode(oldestFirst); }

class DictationStoreTest : public ::testing::Test {
protected:
    fs::path folder() const { return dir / "Dictations"; }
    // A second call stands for the next run of the application: the new store shares only the
    // folder and the log with the earlier one.
    std::unique_ptr<DictationStore> open() {
        return std::make_unique<DictationStore>(folder(), Logger(log, "dictation"));
    }
    std::vector<std::string> filesInFolder() const {
        std::vector<std::string> names;
        for (const fs::path& file : Files::list(folder())) names.push_back(file.filename().string());
        return names;
    }

    TempDir dir;
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
};

TEST_F(DictationStoreTest, DayKeyIsTheUtcDayWhateverTheHour) {
    EXPECT_EQ(dayKey(at("2026-12-14T23:30:00Z")), "2026-12-14");
    EXPECT_EQ(dayKey(at("2026-12-15T00:30:00Z")), "2026-12-15");
    // 23:59:59.999 stays on its day; rounding to the nearest second would move it to the 15th.
    EXPECT_EQ(dayKey(at("2026-12-14T23:59:59Z").adding(0.999)), "2026-12-14");
    EXPECT_EQ(dayKey(at("0999-01-02T03:04:05Z")), "0999-01-02");
}

TEST_F(DictationStoreTest, AMissingFolderIsAnEmptyJournalMadeByTheFirstSave) {
    auto store = open();
    EXPECT_TRUE(store->dictations()->empty());
    EXPECT_FALSE(fs::exists(folder()));

    store->addDictation(entry("перша", at("2026-12-14T17:11:21Z")));
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"2026-12-14.json"});
}

TEST_F(DictationStoreTest, WritesADayFileInTheJournalForm) {
    auto store = open();
    // The fraction tells cutting from rounding: 17:11:21.75 is stored as 17:11:21, not as
    // 17:11:22.
    Dictation made = entry("шлях a/b", at("2026-12-14T17:11:21Z").adding(0.75), std::nullopt);
    made.id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    store->addDictation(made);

    const std::string bytes = Files::read(folder() / "2026-12-14.json");
    EXPECT_NE(bytes.find("a/b"), std::string::npos) << "slashes are written plainly";
    EXPECT_NE(bytes.find('\n'), std::string::npos) << "pretty-printed";
    const Json file = parseJson(bytes);
    ASSERT_EQ(file.asArray().size(), 1u);
    const Json& object = file.asArray()[0];
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.asObject()) keys.push_back(key);
    // An absent application and bundle identifier leave no key at all, rather than a null.
    EXPECT_EQ(keys, (std::vector<std::string>{"date", "duration", "id", "text"}));
    EXPECT_EQ(object.find("date")->asString(), "2026-12-14T17:11:21Z");
    EXPECT_EQ(object.find("id")->asString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(object.find("duration")->asDouble(), 2.5);

    // The entry in memory carries the whole second it was stored with.
    made.date = at("2026-12-14T17:11:21Z");
    EXPECT_EQ(store->dictations().get(), std::vector<Dictation>{made});
    EXPECT_EQ(open()->dictations().get(), std::vector<Dictation>{made});
}

TEST_F(DictationStoreTest, EntriesReadBackInTheOrderTheyHadInMemory) {
    auto store = open();
    const Date second = at("2026-12-14T17:11:21Z");
    store->addDictation(entry("вчорашня", at("2026-12-13T09:00:00Z")));
    // This entry and the next are both stored as 17:11:21, so after a reload their dates cannot
    // tell them apart; only their places in the file can.
    store->addDictation(entry("раніша", second.adding(0.1)));
    store->addDictation(entry("пізніша", second.adding(0.6)));
    // Half an hour before midnight UTC still belongs to the 14th; the next entry, an hour later,
    // starts the file of the 15th.
    store->addDictation(entry("без застосунку", at("2026-12-14T23:30:00Z"), std::nullopt));
    store->addDictation(entry("завтрашня", at("2026-12-15T00:30:00Z")));

    const std::vector<std::string> expected{"завтрашня", "без застосунку", "пізніша", "раніша", "вчорашня"};
    EXPECT_EQ(texts(*store), expected);
    EXPECT_EQ(filesInFolder(), (std::vector<std::string>{"2026-12-13.json", "2026-12-14.json", "2026-12-15.json"}));
    const auto reloaded = open();
    EXPECT_EQ(texts(*reloaded), expected);
    EXPECT_EQ(reloaded->dictations().get(), store->dictations().get());
    EXPECT_FALSE(reloaded->dictations()->at(1).appName);
    EXPECT_FALSE(reloaded->dictations()->at(1).bundleID);
}

TEST_F(DictationStoreTest, ReadsOnlyDayFilesThatDecodeWholly) {
    const Dictation kept = entry("ціла", at("2026-12-10T08:00:00Z"));
    dir.write("Dictations/2026-12-10.json", dayFile({kept}));
    // The contents of this file and the next are well formed, so the name alone keeps them out:
    // the extension must be .json in lower case.
    dir.write("Dictations/2026-12-11.JSON", dayFile({entry("велика літера", at("2026-12-11T08:00:00Z"))}));
    dir.write("Dictations/2026-12-12.txt", dayFile({entry("інше розширення", at("2026-12-12T08:00:00Z"))}));
    // An entry object with its date and the members after it.
    const auto object = [](std::string_view date, std::string_view rest) {
        return R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","date":")" + std::string(date) + "\"," +
               std::string(rest) + "}";
    };
    // A syntax error; a second entry without a duration; a fraction of a second.
    dir.write("Dictations/2026-12-13.json", "[{\"id\": ");
    // The first entry here is complete, yet it is not loaded either: one bad entry rejects the
    // whole file.
    dir.write("Dictations/2026-12-14.json", "[" + object("2026-12-14T08:00:00Z", R"("text":"a","duration":1)") + "," +
                                                object("2026-12-14T09:00:00Z", R"("text":"b")") + "]");
    dir.write("Dictations/2026-12-15.json", "[" + object("2026-12-15T08:00:00.5Z", R"("text":"c","duration":1)") + "]");
    // Members not known and a null optional are no fault.
    dir.write("Dictations/2026-12-16.json",
              "[" + object("2026-12-16T08:00:00Z", R"("text":"d","duration":1,"appName":null,"extra":[1])") + "]");

    const auto store = open();
    EXPECT_EQ(texts(*store), (std::vector<std::string>{"d", "ціла"}));
    EXPECT_EQ(store->dictations()->back(), kept);
    for (const char* bad : {"2026-12-13.json", "2026-12-14.json", "2026-12-15.json"}) {
        EXPECT_TRUE(log->contains(LogLevel::error, bad)) << bad;
    }
    EXPECT_EQ(filesInFolder().size(), 7u) << "nothing is removed at load";
}

// A day file skipped at load is kept whole: the next save of that day sets
// it aside instead of writing over it.
TEST_F(DictationStoreTest, SetsAnUnreadableDayFileAsideBeforeWritingThatDay) {
    const std::string damaged = "[{\"id\": \"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\", \"date\": \"2026-12-14T0";
    dir.write("Dictations/2026-12-14.json", damaged);
    // The first name for a file set aside is already taken, which forces the next one, .bad.2; the
    // earlier file must not be overwritten.
    dir.write("Dictations/2026-12-14.json.bad", "set aside earlier");
    auto store = open();

    store->addDictation(entry("нова", at("2026-12-14T17:11:21Z")));
    EXPECT_EQ(TempDir::read(folder() / "2026-12-14.json.bad.2"), damaged);
    EXPECT_EQ(TempDir::read(folder() / "2026-12-14.json.bad"), "set aside earlier");
    EXPECT_EQ(texts(*open()), std::vector<std::string>{"нова"});
    EXPECT_TRUE(log->contains(LogLevel::notice, "2026-12-14.json.bad.2"));

    // Once aside, the day is an ordinary one again.
    store->addDictation(entry("ще одна", at("2026-12-14T18:00:00Z")));
    // The second save adds no .bad.3, as the file it replaces is one the store wrote itself.
    EXPECT_EQ(filesInFolder(),
              (std::vector<std::string>{"2026-12-14.json", "2026-12-14.json.bad", "2026-12-14.json.bad.2"}));
    EXPECT_EQ(texts(*open()), (std::vector<std::string>{"ще одна", "нова"}));
}

TEST_F(DictationStoreTest, DeletingTheLastEntryOfADayRemovesItsFile) {
    auto store = open();
    const Dictation first = entry("перша", at("2026-12-14T08:00:00Z"));
    const Dictation second = entry("друга", at("2026-12-14T09:00:00Z"));
    store->addDictation(first);
    store->addDictation(second);

    int changes = 0;
    const Connection watch = store->dictations().observe([&](const auto&) { ++changes; });
    // An unknown id changes nothing, so observers are not told. The zero also shows that observing
    // does not call back by itself.
    store->deleteDictation(Uuid::random());
    EXPECT_EQ(changes, 0);

    // One entry is left for the day, so its file is rewritten; deleting that one too takes the
    // file away instead of leaving an empty list.
    store->deleteDictation(second.id);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(texts(*open()), std::vector<std::string>{"перша"});
    store->deleteDictation(first.id);
    EXPECT_TRUE(filesInFolder().empty());
    EXPECT_TRUE(store->dictations()->empty());
}

TEST_F(DictationStoreTest, AFailedSaveKeepsTheChangeInMemoryAndThrows) {
    // With a plain file under the folder's name the journal opens empty, and the save fails
    // because no folder can be made there.
    dir.write("Dictations", "a file where the folder should be");
    auto store = open();
    const Dictation made = entry("не збережена", at("2026-12-14T08:00:00Z"));
    EXPECT_THROW(store->addDictation(made), FileError);
    EXPECT_EQ(texts(*store), std::vector<std::string>{"не збережена"});

    fs::remove(folder());
    // This entry falls on the same day as the one that failed, and the whole day is written from
    // memory, so both reach the disk.
    store->addDictation(entry("збережена", at("2026-12-14T09:00:00Z")));
    EXPECT_EQ(texts(*open()), (std::vector<std::string>{"збережена", "не збережена"}));

    // A folder in the place of the day file: no write can replace it.
    fs::remove(folder() / "2026-12-14.json");
    dir.write("Dictations/2026-12-14.json/blocker", "");
    // The other entry of the day makes this a rewrite, not a removal. The write fails, yet the
    // deletion stands in memory.
    EXPECT_THROW(store->deleteDictation(made.id), FileError);
    EXPECT_EQ(texts(*store), std::vector<std::string>{"збережена"});
}

}  // namespace
}  // namespace tovira
