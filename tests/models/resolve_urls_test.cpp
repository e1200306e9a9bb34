/*
 * Checks how a package definition and the pinned table are turned into the list of files to
 * download, and which tables are refused instead. A tiny two-part package and its list of three
 * files give a valid starting point, built from shared address, revision and digest constants. The
 * refusal tests change one thing in the table and compare the error's detail, which a helper
 * reduces to a string. The last test applies the same rules to the compiled-in table and holds
 * some of its entries to literal values.
 */
#include "models/resolve_urls.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "models/local_ai_error.h"
#include "models/pinned_catalog.h"

namespace tovira {
namespace {

// Ends in a slash because the expected URLs append the repository straight to it.
const std::string base = "http://127.0.0.1:8123/";
const std::string revision = "0123456789abcdef0123456789abcdef01234567";
const std::string sha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
// Also what the built-in table holds for the last file of parakeet-ultra, which the last test
// compares with it, so another made-up value will not do here.
const std::string git = "c684822ec3b671ebc449c433a7012398d39b8bb0";

// The entry ending in a slash takes in whatever lies below that folder; the one without names a
// single file.
LocalModelCatalog::Definition tinySpeech() {
    return {{"tiny-speech", "Tiny", ModelPurpose::speech, "owner/tiny", "ultra", 10, true, base + "owner/tiny", "MIT"},
            revision,
            {"Encoder.mlmodelc/", "parakeet_vocab.json"}};
}

// Sorted by path, with one digest for each file. Its revision has to equal the definition's, or
// the list is refused as a whole.
PinnedFileList tinyList() {
    return {revision,
            {{"Encoder.mlmodelc/coremldata.bin", 3, sha, std::nullopt},
             {"Encoder.mlmodelc/weights/weight.bin", 4, sha, std::nullopt},
             {"parakeet_vocab.json", 2, std::nullopt, git}}};
}

std::string detailOfFailure(const LocalModelCatalog::Definition& definition, const PinnedCatalog& pinned) {
    try {
        resolveURLs(definition, pinned, base);
    } catch (const LocalAIError& error) {
        return error.detail().value_or("(no detail)");
    }
    // No case expects this text, so a list wrongly accepted shows up as a mismatch.
    return "(no failure)";
}

TEST(ResolveURLsTest, PinnedFilesBecomePlanFilesWithResolveURLs) {
    PinnedFileList list = tinyList();
    // The vocabulary file now comes first and coremldata.bin last, yet the result is expected
    // sorted by path, with "E" before "p".
    std::swap(list.files[0], list.files[2]);  // out of order in the table
    const auto files = resolveURLs(tinySpeech(), {{"tiny-speech", list}}, base);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], (ModelFile{"Encoder.mlmodelc/coremldata.bin",
                                   base + "owner/tiny/resolve/" + revision + "/Encoder.mlmodelc/coremldata.bin", 3, sha,
                                   std::nullopt}));
    EXPECT_EQ(files[1].localPath, "Encoder.mlmodelc/weights/weight.bin");
    EXPECT_EQ(files[2],
              (ModelFile{"parakeet_vocab.json", base + "owner/tiny/resolve/" + revision + "/parakeet_vocab.json", 2,
                         std::nullopt, git}));
}

TEST(ResolveURLsTest, AListThatIsNotThePackagesIsTheManifestsFault) {
    PinnedFileList otherRevision = tinyList();
    otherRevision.revision = "fedcba9876543210fedcba9876543210fedcba98";
    // In turn: no entry, an entry at another revision, an entry without files, and an entry under
    // another id. No single file is at fault, so the detail is "manifest" and not a path.
    EXPECT_EQ(detailOfFailure(tinySpeech(), {}), "manifest");
    EXPECT_EQ(detailOfFailure(tinySpeech(), {{"tiny-speech", otherRevision}}), "manifest");
    EXPECT_EQ(detailOfFailure(tinySpeech(), {{"tiny-speech", {revision, {}}}}), "manifest");
    EXPECT_EQ(detailOfFailure(tinySpeech(), {{"other", tinyList()}}), "manifest");
}

