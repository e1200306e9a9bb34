// Encoding a conversation as long as a summary call may be (12,288 tokens)
// with a Gemma-style tokenizer: no pre-tokenizer, so the byte-pair merges run
// over the whole text at once, the way the summary engine counts and
// prepares every prompt.
//
// What to compare with: the prefill of the same tokens by the language
// model (bench_gemma's prefill tokens a second): encoding a prompt should
// stay well under a hundredth of its prefill. The limit is a pass over the
// text's bytes with the merges' table lookups.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "llm/bpe_tokenizer.h"

namespace tovira {
namespace {

// This is a least size, not an exact one: the fixture adds whole lines until the encoded text
// reaches it, so the conversation may end a few tokens above.
constexpr std::size_t conversationTokens = 12288;
// An upper limit that training does not reach: each round joins at least one adjacent pair, and
// the ten sentences have far fewer than 4,000 characters, so the loop ends when no pairs are left.
constexpr int mergeCount = 4000;

const char* const sentences[] = {
    "Привіт, як справи? Сьогодні обговоримо бюджет проєкту на наступний квартал.",
    "Добре, я підготувала звіт про витрати за березень і квітень.",
    "Нам треба домовитися, хто надішле договір клієнтові до п'ятниці.",
    "Я можу це зробити, але спершу перевірю суми з бухгалтерією.",
    "Let's move the release to the fifteenth, the testing is not finished yet.",
    "Agreed, I will update the roadmap and send it to everyone tomorrow morning.",
    "Чи є питання щодо нового дизайну сторінки оплати?",
    "Так, кнопка підтвердження зараз надто мала на телефонах.",
    "We decided to hire two more engineers for the mobile team.",
    "Зателефоную постачальникові завтра о десятій і повідомлю результат.",
};

// Going byte by byte is sound for UTF-8, because the byte of a space never occurs inside a longer
// character. The mark put in has to be the one the fixture's normalizer writes, or the learned
// merges would not match the text being encoded.
std::string withSpaces(const std::string& text) {
    std::string result;
    for (char c : text) result += c == ' ' ? std::string("\u2581") : std::string(1, c);
    return result;
}

// A vocabulary learned from the sentences the usual way: start from
// characters and merge the most frequent adjacent pair, again and again.
Json trainedModel() {
    // Each distinct word as its current list of symbols, with how often it occurs. The ordered map
    // also keeps the ids given out below the same from run to run.
    std::map<std::vector<std::string>, int> words;
    for (const char* sentence : sentences) {
        // The added space gives the first word the same leading mark as the words after it.
        std::string text = std::string(" ") + sentence;
        std::size_t start = 0;
        while (start < text.size()) {
            // The search starts one past `start`, since `start` is itself on a space: " Добре, я"
            // gives " Добре," and then " я", each with its space in front.
            std::size_t end = text.find(' ', start + 1);
            if (end == std::string::npos) end = text.size();
            std::vector<std::string> symbols;
            for (const std::string& character : Text::characters(withSpaces(text.substr(start, end - start)))) {
                symbols.push_back(character);
            }
            ++words[symbols];
            start = end;
        }
    }
    Json vocabulary = Json::object();
    std::int64_t next = 0;
    const auto add = [&](const std::string& token) {
        // Ids follow the order of first addition. A token that is already there keeps its id and
        // uses up no number, which happens when two different pairs join into the same text.
        if (!vocabulary.contains(token)) vocabulary.set(token, next++);
    };
    for (const char* special : {"<pad>", "<eos>", "<bos>", "<unk>", "<start_of_turn>", "<end_of_turn>"}) add(special);
    // The byte tokens follow the six special ones, so byte 0x0A gets id 6 + 10 = 16. The
    // conversation needs them: its line ends, digits and square brackets occur in none of the
    // sentences.
    for (int byte = 0; byte < 256; ++byte) {
        char name[7];
        std::snprintf(name, sizeof name, "<0x%02X>", byte);
        add(name);
    }
    // The single characters go in before any merge, so both halves of every merge are already in
    // the vocabulary.
    for (const auto& [symbols, count] : words) {
        for (const std::string& symbol : symbols) add(symbol);
    }
    Json merges = Json::array();
    for (int round = 0; round < mergeCount; ++round) {
        std::map<std::pair<std::string, std::string>, int> pairs;
        for (const auto& [symbols, count] : words) {
            // A pair weighs as much as the words it stands in: one inside a word seen three times
            // counts three. A word already joined into one symbol adds none.
            for (std::size_t i = 0; i + 1 < symbols.size(); ++i) pairs[{symbols[i], symbols[i + 1]}] += count;
        }
        if (pairs.empty()) break;
        auto best = pairs.begin();
        for (auto pair = pairs.begin(); pair != pairs.end(); ++pair) {
            // The strict comparison leaves a tie to the pair that sorts first, so every run learns
            // the same merges and the figures stay comparable.
            if (pair->second > best->second) best = pair;
        }
        const auto [left, right] = best->first;
        // The order of this list matters: in byte-pair encoding an earlier merge goes before a
        // later one.
        merges.push(Json::Array{Json(left), Json(right)});
        add(left + right);
        // The symbols are the map's keys and can't be changed in place, so each round builds a new
        // map.
        std::map<std::vector<std::string>, int> merged;
        for (const auto& [symbols, count] : words) {
            std::vector<std::string> result;
            for (std::size_t i = 0; i < symbols.size(); ++i) {
                if (i + 1 < symbols.size() && symbols[i] == left && symbols[i + 1] == right) {
                    result.push_back(left + right);
                    // Skips the right half just used, so joins don't overlap: three equal symbols
                    // a a a become aa a.
                    ++i;
                } else {
                    result.push_back(symbols[i]);
                }
            }
            merged[result] += count;
        }
        words = std::move(merged);
    }
    return Json::object()
        .set("type", "BPE")
        .set("vocab", std::move(vocabulary))
        .set("merges", std::move(merges))
        .set("unk_token", "<unk>")
        .set("byte_fallback", true)
        .set("fuse_unk", true);
}

// The tokenizer and a conversation of 12,288 tokens, made once.
struct Fixture {
    // The process id keeps two runs at the same time out of each other's folder.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tovira-tokenizer-bench-" + std::to_string(::getpid()));
    std::unique_ptr<BpeTokenizer> tokenizer;
    std::string conversation;

