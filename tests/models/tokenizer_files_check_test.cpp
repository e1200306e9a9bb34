/*
 * Runs checkTokenizerFiles on a table of folders, each with its own mix of tokenizer.json and
 * tokenizer_config.json, and compares the file named by the thrown TokenizerLoadError with the one
 * the row expects.
 */
#include "models/tokenizer_files_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tovira {
namespace {

TEST(TokenizerFilesCheckTest, BothFilesMustBeObjectsAndTheTokenizerNeedsAVocabulary) {
    const std::string config = R"({"bos_token":"<bos>"})";
    struct Case {
        const char* name;
        // nullopt leaves the file unwritten, which is a different case from a file with bad
        // content.
        std::optional<std::string> tokenizer;
        std::optional<std::string> tokenizerConfig;
        // The file blamed, or empty when the tokenizer loads.
        std::string blamed;
    };
    const std::vector<Case> cases = {
        {"a BPE vocabulary", R"({"model":{"type":"BPE","vocab":{"a":0}}})", config, ""},
        {"a Unigram vocabulary", R"({"model":{"type":"Unigram","vocab":[["a",-1.5]]}})", config, ""},
        {"an empty vocabulary", R"({"model":{"type":"BPE","vocab":{}}})", config, "tokenizer.json"},
        {"no vocabulary", R"({"model":{"type":"BPE"}})", config, "tokenizer.json"},
        {"no model", R"({"added_tokens":[]})", config, "tokenizer.json"},
        {"not an object", R"([1,2])", config, "tokenizer.json"},
        {"not JSON", "{\"model\":", config, "tokenizer.json"},
        {"no tokenizer file", std::nullopt, config, "tokenizer.json"},
        {"a configuration that is no object", R"({"model":{"vocab":{"a":0}}})", "\"text\"", "tokenizer_config.json"},
        {"no configuration file", R"({"model":{"vocab":{"a":0}}})", std::nullopt, "tokenizer_config.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own TempDir, so a row that leaves a file out cannot pick up the one
        // written for the row before.
        testing::TempDir folder;
        if (c.tokenizer) folder.write("tokenizer.json", *c.tokenizer);
        if (c.tokenizerConfig) folder.write("tokenizer_config.json", *c.tokenizerConfig);
        // Stays empty when nothing is thrown, which is how an accepted folder matches the rows
        // that blame no file.
        std::string blamed;
        try {
            checkTokenizerFiles(folder.path());
        } catch (const TokenizerLoadError& error) {
            blamed = error.file();
            // The description has to name the file as well, so that the text alone tells the
            // reader which one to mend.
            EXPECT_NE(error.description().find(blamed), std::string::npos);
        }
        EXPECT_EQ(blamed, c.blamed);
    }
}

}  // namespace
}  // namespace tovira
