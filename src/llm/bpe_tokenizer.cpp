/*
 * Loads a tokenizer from two JSON files and an optional template file of a model folder, and runs
 * text through its stages in both directions. Plain encoding and chat templates share encodeText,
 * which takes one flag per byte saying whether the byte came from the caller, so that a special
 * token written in a message stays plain text. Lookups by text or id ask the added tokens first
 * and the model second. The order of loading matters: the added tokens need the normalizer, and
 * the ids of bos and eos must be found before the parts are moved into the tokenizer.
 */
#include "llm/bpe_tokenizer.h"

#include <algorithm>
#include <system_error>

#include "base/files.h"
#include "llm/jinja_error.h"
#include "llm/tokenizer_component.h"
#include "platform/tokenizer_error.h"

namespace tovira {
namespace {

const std::string configurationFile = "tokenizer_config.json";
const std::string templateFile = "chat_template.jinja";

// The form of exists that takes an error code reports no failure by throwing, and an exception
// from the read itself becomes invalidFile with the file's name.
std::string readFile(const std::filesystem::path& folder, const std::string& name) {
    std::error_code error;
    if (!std::filesystem::exists(folder / name, error)) throw TokenizerError::missingFile(name);
    try {
        return Files::read(folder / name);
    } catch (const std::exception& failure) {
        throw TokenizerError::invalidFile(name, failure.what());
    }
}

Json readObject(const std::filesystem::path& folder, const std::string& name) {
    Json document;
    try {
        document = parseJson(readFile(folder, name));
    } catch (const JsonError& error) {
        throw TokenizerError::invalidFile(name, error.what());
    }
    if (!document.isObject()) throw TokenizerError::invalidFile(name, "not a JSON object");
    return document;
}

// Absent and null members look the same to callers. The result refers into object or to one shared
// null, so object must outlive it.
const Json& member(const Json& object, std::string_view key) {
    static const Json null;
    const Json* found = object.find(key);
    return found ? *found : null;
}

// A special token of the configuration: its text, or an added token's
// object with the text as "content".
std::optional<std::string> specialToken(const Json& configuration, std::string_view key) {
    const Json& value = member(configuration, key);
    if (value.isString()) return value.asString();
    if (value.isObject() && member(value, "content").isString()) return member(value, "content").asString();
    if (value.isNull()) return std::nullopt;
    throw TokenizerError::invalidFile(configurationFile, std::string(key) + " is neither a text nor a token");
}

// More lenient than specialToken: a value that is missing or not a boolean counts as false and
// raises nothing.
bool configurationFlag(const Json& configuration, std::string_view key) {
    const Json& value = member(configuration, key);
    return value.isBool() && value.asBool();
}

// The spaces the decoding of word pieces leaves before punctuation and
// English contractions, taken out as the configuration asks.
std::string cleanedUpSpaces(std::string text) {
    static const std::pair<std::string_view, std::string_view> replacements[] = {
        {" .", "."}, {" ?", "?"}, {" !", "!"}, {" ,", ","}, {" ' ", "'"}, {" n't", "n't"},
        {" 'm", "'m"}, {" 's", "'s"}, {" 've", "'ve"}, {" 're", "'re"},
    };
    // Each replacement runs over the result of the one before, in the order of the table. "do n't
    // stop ." first becomes "do n't stop." and then "don't stop.".
    for (const auto& [from, to] : replacements) {
        std::string result;
        std::size_t copied = 0;
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, copied)) {
            result.append(text, copied, at - copied);
            result.append(to);
            copied = at + from.size();
        }
        result.append(text, copied);
        text = std::move(result);
    }
    return text;
}

}  // namespace

BpeTokenizer::BpeTokenizer(AddedVocabulary added, TokenizerNormalizer normalizer, TokenizerPreTokenizer preTokenizer,
                           BpeModel model, TokenPostProcessor postProcessor, TokenDecoder decoder)
    : added_(std::move(added)),
      normalizer_(std::move(normalizer)),
      preTokenizer_(std::move(preTokenizer)),
      model_(std::move(model)),
      postProcessor_(std::move(postProcessor)),
      decoder_(std::move(decoder)) {}

