/*
 * Runs one saved meeting through the processing queue with the Gemma backend and checks that a
 * second run stores the same outcome. Each run builds its own backend, runtime and harness and
 * hands back plain values, so the two can be compared after everything behind them is gone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "llm/gemma_language_model_backend.h"
#include "llm/local_llm_runtime.h"
#include "processing/processing_harness.h"

namespace tovira {
namespace {

using Stage = ProcessingStage;
using testing::ProcessingHarness;

// What one run of the queue leaves of a meeting whose summary is written
// by the tiny model with random weights.
struct Outcome {
    Stage stage;
    std::optional<std::string> overview;
    std::optional<std::string> errorMessage;
    std::vector<Stage> stages;
    // Leases on the summary model still counted after the queue went idle; anything above zero
    // means a run kept its hold.
    int leases;
};

Outcome summarizeOnce() {
    GemmaLanguageModelBackend backend({.threads = 2});
    LocalLlmRuntime runtime(backend);
    ProcessingHarness h(std::filesystem::path(TOVIRA_GEMMA_FIXTURES) / "tiny", runtime);
    h.install(ProcessingHarness::speechID);
    h.install(ProcessingHarness::summaryID);
    h.speakAtLength();
    h.recognizer.answerOtherwise("uk");
    const Meeting saved = h.addMeeting(Stage::saved);
    h.start();
    EXPECT_TRUE(h.runUntilIdle());
    const Meeting done = h.meeting(saved.id);
    return {done.stage, done.summary ? std::optional(done.summary->overview) : std::nullopt, done.errorMessage,
            h.stagesOf(saved.id), h.models->leaseCount(ProcessingHarness::summaryID)};
}

TEST(GemmaSummaryTest, AMeetingIsSummarizedByTheModelToTheSameStoredOutcomeEveryTime) {
    const Outcome first = summarizeOnce();
    ASSERT_GE(first.stages.size(), 3u);
    // The last entry is the final stage, so the one before it is at size minus 2. The size check
    // above must stay fatal, as the unsigned index would wrap on a shorter list.
    EXPECT_EQ(first.stages[first.stages.size() - 2], Stage::summarizing);
    // Random weights need not write a readable summary, so either end is accepted, as long as it
    // left an overview or an error message.
    EXPECT_TRUE(first.stage == Stage::ready || first.stage == Stage::failed);
    EXPECT_TRUE(first.overview || first.errorMessage);
    EXPECT_EQ(first.leases, 0);

    const Outcome second = summarizeOnce();
    EXPECT_EQ(second.stage, first.stage);
    EXPECT_EQ(second.overview, first.overview);
    EXPECT_EQ(second.errorMessage, first.errorMessage);
}

}  // namespace
}  // namespace tovira
