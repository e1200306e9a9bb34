#include "processing/tokenizer_adapter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/tokenizer_error.h"

namespace tovira {
namespace {

// A tokenizer that writes down each call with its arguments and answers
// with values no other operation gives.
class RecordingTokenizer final : public Tokenizer {
public:
    // Holds a reference because the recorder itself is moved into the adapter, out of the test's
    // reach. The reference also lets the const methods append to the log. The vector has to
    // outlive the tokenizer, so tests declare it first.
    explicit RecordingTokenizer(std::vector<std::string>& calls) : calls_(calls) {}

    std::vector<TokenId> encode(std::string_view text, bool special) const override {
        // std::to_string turns the flag into "1" or "0", so ("text", true) is logged as "encode
        // text 1". An empty text leaves two spaces in a row, as in "encode  0".
        calls_.push_back("encode " + std::string(text) + " " + std::to_string(special));
        return {11, 12};
    }
    std::string decode(std::span<const TokenId> ids, bool skip) const override {
        calls_.push_back("decode " + std::to_string(ids.size()) + " " + std::to_string(skip));
        return "decoded";
    }
    std::optional<TokenId> tokenToId(std::string_view token) const override {
        calls_.push_back("tokenToId " + std::string(token));
        // "known" and 7 map to each other and other inputs give nullopt, so both the found and the
        // missing result can be seen passing through.
        return token == "known" ? std::optional<TokenId>(7) : std::nullopt;
    }
    std::optional<std::string> idToToken(TokenId id) const override {
        calls_.push_back("idToToken " + std::to_string(id));
        return id == 7 ? std::optional<std::string>("known") : std::nullopt;
    }
    std::optional<std::string> bosToken() const override {
        calls_.push_back("bosToken");
        return "<b>";
    }
    std::optional<std::string> eosToken() const override {
        calls_.push_back("eosToken");
        return "<e>";
    }
    std::optional<std::string> unknownToken() const override {
        calls_.push_back("unknownToken");
        return std::nullopt;
    }
    std::vector<TokenId> applyChatTemplate(const std::vector<ChatMessage>& messages,
                                           const std::optional<std::vector<Json>>& tools,
                                           const std::optional<Json::Object>& context) const override {
        // Logs the number of messages, whether tools were given, and the size of the context. An
        // empty tools list logs 1 and an absent one 0, so the adapter may not merge the two. The
        // line is written before the throw below, so a failing call is logged as well.
        calls_.push_back("applyChatTemplate " + std::to_string(messages.size()) + " " + std::to_string(tools.has_value()) +
                         " " + std::to_string(context ? context->size() : 0));
        if (messages.empty()) throw TokenizerError::chatTemplateFailed("no messages");
        return {21, 22, 23};
    }

private:
    std::vector<std::string>& calls_;
};

TEST(LocalMLXTokenizerTest, HandsEveryOperationToItsSourceUnchanged) {
    std::vector<std::string> calls;
    const LocalMLXTokenizer tokenizer(std::make_unique<RecordingTokenizer>(calls));
    const std::vector<TokenId> ids = {1, 2, 3};
    const std::vector<ChatMessage> messages = {{"system", "s"}, {"user", "u"}};
    struct Case {
        // The call is wrapped in a function so that it runs inside the loop, after the log has
        // been cleared, and not while the table is being built.
        std::function<bool()> matches;
        const char* call;
    };
    const std::vector<Case> cases = {
        {[&] { return tokenizer.encode("text", true) == std::vector<TokenId>{11, 12}; }, "encode text 1"},
        {[&] { return tokenizer.encode("", false) == std::vector<TokenId>{11, 12}; }, "encode  0"},
        {[&] { return tokenizer.decode(ids, true) == "decoded"; }, "decode 3 1"},
        {[&] { return tokenizer.decode(ids, false) == "decoded"; }, "decode 3 0"},
        {[&] { return tokenizer.tokenToId("known") == 7; }, "tokenToId known"},
        {[&] { return tokenizer.tokenToId("other") == std::nullopt; }, "tokenToId other"},
        {[&] { return tokenizer.idToToken(7) == "known"; }, "idToToken 7"},
        {[&] { return tokenizer.idToToken(8) == std::nullopt; }, "idToToken 8"},
        {[&] { return tokenizer.bosToken() == "<b>"; }, "bosToken"},
        {[&] { return tokenizer.eosToken() == "<e>"; }, "eosToken"},
        {[&] { return tokenizer.unknownToken() == std::nullopt; }, "unknownToken"},
        {[&] {
             return tokenizer.applyChatTemplate(messages, std::nullopt, Json::Object{{"enable_thinking", Json(false)}}) ==
                    std::vector<TokenId>{21, 22, 23};
         },
         "applyChatTemplate 2 0 1"},
        {[&] { return tokenizer.applyChatTemplate(messages, std::vector<Json>{}, std::nullopt).size() == 3; },
         "applyChatTemplate 2 1 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        calls.clear();
        EXPECT_TRUE(c.matches());
        // Comparing with a one-element list also rules out a second call made behind the scenes.
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
    }
}

TEST(LocalMLXTokenizerTest, PassesTheChatTemplatesFailureOn) {
    std::vector<std::string> calls;
    const LocalMLXTokenizer tokenizer(std::make_unique<RecordingTokenizer>(calls));
    try {
        // An empty message list makes the recorder throw, so the error has to cross the adapter
        // with its kind and text intact.
        tokenizer.applyChatTemplate({}, std::nullopt, std::nullopt);
        FAIL() << "expected the failure";
    } catch (const TokenizerError& error) {
        EXPECT_EQ(error.kind(), TokenizerError::Case::chatTemplateFailed);
        EXPECT_EQ(error.reason(), "chat template: no messages");
    }
}

}  // namespace
}  // namespace tovira
