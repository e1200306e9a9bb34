/*
 * Plays chat models from a script. loadModel makes a model that shares the runtime's state;
 * prepare runs the script and keeps its reply; generate takes that reply, records the generation
 * and returns a stream that cuts the text into pieces. The shared state is guarded by one mutex
 * and held by shared pointers, so a model may outlive the runtime and still be counted. Call
 * prepare before each generate, because a reply is used up by one generation.
 */
#include "platform/fake/scripted_chat_runtime.h"

#include <algorithm>

namespace tovira {
namespace {

constexpr std::size_t pieceBytes = 6;

// True for bytes of the form 10xxxxxx, which in UTF-8 continue a character and never begin one.
bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Streams a reply's text in small pieces, then its completion.
class ScriptedStream final : public GenerationStream {
public:
    ScriptedStream(ScriptedChatRuntime::Reply reply, std::size_t promptTokens, CancelToken cancel)
        : reply_(std::move(reply)), promptTokens_(promptTokens), cancel_(std::move(cancel)) {}

    std::optional<GenerationEvent> next() override {
        if (done_) return std::nullopt;
        // Checked before each piece and once more after the last, so a cancelled stream ends with
        // this completion even when the reply has no stop of its own.
        if (cancel_.isCancelled()) return finish(GenerationStopReason::cancelled);
        if (offset_ < reply_.text.size()) {
            // Takes six bytes, then grows to the end of the character. In "abcde€" the last
            // character fills bytes 5 to 7, so the first piece ends at 8 instead of 6.
            std::size_t end = std::min(reply_.text.size(), offset_ + pieceBytes);
            while (end < reply_.text.size() && isContinuationByte(reply_.text[end])) ++end;
            std::string piece = reply_.text.substr(offset_, end - offset_);
            offset_ = end;
            ++pieces_;
            return piece;
        }
        if (!reply_.stop) {
            done_ = true;
            return std::nullopt;
        }
        return finish(*reply_.stop);
    }

private:
    GenerationEvent finish(GenerationStopReason reason) {
        done_ = true;
        return GenerationCompletion{reason, promptTokens_, pieces_};
    }

    ScriptedChatRuntime::Reply reply_;
    std::size_t promptTokens_;
    CancelToken cancel_;
    std::size_t offset_ = 0;
    std::size_t pieces_ = 0;
    bool done_ = false;
};

}  // namespace

class ScriptedChatRuntime::Model final : public ChatModel {
public:
    explicit Model(std::shared_ptr<State> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        ++state_->liveModels;
    }
    ~Model() override {
        std::lock_guard lock(state_->mutex);
        --state_->liveModels;
    }

    std::vector<TokenId> prepare(const ChatInput& input) const override {
        Script script;
        {
            // The script is copied out and run without the lock, so it may call the runtime, whose
            // methods take this same non-recursive mutex.
            std::lock_guard lock(state_->mutex);
            script = state_->script;
        }
        Reply reply = script ? script(input) : Reply{};
        const std::size_t tokens = reply.promptTokens.value_or(defaultPromptTokens(input));
        pending_ = Pending{input, std::move(reply)};
        // The ids carry no meaning; generate reads only the length of the prompt.
        return std::vector<TokenId>(tokens, 0);
    }

    std::unique_ptr<GenerationStream> generate(std::vector<TokenId> prompt, const GenerateParameters& parameters,
                                               const CancelToken& cancel) override {
        // A generate without a fresh prepare gets an empty input and a default reply: no text,
        // then a normal stop.
        Pending pending = pending_.value_or(Pending{});
        pending_.reset();
        {
            std::lock_guard lock(state_->mutex);
            state_->events.push_back("generate");
            state_->generations.push_back({pending.input, parameters, prompt.size()});
        }
        // Thrown after the recording above, so a failed generation still shows in events and
        // generations.
        if (pending.reply.error) std::rethrow_exception(pending.reply.error);
        return std::make_unique<ScriptedStream>(std::move(pending.reply), prompt.size(), cancel);
    }

private:
    struct Pending {
        ChatInput input;
        Reply reply;
    };

    std::shared_ptr<State> state_;
    mutable std::optional<Pending> pending_;
};

ScriptedChatRuntime::ScriptedChatRuntime(Script script) : state_(std::make_shared<State>()) {
    state_->script = std::move(script);
}

void ScriptedChatRuntime::respond(Script script) {
    std::lock_guard lock(state_->mutex);
    state_->script = std::move(script);
}

void ScriptedChatRuntime::failLoading(std::exception_ptr error) {
    std::lock_guard lock(state_->mutex);
    state_->loadError = std::move(error);
}

std::vector<std::string> ScriptedChatRuntime::events() const {
    std::lock_guard lock(state_->mutex);
    return state_->events;
}

std::vector<ScriptedChatRuntime::Generation> ScriptedChatRuntime::generations() const {
    std::lock_guard lock(state_->mutex);
    return state_->generations;
}

int ScriptedChatRuntime::liveModels() const {
    std::lock_guard lock(state_->mutex);
    return state_->liveModels;
}

std::unique_ptr<ChatModel> ScriptedChatRuntime::loadModel(const std::filesystem::path& folder,
                                                          const TokenizerLoader&) {
    {
        std::lock_guard lock(state_->mutex);
        // Written down before the error is checked, so failed loads are listed too.
        state_->events.push_back("load " + folder.string());
        if (state_->loadError) std::rethrow_exception(state_->loadError);
    }
    return std::make_unique<Model>(state_);
}

void ScriptedChatRuntime::setCacheLimit(std::int64_t bytes) {
    std::lock_guard lock(state_->mutex);
    state_->events.push_back("cacheLimit " + std::to_string(bytes));
}

void ScriptedChatRuntime::clearCache() {
    std::lock_guard lock(state_->mutex);
    state_->events.push_back("clearCache");
}

std::size_t ScriptedChatRuntime::defaultPromptTokens(const ChatInput& input) {
    std::size_t tokens = 0;
    // Rounding happens per message: 5 bytes cost 4 + (5 + 3) / 4 = 6 tokens, so two such messages
    // cost 12.
    for (const ChatMessage& message : input.messages) tokens += 4 + (message.content.size() + 3) / 4;
    return tokens;
}

}  // namespace tovira
