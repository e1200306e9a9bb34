/*
 * Loggers format printf-style messages and hand them to a sink as records, which the tests read
 * back. Most tests use the capturing sink, which keeps records in memory; the last one checks the
 * text written to standard error. A logger carries its category and shares ownership of its sink,
 * so several loggers, also on different threads, can feed one sink.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"

namespace tovira {
namespace {

TEST(LogTest, RecordsCarrySubsystemCategoryLevelAndFormattedText) {
    auto sink = std::make_shared<CapturingLogSink>();
    Logger storage(sink, "storage");
    // The %.*f specifier takes its precision from the int before the value, so 1 and 12.34 print
    // as 12.3. The L suffixes matter, since %ld expects a long.
    storage.notice("Compressed %s: %ld → %ld bytes, %.*f s", "me.caf", 1000L, 200L, 1, 12.34);
    storage.error("Could not compress %s: %s", "others", "lengthMismatch");

    auto records = sink->records();
    // An assertion rather than an expectation, so the test stops before indexing records that
    // don't exist.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (LogRecord{buildSettings::subsystem, "storage", LogLevel::notice,
                                     "Compressed me.caf: 1000 → 200 bytes, 12.3 s"}));
    EXPECT_EQ(records[1].level, LogLevel::error);
    EXPECT_EQ(records[1].message, "Could not compress others: lengthMismatch");
    // The comparison above would also hold if both subsystems were empty, so this rules that out.
    EXPECT_FALSE(records[0].subsystem.empty());
}

TEST(LogTest, EachLevelReachesTheSink) {
    auto sink = std::make_shared<CapturingLogSink>();
    Logger calls(sink, "calls");
    calls.debug("a %d", 1);
    calls.info("b %d", 2);
    calls.notice("c %d", 3);
    calls.error("d %d", 4);
    calls.fault("e %d", 5);
    // Here the level is passed as an argument instead of being fixed by the method name.
    calls.log(LogLevel::info, "f %d", 6);
    struct Expected {
        LogLevel level;
        const char* message;
    } expected[] = {{LogLevel::debug, "a 1"}, {LogLevel::info, "b 2"},  {LogLevel::notice, "c 3"},
                    {LogLevel::error, "d 4"}, {LogLevel::fault, "e 5"}, {LogLevel::info, "f 6"}};
    auto records = sink->records();
    // Equal sizes keep the shared index below within both sequences.
    ASSERT_EQ(records.size(), std::size(expected));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].level, expected[i].level) << i;
        EXPECT_EQ(records[i].message, expected[i].message) << i;
        EXPECT_EQ(records[i].category, "calls");
    }
}

TEST(LogTest, CapturingSinkAnswersContains) {
    auto sink = std::make_shared<CapturingLogSink>();
    Logger dictation(sink, "dictation");
    dictation.error("Dictation failed: %s", "no package");
    // The search text spans the literal and the inserted argument and stops mid-word, so matching
    // is by substring on the formatted message.
    EXPECT_TRUE(sink->contains("failed: no pack"));
    EXPECT_FALSE(sink->contains("Could not save"));
    EXPECT_TRUE(sink->contains(LogLevel::error, "Dictation failed"));
    // With a level given, both must match in the same record: the text is there, but as an error.
    EXPECT_FALSE(sink->contains(LogLevel::notice, "Dictation failed"));
    sink->clear();
    EXPECT_FALSE(sink->contains("Dictation"));
}

TEST(LogTest, LongMessagesAreWhole) {
    auto sink = std::make_shared<CapturingLogSink>();
    // Long enough to expose a fixed-size formatting buffer; the angle brackets show that both ends
    // survive.
    std::string text(10000, 'x');
    Logger(sink, "storage").notice("<%s>", text.c_str());
    EXPECT_EQ(sink->records().at(0).message, "<" + text + ">");
}

TEST(LogTest, LoggersOnManyThreadsShareOneSink) {
    auto sink = std::make_shared<CapturingLogSink>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The loop variable is captured by value, since a reference would see it change while
        // threads start. Each thread builds its own logger, leaving the sink as the only shared
        // object.
        threads.emplace_back([sink, t] {
            Logger logger(sink, "recording");
            for (int i = 0; i < 200; ++i) logger.info("thread %d line %d", t, i);
        });
    }
    // All writers must finish before the count is read; a record lost to a race would leave it
    // below 1600.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(sink->records().size(), 8u * 200u);
    EXPECT_TRUE(sink->contains("thread 7 line 199"));
}

TEST(LogTest, LoggerWithoutASinkDropsRecords) {
    // A null sink is allowed: the call does nothing, and the logger still knows its category.
    Logger quiet(nullptr, "storage");
    quiet.error("nobody reads %s", "this");
    EXPECT_EQ(quiet.category(), "storage");
}

TEST(LogTest, StandardErrorSinkWritesOneLinePerRecord) {
    ::testing::internal::CaptureStderr();
    Logger(std::make_shared<StandardErrorLogSink>(), "calls").notice("A call began in %s", "Zoom");
    Logger(std::make_shared<StandardErrorLogSink>(), "storage").fault("broken");
    // Each line holds level, category and message, without the subsystem. Reading the captured
    // text also ends the capture.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "notice calls: A call began in Zoom\nfault storage: broken\n");
}

}  // namespace
}  // namespace tovira