std::unique_ptr<BpeTokenizer> BpeTokenizer::load(const std::filesystem::path& folder, bool strict) {
    const Json tokenizer = readObject(folder, tokenizerFile);
    const Json configuration = readObject(folder, configurationFile);

    TokenizerNormalizer normalizer = TokenizerNormalizer::fromJson(member(tokenizer, "normalizer"), strict);
    AddedVocabulary added = AddedVocabulary::fromJson(member(tokenizer, "added_tokens"), normalizer);
    BpeModel model = BpeModel::fromJson(member(tokenizer, "model"));
    const std::optional<std::string> bos = specialToken(configuration, "bos_token");
    const std::optional<std::string> eos = specialToken(configuration, "eos_token");
    // Holds references to added and model, so it may only be called before both are moved from
    // below. A token whose text neither knows gets no id and is then not added around the text.
    const auto idOf = [&](const std::optional<std::string>& token) -> std::optional<TokenId> {
        if (!token) return std::nullopt;
        if (const auto id = added.idOf(*token)) return id;
        return model.tokenToId(*token);
    };

    TokenPostProcessor postProcessor = TokenPostProcessor::fromJson(member(tokenizer, "post_processor"), strict);
    // The two flags count only without a post-processor; where there is one, they are ignored.
    // With add_bos_token set alone and bos at id 1, before is {1} and after stays empty.
    if (member(tokenizer, "post_processor").isNull()) {
        std::vector<TokenId> before;
        std::vector<TokenId> after;
        if (configurationFlag(configuration, "add_bos_token") && idOf(bos)) before.push_back(*idOf(bos));
        if (configurationFlag(configuration, "add_eos_token") && idOf(eos)) after.push_back(*idOf(eos));
        postProcessor = TokenPostProcessor::around(std::move(before), std::move(after));
    }

    std::unique_ptr<BpeTokenizer> result(new BpeTokenizer(
        std::move(added), std::move(normalizer),
        TokenizerPreTokenizer::fromJson(member(tokenizer, "pre_tokenizer"), strict), std::move(model),
        std::move(postProcessor), TokenDecoder::fromJson(member(tokenizer, "decoder"), strict)));
    result->bosToken_ = bos;
    result->eosToken_ = eos;
    result->unknownToken_ = specialToken(configuration, "unk_token");
    // This text is reported and handed to chat templates. Encoding does not use it: the model puts
    // in its own unknown id.
    if (!result->unknownToken_) result->unknownToken_ = result->model_.unknownToken();
    result->paddingToken_ = specialToken(configuration, "pad_token");
    result->cleansUpSpaces_ = configurationFlag(configuration, "clean_up_tokenization_spaces");

    std::error_code error;
    if (std::filesystem::exists(folder / templateFile, error)) {
        result->chatTemplate_ = compile(readFile(folder, templateFile));
    } else if (const Json& source = member(configuration, "chat_template"); source.isString()) {
        result->chatTemplate_ = compile(source.asString());
    } else if (source.isArray()) {
        // Named templates: "default" for conversations, "tool_use" when tools are given.
        for (const Json& entry : source.asArray()) {
            const Json& name = member(entry, "name");
            const Json& text = member(entry, "template");
            if (!name.isString() || !text.isString()) {
                throw TokenizerError::invalidFile(configurationFile, "a named chat template lacks its name or text");
            }
            // Entries with other names are checked for their form but not compiled, and a list
            // with neither name leaves both templates empty. Of two entries with one name, the
            // last counts.
            if (name.asString() == "default") result->chatTemplate_ = compile(text.asString());
            if (name.asString() == "tool_use") result->toolTemplate_ = compile(text.asString());
        }
    } else if (!source.isNull()) {
        throw TokenizerError::invalidFile(configurationFile, "chat_template is neither a text nor a list");
    }
    return result;
}

BpeTokenizer::ChatTemplate BpeTokenizer::compile(const std::string& source) {
    try {
        return {std::make_shared<const JinjaChatTemplate>(source), {}};
    } catch (const JinjaError& error) {
        // A null compiled marks the failure, and the message is kept for applyChatTemplate to
        // throw.
        return {nullptr, error.what()};
    }
}

std::vector<TokenId> BpeTokenizer::encode(std::string_view text, bool addSpecialTokens) const {
    // No bytes are marked here, so special tokens written in text are found and become their ids,
    // unlike in the messages of a chat template.
    std::vector<TokenId> ids = encodeText(text, {});
    if (addSpecialTokens) postProcessor_.addSpecialTokens(ids);
    return ids;
}

std::vector<TokenId> BpeTokenizer::encodeText(std::string_view text, const std::vector<bool>& data) const {
    std::vector<TokenId> ids;
    std::vector<std::string> words;
    // First cut, on the input as it is. data must be empty or hold one flag per byte of text,
    // since the piece's offsets index into it below.
    for (const AddedVocabulary::Piece& piece : added_.split(text, false, data)) {
        if (piece.token) {
            ids.push_back(*piece.token);
            continue;
        }
        const std::string normalized = normalizer_.normalize(text.substr(piece.begin, piece.end - piece.begin));
        // Normalizing moves bytes about, so a stretch with any data in it
        // counts as data throughout.
        std::vector<bool> normalizedData;
        if (!data.empty() && std::any_of(data.begin() + static_cast<std::ptrdiff_t>(piece.begin),
                                         data.begin() + static_cast<std::ptrdiff_t>(piece.end), [](bool b) { return b; })) {
            normalizedData.assign(normalized.size(), true);
        }
        // Second cut, for the tokens looked for in normalized text. Its offsets count bytes of
        // normalized, not of text, so it needs flags of that length.
        for (const AddedVocabulary::Piece& inner : added_.split(normalized, true, normalizedData)) {
            if (inner.token) {
                ids.push_back(*inner.token);
                continue;
            }
            words.clear();
            // The flag passed is true only for a stretch at the very start of the input. In
            // "<s>hi" with "<s>" as an added token, "hi" begins at 3 and so does not count as the
            // start.
            preTokenizer_.split(std::string_view(normalized).substr(inner.begin, inner.end - inner.begin),
                                piece.begin == 0 && inner.begin == 0, words);
            for (const std::string& word : words) model_.tokenize(word, ids);
        }
    }
    return ids;
}

