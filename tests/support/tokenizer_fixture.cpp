/*
 * Grows small BPE tokenizers in memory and writes them as tokenizer.json and
 * tokenizer_config.json. Each style function chains special, characters and merge calls, which all
 * go through token(), then adds the settings that set its style apart. Ids are handed out in order
 * of first appearance, so moving a call changes the ids after it. write() joins the vocabulary,
 * merges and added tokens with those settings.
 */
#include "support/tokenizer_fixture.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "base/text.h"

namespace tovira::testing {
namespace {

Json component(std::string type) { return Json::object().set("type", std::move(type)); }

Json pattern(const char* kind, std::string text) { return Json::object().set(kind, std::move(text)); }

// The characters the byte-level alphabet uses for the 256 byte values.
std::string byteLevelCharacter(int byte) {
    // The table is built once, on the first call.
    static const auto characters = [] {
        std::map<int, std::string> table;
        // Bytes without a printable form take code points from 256 up, in byte order. Space is
        // byte 32 and the 33rd such byte, so it becomes 256 + 32 = 288, U+0120.
        char32_t next = 256;
        for (int b = 0; b < 256; ++b) {
            // 0xAD is left out of the ranges because it is the soft hyphen, which is invisible.
            const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || b >= 0xAE;
            table[b] = Text::fromCodePoints(std::u32string(1, printable ? static_cast<char32_t>(b) : next++));
        }
        return table;
    }();
    // Throws for a value outside 0 to 255.
    return characters.at(byte);
}

void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

TokenizerFixture TokenizerFixture::gemmaStyle() {
    TokenizerFixture fixture;
    // The special tokens come first, so they hold the lowest ids, in this order.
    for (const char* special : {"<pad>", "<eos>", "<bos>", "<unk>", "<start_of_turn>", "<end_of_turn>"}) {
        fixture.special(special);
    }
    fixture.byteTokens().characters("\u2581\nabcdefghijklmnopqrstuvwxyzHTW,.!?:'абвгдеєжзиіїйклмнопрстуфхцчшщьюяП");
    // The order of merges is their priority. "▁world" goes through "▁w", "or", "▁wor" and "ld" to
    // a single token; each merge builds on results of earlier ones.
    fixture.merge("\u2581", "w").merge("o", "r").merge("\u2581w", "or").merge("l", "d").merge("\u2581wor", "ld");
    fixture.merge("\u2581", "п").merge("р", "и").merge("\u2581п", "ри").merge("в", "і").merge("\u2581при", "ві").merge("\u2581приві", "т");
    fixture.merge("e", "l").merge("el", "l").merge("H", "ell").merge("Hell", "o");
    // With byte_fallback, a character outside the vocabulary becomes its UTF-8 bytes: "é" gives
    // <0xC3> and <0xA9>. All 256 byte tokens must exist for this to cover any text.
    fixture.model().set("unk_token", "<unk>").set("byte_fallback", true).set("fuse_unk", true);
    // Only spaces are replaced and nothing is put in front, so "Hello world" becomes
    // "Hello▁world". That is why the merges build "Hello" without the mark and "▁world" with it.
    fixture.tokenizer().set("normalizer", Json::object()
                                              .set("type", "Replace")
                                              .set("pattern", pattern("String", " "))
                                              .set("content", "\u2581"));
    // Puts <bos> before the encoded text. The template names the token, and special_tokens gives
    // its id, so special("<bos>") must have run before id() is called here.
    fixture.tokenizer().set(
        "post_processor",
        component("TemplateProcessing")
            .set("single", Json::Array{Json::object().set("SpecialToken", Json::object().set("id", "<bos>").set("type_id", 0)),
                                       Json::object().set("Sequence", Json::object().set("id", "A").set("type_id", 0))})
            .set("special_tokens",
                 Json::object().set("<bos>", Json::object()
                                                 .set("id", "<bos>")
                                                 .set("ids", Json::Array{Json(fixture.id("<bos>"))})
                                                 .set("tokens", Json::Array{Json("<bos>")}))));
    // The steps run in this order: marks turn back into spaces, runs of byte tokens become
    // characters, and the pieces are joined into one string.
    fixture.tokenizer().set(
        "decoder",
        component("Sequence").set("decoders", Json::Array{Json::object()
                                                               .set("type", "Replace")
                                                               .set("pattern", pattern("String", "\u2581"))
                                                               .set("content", " "),
                                                           component("ByteFallback"), component("Fuse")}));
    // eos_token is given as an object and the others as plain strings, so a reader of this file
    // meets both forms.
    fixture.configuration()
        .set("bos_token", "<bos>")
        .set("eos_token", Json::object().set("__type", "AddedToken").set("content", "<eos>"))
        .set("unk_token", "<unk>")
        .set("pad_token", "<pad>");
    return fixture;
}

TokenizerFixture TokenizerFixture::metaspaceStyle() {
    TokenizerFixture fixture;
    for (const char* special : {"<unk>", "<s>", "</s>"}) fixture.special(special);
    // The Cyrillic letters have no merges in this style, so "привіт" stays one token per letter.
    fixture.byteTokens().characters("\u2581abcdefghijklmnopqrstuvwxyzHW,.!привітП");
    fixture.merge("\u2581", "w").merge("o", "r").merge("\u2581w", "or").merge("l", "d").merge("\u2581wor", "ld");
    // The first word also gets the mark here, so "Hello world" is "▁Hello▁world" and the merges
    // start from "▁H".
    fixture.merge("\u2581", "H").merge("e", "l").merge("el", "l").merge("\u2581H", "ell").merge("\u2581Hell", "o");
    fixture.model().set("unk_token", "<unk>").set("byte_fallback", true).set("fuse_unk", true);
    // With split off, the marked text reaches the merges as one piece.
    fixture.tokenizer().set(
        "pre_tokenizer",
        component("Metaspace").set("replacement", "\u2581").set("prepend_scheme", "first").set("split", false));
    fixture.tokenizer().set(
        "decoder", component("Sequence").set("decoders", Json::Array{component("Metaspace")
                                                                          .set("replacement", "\u2581")
                                                                          .set("prepend_scheme", "first"),
                                                                      component("ByteFallback"), component("Fuse")}));
    // There is no post_processor in this style; the wish for a leading <s> is stated only by
    // add_bos_token.
    fixture.configuration().set("bos_token", "<s>").set("eos_token", "</s>").set("add_bos_token", true);
    return fixture;
}

TokenizerFixture TokenizerFixture::byteLevelStyle() {
    TokenizerFixture fixture;
    fixture.special("<|endoftext|>");
    fixture.byteLevelAlphabet();
    const std::string space = byteLevelCharacter(' ');
    fixture.merge(space, "w").merge("o", "r").merge(space + "w", "or").merge("l", "d").merge(space + "wor", "ld");
    fixture.merge("e", "l").merge("el", "l").merge("H", "ell").merge("Hell", "o");
    fixture.tokenizer().set("pre_tokenizer", component("ByteLevel").set("add_prefix_space", false).set("use_regex", true));
    fixture.tokenizer().set("decoder", component("ByteLevel"));
    fixture.tokenizer().set("post_processor", component("ByteLevel"));
    // One token serves as both beginning and end.
    fixture.configuration().set("eos_token", "<|endoftext|>").set("bos_token", "<|endoftext|>");
    return fixture;
}

TokenizerFixture TokenizerFixture::splitStyle() {
    // Starting from byteLevelStyle keeps its vocabulary, ids and merges; only the way text is cut
    // before merging differs.
    TokenizerFixture fixture = byteLevelStyle();
    // Digits are cut in groups of up to three, so "12345" gives "123" and "45". In a run of spaces
    // the last one stays with the next word: "a  b" gives "a", " " and " b".
    const std::string words =
        R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";
    // The regex does the cutting, so use_regex is off in the ByteLevel step; otherwise it would
    // cut the pieces again by its own pattern.
    fixture.tokenizer().set(
        "pre_tokenizer",
        component("Sequence").set("pretokenizers",
                                  Json::Array{component("Split")
                                                  .set("pattern", pattern("Regex", words))
                                                  .set("behavior", "Isolated")
                                                  .set("invert", false),
                                              component("ByteLevel").set("add_prefix_space", false).set("use_regex", false)}));
    return fixture;
}

TokenizerFixture& TokenizerFixture::token(const std::string& text) {
    // A text seen before keeps its id and uses up no new one, which lets the other methods add
    // tokens without checking.
    if (!vocabulary_.contains(text)) vocabulary_[text] = nextId_++;
    return *this;
}

TokenizerFixture& TokenizerFixture::characters(std::string_view text) {
    for (const std::string& character : Text::characters(text)) {
        // Every code point becomes a token of its own, even where several make up one character.
        for (char32_t point : Text::codePoints(character)) token(Text::fromCodePoints(std::u32string(1, point)));
    }
    return *this;
}

TokenizerFixture& TokenizerFixture::byteTokens() {
    for (int byte = 0; byte < 256; ++byte) {
        // Six characters and the null byte, as in "<0x0A>".
        char name[7];
        std::snprintf(name, sizeof name, "<0x%02X>", byte);
        token(name);
    }
    return *this;
}

TokenizerFixture& TokenizerFixture::byteLevelAlphabet() {
    for (int byte = 0; byte < 256; ++byte) token(byteLevelCharacter(byte));
    return *this;
}

TokenizerFixture& TokenizerFixture::merge(const std::string& left, const std::string& right) {
    // Both sides and the result enter the vocabulary, so no merge names an absent token. After
    // merge("l", "d") there is an "ld" for later merges to use.
    token(left).token(right).token(left + right);
    merges_.push(Json::Array{Json(left), Json(right)});
    return *this;
}

TokenizerFixture& TokenizerFixture::special(const std::string& text) {
    // The token needs its id before the entry is made, as the vocabulary and the added tokens must
    // agree on it.
    token(text);
    addedTokens_.push(Json::object()
                          .set("id", vocabulary_.at(text))
                          .set("content", text)
                          .set("single_word", false)
                          .set("lstrip", false)
                          .set("rstrip", false)
                          .set("normalized", false)
                          .set("special", true));
    return *this;
}

// Throws std::out_of_range when the token was never added.
std::int32_t TokenizerFixture::id(const std::string& token) const { return vocabulary_.at(token); }

void TokenizerFixture::write(const std::filesystem::path& folder) const {
    std::filesystem::create_directories(folder);
    Json vocabulary = Json::object();
    for (const auto& [text, id] : vocabulary_) vocabulary.set(text, id);
    // Works on a copy, so the fixture can be changed and written again.
    Json model = model_;
    // What a test set in the model stands over what the fixture grew.
    if (!model.contains("type")) model.set("type", "BPE");
    if (!model.contains("merges")) model.set("merges", merges_);
    // Unlike type and merges, the vocabulary always comes from the fixture, whatever the model
    // settings hold.
    model.set("vocab", std::move(vocabulary));
    Json document = Json::object().set("version", "1.0").set("added_tokens", addedTokens_);
    for (const char* key : {"normalizer", "pre_tokenizer", "post_processor", "decoder"}) {
        const Json* value = tokenizer_.find(key);
        // A section the style did not set is still written, with an empty value, so all four keys
        // are present in the file.
        document.set(key, value ? *value : Json());
    }
    document.set("model", std::move(model));
    writeFile(folder / "tokenizer.json", writeJson(document, {.pretty = true, .escapeSlashes = false}));
    writeFile(folder / "tokenizer_config.json", writeJson(configuration_, {.pretty = true, .escapeSlashes = false}));
}

}  // namespace tovira::testing
