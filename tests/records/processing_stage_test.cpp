/*
 * Pins the text forms of two enums, the processing stages and the phase outcomes: the name a value
 * is stored under, the way back from that name, and a hash equal to that of the name. Stages also
 * have a display text, looked up in whichever Localized an Override has put in force, so each test
 * that reads one installs its own.
 */
#include "records/processing_stage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/localized.h"
#include "records/processing_phase_outcome.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

using enum ProcessingStage;

struct StageCase {
    ProcessingStage stage;
    const char* name;
    const char* display;
    bool processing;
};

const std::vector<StageCase> stageCases = {
    {recording, "recording", "Йде запис", false},
    {interrupted, "interrupted", "Запис перервано", false},
    {saved, "saved", "Запис збережено", false},
    {waitingForSpeechModel, "waitingForSpeechModel", "Чекає на підготовку", false},
    {transcribing, "transcribing", "Створюємо текст", true},
    {waitingForSummaryModel, "waitingForSummaryModel", "Чекає на підготовку", false},
    {summarizing, "summarizing", "Готуємо підсумок", true},
    {processingPaused, "processingPaused", "Призупинено", false},
    {ready, "ready", "Готово", false},
    {cancelled, "cancelled", "Скасовано", false},
    {failed, "failed", "Потрібна увага", false},
};

TEST(ProcessingStage, NamesTextsAndProcessing) {
    // Holds no translations, so displayText gives back the Ukrainian keys listed in the table. The
    // Override is built from it and therefore comes second, which also makes it the first to be
    // destroyed.
    const Localized untranslated;
    const Localized::Override strings(untranslated);
    for (const StageCase& c : stageCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(storedName(c.stage), c.name);
        EXPECT_EQ(processingStageNamed(c.name), c.stage);
        EXPECT_EQ(displayText(c.stage), c.display);
        EXPECT_EQ(isProcessing(c.stage), c.processing);
        // Tying the hash to the name, not to the enumerator's number, keeps it the same when
        // enumerators are reordered.
        EXPECT_EQ(std::hash<ProcessingStage>{}(c.stage), std::hash<std::string_view>{}(c.name));
    }
}

TEST(ProcessingStage, OnlyTheExactNamesAreStages) {
    // Case and surrounding spaces count. "paused" is the name of a phase outcome; the stage is
    // called "processingPaused".
    for (const char* name : {"Recording", "paused", "", " ready", "ready ", "waitingforspeechmodel"}) {
        EXPECT_EQ(processingStageNamed(name), std::nullopt) << name;
    }
}

TEST(ProcessingStage, DisplayTextsAreLookedUp) {
    testing::TempDir folder;
    // Only one key is translated, so the second lookup below has to fall back to its key.
    folder.write("en.json", R"({"Готово": "Ready"})");
    const Localized english(folder.path(), "en", Logger(std::make_shared<CapturingLogSink>(), "test"));
    const Localized::Override strings(english);
    EXPECT_EQ(displayText(ready), "Ready");
    EXPECT_EQ(displayText(failed), "Потрібна увага");
}

TEST(ProcessingPhaseOutcome, NamesAndOnlyThoseNames) {
    using enum ProcessingPhaseOutcome;
    const std::vector<std::pair<ProcessingPhaseOutcome, const char*>> names = {
        {running, "running"}, {succeeded, "succeeded"}, {failed, "failed"}, {cancelled, "cancelled"},
        {paused, "paused"}};
    for (const auto& [outcome, name] : names) {
        EXPECT_EQ(storedName(outcome), name);
        EXPECT_EQ(processingPhaseOutcomeNamed(name), outcome);
        EXPECT_EQ(std::hash<ProcessingPhaseOutcome>{}(outcome), std::hash<std::string_view>{}(name));
    }
    // "interrupted" names a stage but no outcome.
    for (const char* name : {"Running", "done", "interrupted", ""}) {
        EXPECT_EQ(processingPhaseOutcomeNamed(name), std::nullopt) << name;
    }
}

}  // namespace
}  // namespace tovira
