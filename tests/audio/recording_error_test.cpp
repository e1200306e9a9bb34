/*
 * Pins the texts of RecordingError: the error from each factory is compared with its full
 * Ukrainian sentence, and one error is taken apart into kind, step and status.
 */
#include "audio/recording_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovira {
namespace {

TEST(RecordingErrorTest, DescribesEachCaseInUkrainianWithTheEnglishStep) {
    // Only the coreAudio and microphone sentences carry a step and status, in parentheses at the
    // end; the other three are fixed.
    const std::vector<std::pair<RecordingError, std::string>> cases{
        {RecordingError::coreAudio("create the tap", 1852797029),
         "Не вдалося записати звук застосунків (create the tap, 1852797029)."},
        {RecordingError::microphone("start the device", -50), "Не вдалося увімкнути мікрофон (start the device, -50)."},
        {RecordingError::format(), "Невідомий формат звуку."},
        {RecordingError::noMicrophone(),
         "Не знайдено мікрофон. Підключіть його або виберіть у налаштуваннях звуку."},
        {RecordingError::microphoneDenied(),
         "Немає доступу до мікрофона. Дозвольте його в налаштуваннях системи."},
    };
    for (const auto& [error, description] : cases) {
        EXPECT_EQ(error.description(), description);
        // A handler that reads only what() must get the same sentence.
        EXPECT_EQ(std::string(error.what()), description);
    }
    const RecordingError failed = RecordingError::microphone("add the reader", 6);
    EXPECT_EQ(failed.kind(), RecordingError::Case::microphone);
    EXPECT_EQ(failed.step(), "add the reader");
    EXPECT_EQ(failed.status(), 6);
}

}  // namespace
}  // namespace tovira
