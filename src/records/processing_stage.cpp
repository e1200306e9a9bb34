/*
 * Keeps one table of the stages, which gives the stored name, the stage read back from that name
 * and the localized display text. Each lookup scans the rows in order.
 */
#include "records/processing_stage.h"

#include <array>

#include "base/localized.h"

namespace tovira {
namespace {

using enum ProcessingStage;

struct StageTexts {
    ProcessingStage stage;
    // Values saved under an old spelling are no longer recognized once this changes.
    std::string_view name;
    std::string_view display;
};

// Display texts may repeat, as those of the two waiting stages do, so only `name` identifies a
// stage.
constexpr std::array<StageTexts, 11> stages{{
    {recording, "recording", "Йде запис"},
    {interrupted, "interrupted", "Запис перервано"},
    {saved, "saved", "Запис збережено"},
    {waitingForSpeechModel, "waitingForSpeechModel", "Чекає на підготовку"},
    {transcribing, "transcribing", "Створюємо текст"},
    {waitingForSummaryModel, "waitingForSummaryModel", "Чекає на підготовку"},
    {summarizing, "summarizing", "Готуємо підсумок"},
    {processingPaused, "processingPaused", "Призупинено"},
    {ready, "ready", "Готово"},
    {cancelled, "cancelled", "Скасовано"},
    {failed, "failed", "Потрібна увага"},
}};

// The pointer leads into the constant table and stays valid for the whole run; it is null for a
// stage without a row, which callers turn into an empty text.
const StageTexts* textsOf(ProcessingStage stage) {
    for (const auto& each : stages) {
        if (each.stage == stage) return &each;
    }
    return nullptr;
}

}  // namespace

std::string_view storedName(ProcessingStage stage) {
    const StageTexts* texts = textsOf(stage);
    return texts ? texts->name : std::string_view();
}

std::optional<ProcessingStage> processingStageNamed(std::string_view name) {
    for (const auto& each : stages) {
        if (each.name == name) return each.stage;
    }
    return std::nullopt;
}

std::string displayText(ProcessingStage stage) {
    const StageTexts* texts = textsOf(stage);
    return texts ? localized(texts->display) : std::string();
}

// Waiting and paused stages do not count, although their processing is unfinished.
bool isProcessing(ProcessingStage stage) { return stage == transcribing || stage == summarizing; }

}  // namespace tovira
