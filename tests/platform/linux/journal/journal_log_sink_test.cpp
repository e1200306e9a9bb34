#include "platform/linux/journal/journal_log_sink.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tovira {
namespace {

TEST(JournalLogSinkTest, SystemSinkIsTheJournalOnlyWhenItsSocketIsThere) {
    testing::TempDir dir;
    auto socket = dir.write("socket", "");
    auto present = makeSystemLogSink(socket);
    EXPECT_NE(dynamic_cast<JournalLogSink*>(present.get()), nullptr);
    auto absent = makeSystemLogSink(dir / "missing");
    EXPECT_NE(dynamic_cast<StandardErrorLogSink*>(absent.get()), nullptr);
}

TEST(JournalLogSinkTest, WritingWithoutAJournalListeningIsHarmless) {
    // Where no journal runs the record is dropped; where one does it lands in
    // the journal under TOVIRA_CATEGORY=tests.
    Logger logger(std::make_shared<JournalLogSink>(), "tests");
    for (LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error, LogLevel::fault}) {
        logger.log(level, "journal sink test at %s", logLevelName(level).data());
    }
}

}  // namespace
}  // namespace tovira
