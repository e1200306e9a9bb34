/*
 * Checks that the loader asks its library once, strictly, for the given folder, wraps what it gets
 * in the adapter type and lets the library's errors through. A recording library stands between
 * the loader and the real BPE library: it notes each request, then either throws the failure it
 * was given or forwards the call.
 */
#include "processing/local_tokenizer_loader.h"

#include <gtest/gtest.h>

#include "llm/bpe_tokenizer.h"
#include "platform/tokenizer_error.h"
#include "processing/tokenizer_adapter.h"
#include "support/temp_dir.h"
#include "support/tokenizer_fixture.h"

namespace tovira {
namespace {

// A library that writes down how it was asked and fails as told.
class RecordingLibrary final : public TokenizerLibrary {
public:
    std::unique_ptr<Tokenizer> loadFromFolder(const std::filesystem::path& folder, bool strict) const override {
        // The request is noted before the throw, so a load that fails is recorded too.
        folders.push_back(folder);
        stricts.push_back(strict);
        if (failure) throw *failure;
        return library.loadFromFolder(folder, strict);
    }

    BpeTokenizerLibrary library;
    // While this is set, each load throws a copy of it; resetting it lets later calls reach the
    // real library.
    std::optional<TokenizerError> failure;
    // Mutable because the overridden method is const, yet has to write down its arguments.
    mutable std::vector<std::filesystem::path> folders;
    mutable std::vector<bool> stricts;
};

TEST(LocalTokenizerLoaderTest, LoadsTheFoldersTokenizerStrictlyThroughTheLibrary) {
    testing::TempDir dir;
    const testing::TokenizerFixture fixture = testing::TokenizerFixture::gemmaStyle();
    fixture.write(dir.path());
    RecordingLibrary library;
    const LocalTokenizerLoader loader(library);

    const std::unique_ptr<RuntimeTokenizer> tokenizer = loader.load(dir.path());
    // Comparing whole lists also proves that one load makes exactly one request.
    EXPECT_EQ(library.folders, std::vector<std::filesystem::path>{dir.path()});
    EXPECT_EQ(library.stricts, std::vector<bool>{true});
    ASSERT_NE(dynamic_cast<const LocalMLXTokenizer*>(tokenizer.get()), nullptr);
    EXPECT_EQ(tokenizer->encode("Hello world", true),
              (std::vector<TokenId>{fixture.id("<bos>"), fixture.id("Hello"), fixture.id("\u2581world")}));
    EXPECT_EQ(tokenizer->eosToken(), "<eos>");
}

TEST(LocalTokenizerLoaderTest, PassesTheLibrarysFailureOnUnchanged) {
    testing::TempDir dir;
    RecordingLibrary library;
    library.failure = TokenizerError::invalidFile("tokenizer.json", "cut short");
    const LocalTokenizerLoader loader(library);
    try {
        loader.load(dir.path());
        // Reached when nothing was thrown. FAIL records the failure and returns from the test, so
        // the handler below does not see it.
        FAIL() << "expected the failure";
    } catch (const TokenizerError& error) {
        EXPECT_EQ(error.kind(), TokenizerError::Case::invalidFile);
        EXPECT_EQ(error.file(), "tokenizer.json");
        EXPECT_EQ(error.reason(), "cut short");
    }

    // And the real library's, for a folder without tokenizer files.
    library.failure.reset();
    try {
        loader.load(dir.path());
        FAIL() << "expected the failure";
    } catch (const TokenizerError& error) {
        EXPECT_EQ(error.kind(), TokenizerError::Case::missingFile);
    }
}

}  // namespace
}  // namespace tovira