std::string BpeTokenizer::decode(std::span<const TokenId> ids, bool skipSpecialTokens) const {
    std::vector<std::string> tokens;
    tokens.reserve(ids.size());
    for (TokenId id : ids) {
        // Only added tokens can be special, so a token known to the model alone is kept even when
        // special ones are skipped. An id that neither knows is left out without an error.
        if (const AddedToken* token = added_.token(id)) {
            if (!(skipSpecialTokens && token->special)) tokens.push_back(token->content);
        } else if (const std::string* text = model_.idToToken(id)) {
            tokens.push_back(*text);
        }
    }
    std::string text = decoder_.decode(std::move(tokens));
    return cleansUpSpaces_ ? cleanedUpSpaces(std::move(text)) : text;
}

std::optional<TokenId> BpeTokenizer::tokenToId(std::string_view token) const {
    if (const auto id = added_.idOf(token)) return id;
    return model_.tokenToId(token);
}

std::optional<std::string> BpeTokenizer::idToToken(TokenId id) const {
    if (const AddedToken* token = added_.token(id)) return token->content;
    if (const std::string* text = model_.idToToken(id)) return *text;
    return std::nullopt;
}

std::vector<TokenId> BpeTokenizer::applyChatTemplate(const std::vector<ChatMessage>& messages,
                                                     const std::optional<std::vector<Json>>& tools,
                                                     const std::optional<Json::Object>& additionalContext) const {
    // An empty list of tools still counts as given. Without a tool template the default one serves
    // both cases, but a configuration with only "tool_use" has no template for a call without
    // tools. If the chosen template did not compile, its error is thrown and the other one is not
    // tried.
    const ChatTemplate* chosen = tools && toolTemplate_ ? &*toolTemplate_ : chatTemplate_ ? &*chatTemplate_ : nullptr;
    if (!chosen) throw TokenizerError::noChatTemplate();
    if (!chosen->compiled) throw TokenizerError::chatTemplateFailed(chosen->error);

    // The caller's texts go in as data; the special tokens' texts are the
    // tokenizer's own, there to be written as the tokens they are.
    std::vector<std::pair<std::string, JinjaValue>> variables;
    if (additionalContext) {
        for (const auto& [name, value] : *additionalContext) variables.emplace_back(name, JinjaValue::fromJson(value));
    }
    JinjaList turns;
    for (const ChatMessage& message : messages) {
        // The true marks the text as data. The role is marked as well as the content, since both
        // come from the caller.
        turns.push_back(JinjaValue::object({{"role", JinjaValue(JinjaText(message.role, true))},
                                            {"content", JinjaValue(JinjaText(message.content, true))}}));
    }
    variables.emplace_back("messages", JinjaValue(std::move(turns)));
    if (tools) variables.emplace_back("tools", JinjaValue::fromJson(Json(*tools)));
    variables.emplace_back("add_generation_prompt", JinjaValue(true));
    const std::pair<const char*, const std::optional<std::string>*> specials[] = {
        {"bos_token", &bosToken_}, {"eos_token", &eosToken_}, {"unk_token", &unknownToken_}, {"pad_token", &paddingToken_}};
    for (const auto& [name, token] : specials) {
        if (*token) variables.emplace_back(name, JinjaValue::text(**token));
    }

    JinjaText rendered;
    try {
        rendered = chosen->compiled->render(variables);
    } catch (const JinjaError& error) {
        throw TokenizerError::chatTemplateFailed(error.what());
    }
    // The post-processor is not applied, so the special tokens are those the template writes;
    // applying it could put bos in twice. If "<eos>" is a special token and a message contains it,
    // its bytes are marked and the model encodes it like other text.
    return encodeText(rendered.text(), rendered.dataBytes());
}

std::unique_ptr<Tokenizer> BpeTokenizerLibrary::loadFromFolder(const std::filesystem::path& folder, bool strict) const {
    return BpeTokenizer::load(folder, strict);
}

}  // namespace tovira
