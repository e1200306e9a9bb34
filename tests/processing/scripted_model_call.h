#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_token.h"
#include "base/uuid.h"
#include "models/local_ai_error.h"
#include "processing/summary_follow_up_passes.h"
#include "processing/transcript_fixtures.h"

namespace tovira::testing {

// A summary run's model call that answers from a list, in order, and writes
// down what it was asked. "!fail" throws invalidSummary and "!cancel" a
// cancellation, as failed calls do; so does a call past the end of the list.
class ScriptedModelCall {
public:
    struct Asked {
        std::string system;
        std::string user;
        int maxTokens = 0;
    };

    explicit ScriptedModelCall(std::deque<std::string> answers = {}) : answers_(std::move(answers)) {}

    SummaryModelCall call() {
        return [this](std::string_view system, std::string_view user, int maxTokens) {
            asked.push_back({std::string(system), std::string(user), maxTokens});
            if (answers_.empty()) throw LocalAIError::invalidSummary();
            std::string answer = answers_.front();
            answers_.pop_front();
            if (answer == "!fail") throw LocalAIError::invalidSummary();
            if (answer == "!cancel") throw CancellationError();
            return answer;
        };
    }

    std::vector<Asked> asked;

private:
    std::deque<std::string> answers_;
};

// A point with an id of its own: the summary steps tell points apart by id.
inline SummaryPoint distinctPoint(std::string text, std::vector<std::int64_t> sourceSegmentIDs = {}) {
    SummaryPoint result = point(std::move(text), std::move(sourceSegmentIDs));
    result.id = Uuid::random();
    return result;
}

}  // namespace tovira::testing