    Fixture() {
        Json added = Json::array();
        const Json model = trainedModel();
        for (const char* special : {"<pad>", "<eos>", "<bos>", "<unk>", "<start_of_turn>", "<end_of_turn>"}) {
            // The id is read back from the trained vocabulary, so both places agree on it. A name
            // added to this list has to be added to the one in trainedModel too.
            added.push(Json::object()
                           .set("id", model.find("vocab")->find(special)->asInt())
                           .set("content", special)
                           .set("special", true));
        }
        const Json replaceSpaces = Json::object()
                                       .set("type", "Replace")
                                       .set("pattern", Json::object().set("String", " "))
                                       .set("content", "\u2581");
        // Undoes the normalizer: marks back to spaces, then byte tokens back to their characters,
        // then the pieces joined.
        const Json decoder = Json::object().set(
            "type", "Sequence").set("decoders", Json::Array{Json::object()
                                                                .set("type", "Replace")
                                                                .set("pattern", Json::object().set("String", "\u2581"))
                                                                .set("content", " "),
                                                            Json::object().set("type", "ByteFallback"),
                                                            Json::object().set("type", "Fuse")});
        const Json document = Json::object()
                                  .set("added_tokens", std::move(added))
                                  .set("normalizer", replaceSpaces)
                                  .set("pre_tokenizer", Json())
                                  .set("decoder", decoder)
                                  .set("model", model);
        Files::createFolder(folder);
        Files::writeAtomically(folder / "tokenizer.json", writeJson(document));
        // The template knows two speakers: "assistant" becomes "model" and any other role,
        // "system" included, becomes "user".
        const Json configuration =
            Json::object()
                .set("bos_token", "<bos>")
                .set("eos_token", "<eos>")
                .set("chat_template",
                     "{{ bos_token }}{% for m in messages %}<start_of_turn>{{ 'model' if m.role == 'assistant' else 'user' }}\n"
                     "{{ m.content | trim }}<end_of_turn>\n{% endfor %}{% if add_generation_prompt %}<start_of_turn>model\n"
                     "{% endif %}");
        Files::writeAtomically(folder / "tokenizer_config.json", writeJson(configuration));
        tokenizer = BpeTokenizer::load(folder, true);

        // Lines of a conversation, each with its time, until the budget is full.
        for (int line = 0; tokenizer->encode(conversation, false).size() < conversationTokens; ++line) {
            const int seconds = line * 7;
            char time[32];
            std::snprintf(time, sizeof time, "[%d:%02d] ", seconds / 60, seconds % 60);
            // Steps of 7 through ten sentences visit 0, 7, 4, 1, 8, 5, 2, 9, 6, 3 and repeat. That
            // needs a count that is no multiple of 7: with 14 sentences only two would ever
            // appear.
            conversation += std::string(time) + sentences[(line * 7) % std::size(sentences)] + "\n";
        }
    }
    ~Fixture() {
        // With an error code remove_all reports a failure instead of throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const Fixture& fixture() {
    // Built on the first call and shared by the benchmarks, which call this before their loops so
    // that training and loading are not timed.
    static const Fixture instance;
    return instance;
}

void BM_EncodeConversation(benchmark::State& state) {
    const Fixture& f = fixture();
    std::size_t tokens = 0;
    for (auto _ : state) {
        const std::vector<TokenId> ids = f.tokenizer->encode(f.conversation, true);
        tokens = ids.size();
        benchmark::DoNotOptimize(ids.data());
    }
    state.counters["tokens"] = static_cast<double>(tokens);
    // Counts UTF-8 bytes, so a Cyrillic letter counts as two.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.conversation.size()));
}
BENCHMARK(BM_EncodeConversation)->Unit(benchmark::kMillisecond);

void BM_DecodeConversation(benchmark::State& state) {
    const Fixture& f = fixture();
    // Encoded once before the loop, so only the decoding is timed.
    const std::vector<TokenId> ids = f.tokenizer->encode(f.conversation, false);
    for (auto _ : state) benchmark::DoNotOptimize(f.tokenizer->decode(ids, false));
}
BENCHMARK(BM_DecodeConversation)->Unit(benchmark::kMillisecond);

// What preparing a summary call costs: the chat template over the
// conversation, then encoding with the conversation's text kept as data.
void BM_ApplyChatTemplateToConversation(benchmark::State& state) {
    const Fixture& f = fixture();
    const std::vector<ChatMessage> messages = {{"system", "Summarize the conversation."}, {"user", f.conversation}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.tokenizer->applyChatTemplate(messages, std::nullopt, Json::Object{}).data());
    }
}
BENCHMARK(BM_ApplyChatTemplateToConversation)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovira
