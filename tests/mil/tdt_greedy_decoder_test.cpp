#include "mil/tdt_greedy_decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace tovira::mil {
namespace {

constexpr int blank = 9;

// A joint network that answers from a script, per frame, in order of asking;
// the prediction network only records what it was fed.
class ScriptedSteps final : public TdtSteps {
public:
    explicit ScriptedSteps(std::map<std::size_t, std::vector<JointDecision>> script) : script_(std::move(script)) {}
    void predict(int token) override { fed.push_back(token); }
    JointDecision joint(std::size_t frame) override {
        asked.push_back(frame);
        auto& answers = script_[frame];
        const std::size_t index = next_[frame]++;
        if (answers.empty()) return {blank, 1};
        return answers[std::min(index, answers.size() - 1)];
    }
    std::vector<int> fed;
    std::vector<std::size_t> asked;

private:
    std::map<std::size_t, std::vector<JointDecision>> script_;
    std::map<std::size_t, std::size_t> next_;
};

struct Expected {
    int token;
    std::size_t frame;
};

TEST(TdtGreedyDecoder, FollowsTokensAndDurationsFrameByFrame) {
    struct Case {
        const char* name;
        std::size_t frames;
        std::map<std::size_t, std::vector<JointDecision>> script;
        std::vector<Expected> tokens;
        std::vector<std::size_t> asked;
    };
    const std::vector<Case> cases = {
        {"a blank of duration 0 still moves on by one frame", 3, {{0, {{blank, 0}}}, {1, {{blank, 0}}}}, {}, {0, 1, 2}},
        {"a blank's duration skips frames", 6, {{0, {{blank, 4}}}}, {}, {0, 4, 5}},
        {"tokens of duration 0 are emitted again at the same frame",
         3,
         {{1, {{4, 0}, {5, 0}, {blank, 1}}}},
         {{4, 1}, {5, 1}},
         {0, 1, 1, 1, 2}},
        {"a token's duration moves on", 5, {{0, {{3, 3}}}}, {{3, 0}}, {0, 3, 4}},
        {"a token at the last frame is kept", 2, {{1, {{6, 2}}}}, {{6, 1}}, {0, 1}},
        {"a duration past the end stops", 4, {{2, {{7, 4}}}}, {{7, 2}}, {0, 1, 2}},
        {"no frames, no questions", 0, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSteps steps(c.script);
        const auto tokens = decodeTdtGreedy(steps, c.frames, blank);
        ASSERT_EQ(tokens.size(), c.tokens.size());
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(tokens[i].token, c.tokens[i].token);
            EXPECT_EQ(tokens[i].frame, c.tokens[i].frame);
        }
        EXPECT_EQ(steps.asked, c.asked);
        // The prediction network starts on the blank and hears every token.
        std::vector<int> fed{blank};
        for (const auto& token : tokens) fed.push_back(token.token);
        EXPECT_EQ(steps.fed, fed);
    }
}

TEST(TdtGreedyDecoder, EmitsAtMostTenSymbolsAtOneFrame) {
    ScriptedSteps steps({{0, {{2, 0}}}});
    const auto tokens = decodeTdtGreedy(steps, 2, blank);
    ASSERT_EQ(tokens.size(), 10u);
    for (const auto& token : tokens) EXPECT_EQ(token.frame, 0u);
    std::vector<std::size_t> asked(10, 0);
    asked.push_back(1);
    EXPECT_EQ(steps.asked, asked);
}

// Two windows through one cursor: the second goes on from the frame the
// first reached, with the prediction network as the first left it (not
// started on the blank again), so a token heard at the end of one window
// is neither lost nor heard twice.
TEST(TdtGreedyDecoder, ASecondWindowGoesOnFromTheFirstsStateAndFrame) {
    ScriptedSteps first({{1, {{4, 0}, {5, 3}}}});
    TdtCursor cursor;
    const auto one = decodeTdtGreedy(first, cursor, 3, blank);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(first.fed, (std::vector<int>{blank, 4, 5}));
    EXPECT_EQ(cursor.frame, 4u);
    EXPECT_TRUE(cursor.started);

    // The next window starts two frames later: the frame reached is its frame 2.
    cursor.frame -= 2;
    ScriptedSteps second({{2, {{6, 1}}}});
    const auto two = decodeTdtGreedy(second, cursor, 4, blank);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].frame, 2u);
    EXPECT_EQ(second.asked, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(second.fed, (std::vector<int>{6}));
    EXPECT_EQ(cursor.frame, 4u);
}

}  // namespace
}  // namespace tovira::mil