TEST(ResolveURLsTest, OneBadEntryRefusesTheWholeListWithItsPath) {
    struct Case {
        std::string name;
        std::function<void(PinnedModelFile&)> spoil;
        std::string detail;
    };
    // Each entry breaks one rule. The upper-case digest keeps its 64 characters, so only the
    // letter case is wrong, and the parent path still starts with the allowed folder, so a prefix
    // check alone would let it through. Where the path itself is spoiled, the detail is the
    // changed path.
    const std::vector<Case> cases = {
        {"both digests", [](PinnedModelFile& f) { f.gitSHA1 = git; }, "Encoder.mlmodelc/weights/weight.bin"},
        {"no digest", [](PinnedModelFile& f) { f.sha256.reset(); }, "Encoder.mlmodelc/weights/weight.bin"},
        {"unknown digest", [](PinnedModelFile& f) { f.sha256 = ""; }, "Encoder.mlmodelc/weights/weight.bin"},
        {"upper-case digest", [](PinnedModelFile& f) { f.sha256 = "9F86" + sha.substr(4); },
         "Encoder.mlmodelc/weights/weight.bin"},
        {"SHA-1 length as SHA-256", [](PinnedModelFile& f) { f.sha256 = git; }, "Encoder.mlmodelc/weights/weight.bin"},
        {"empty file", [](PinnedModelFile& f) { f.size = 0; }, "Encoder.mlmodelc/weights/weight.bin"},
        {"parent part", [](PinnedModelFile& f) { f.path = "Encoder.mlmodelc/../../x"; }, "Encoder.mlmodelc/../../x"},
        {"absolute", [](PinnedModelFile& f) { f.path = "/Encoder.mlmodelc/x"; }, "/Encoder.mlmodelc/x"},
        {"not in the package", [](PinnedModelFile& f) { f.path = "Decoder.mlmodelc/x"; }, "Decoder.mlmodelc/x"},
        {"no URL without encoding", [](PinnedModelFile& f) { f.path = "Encoder.mlmodelc/a b"; },
         "Encoder.mlmodelc/a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PinnedFileList list = tinyList();
        // The entries before and after stay valid, so a failure shows that one bad file is enough.
        c.spoil(list.files[1]);
        EXPECT_EQ(detailOfFailure(tinySpeech(), {{"tiny-speech", list}}), c.detail);
    }
}

TEST(ResolveURLsTest, BuiltInTableHoldsThePinnedFilesOfEveryPackage) {
    const LocalModelCatalog catalog = LocalModelCatalog::builtIn(base);
    const std::vector<std::pair<std::string, std::size_t>> counts = {
        {"parakeet-ultra", 18}, {"parakeet-tdt-0.6b-v3", 20}, {"gemma-4-e2b-4bit", 7}, {"gemma-4-e4b-4bit", 7}};
    ASSERT_EQ(pinnedCatalog().size(), counts.size());
    for (const auto& [id, count] : counts) {
        SCOPED_TRACE(id);
        const auto* definition = catalog.definition(id);
        ASSERT_NE(definition, nullptr);
        const PinnedFileList& list = pinnedCatalog().at(id);
        EXPECT_EQ(list.revision, definition->revision);
        EXPECT_EQ(list.files.size(), count);
        bool anyUnknown = false;
        for (std::size_t i = 0; i < list.files.size(); ++i) {
            const PinnedModelFile& file = list.files[i];
            SCOPED_TRACE(file.path);
            EXPECT_TRUE(definition->includes(file.path));
            // Two booleans that differ mean exactly one digest is present.
            EXPECT_NE(file.sha256.has_value(), file.gitSHA1.has_value());
            EXPECT_GE(file.size, 1);
            if (i > 0) {
                // Strictly less, so a path listed twice fails as well as one out of order.
                EXPECT_LT(list.files[i - 1].path, file.path);
            }
            anyUnknown = anyUnknown || !file.hasWellFormedDigest();
        }
        // A digest not yet known keeps the whole package from being downloaded.
        if (anyUnknown) {
            EXPECT_THROW(resolveURLs(*definition, pinnedCatalog(), base), LocalAIError);
        } else {
            EXPECT_EQ(resolveURLs(*definition, pinnedCatalog(), base).size(), count);
        }
    }
    const auto& e2b = pinnedCatalog().at("gemma-4-e2b-4bit").files;
    std::vector<std::string> order;
    for (const auto& file : e2b) order.push_back(file.path);
    EXPECT_EQ(order, (std::vector<std::string>{"chat_template.jinja", "config.json", "generation_config.json",
                                               "model.safetensors", "model.safetensors.index.json", "tokenizer.json",
                                               "tokenizer_config.json"}));
    // Too large for a signed 32-bit integer, so a narrowed size would fail here. The indexes 3 and
    // 5 rely on the order checked just above.
    EXPECT_EQ(e2b[3].size, 3550670554);
    EXPECT_EQ(e2b[5].sha256, "cc8d3a0ce36466ccc1278bf987df5f71db1719b9ca6b4118264f45cb627bfe0f");
    EXPECT_EQ(pinnedCatalog().at("parakeet-ultra").files.back().gitSHA1, git);
}

}  // namespace
}  // namespace tovira
