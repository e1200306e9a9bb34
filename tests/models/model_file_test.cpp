/*
 * Checks the JSON documents that list a package's files, as a plan while it is being fetched and
 * as a receipt inside its folder, together with the path rules they rest on. A document goes out
 * through encodeFingerprintedFiles or writeFingerprintedFiles and comes back through a strict
 * decoder that throws, while readPlan turns the same failures into an absent value. belongsTo then
 * ties a decoded document to a catalog definition. isSafeRelativePath judges the text of a path
 * alone, and fileLocation also looks at the disk for symbolic links.
 */
#include "models/model_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "models/local_ai_error.h"
#include "models/local_path.h"
#include "models/model_download_plan.h"
#include "models/model_folders.h"
#include "models/model_receipt.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

const std::string sha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const std::string git = "c684822ec3b671ebc449c433a7012398d39b8bb0";

// One file is pinned by SHA-256 and the other by git SHA-1, so encoding meets each optional digest
// once set and once missing.
ModelDownloadPlan samplePlan() {
    return {
        {"tiny-speech:0123456789abcdef0123456789abcdef01234567",
         {{"Encoder.mlmodelc/coremldata.bin", "https://hub.example/o/r/resolve/rev/Encoder.mlmodelc/coremldata.bin", 3,
           sha, std::nullopt},
          {"parakeet_vocab.json", "https://hub.example/o/r/resolve/rev/parakeet_vocab.json", 2, std::nullopt, git}}}};
}

TEST(ModelFileTest, PlansAreWrittenCompactInDeclarationOrderWithSlashesEscaped) {
    // An unset digest leaves its key out instead of writing null, so the first file ends in sha256
    // and the second in gitSHA1.
    const std::string expected =
        R"({"fingerprint":"tiny-speech:0123456789abcdef0123456789abcdef01234567","files":[)"
        R"({"localPath":"Encoder.mlmodelc\/coremldata.bin",)"
        R"("url":"https:\/\/hub.example\/o\/r\/resolve\/rev\/Encoder.mlmodelc\/coremldata.bin",)"
        R"("size":3,"sha256":")" +
        sha +
        R"("},)"
        R"({"localPath":"parakeet_vocab.json","url":"https:\/\/hub.example\/o\/r\/resolve\/rev\/parakeet_vocab.json",)"
        R"("size":2,"gitSHA1":")" +
        git + R"("}]})";
    EXPECT_EQ(encodeFingerprintedFiles(samplePlan()), expected);
    EXPECT_EQ(decodeFingerprintedFiles(expected), samplePlan());
}

TEST(ModelFileTest, ReadersTakeAnyKeyOrderAndIgnoreUnknownKeys) {
    // Here sha256 is null and gitSHA1 is missing, and both read as no digest.
    const auto document = decodeFingerprintedFiles(
        R"({"files":[{"size":5,"extra":[1],"url":"https://hub.example/a","localPath":"a","sha256":null}],)"
        R"("fingerprint":"p:r","version":2})");
    ASSERT_EQ(document.files.size(), 1u);
    EXPECT_EQ(document.fingerprint, "p:r");
    EXPECT_EQ(document.files[0], (ModelFile{"a", "https://hub.example/a", 5, std::nullopt, std::nullopt}));
}

TEST(ModelFileTest, DocumentsThatCannotBeTrustedDoNotDecode) {
    // The first six texts break the shape of the document; the last five are well formed but hold
    // a path or URL that must not be used.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no size", R"({"fingerprint":"p:r","files":[{"localPath":"a","url":"https://h/a"}]})"},
        {"size as text", R"({"fingerprint":"p:r","files":[{"localPath":"a","url":"https://h/a","size":"5"}]})"},
        {"no fingerprint", R"({"files":[]})"},
        {"files not a list", R"({"fingerprint":"p:r","files":{}})"},
        {"a list, not an object", R"([])"},
        {"not JSON", "{\"fingerprint\":"},
        {"parent part", R"({"fingerprint":"p:r","files":[{"localPath":"a/../../x","url":"https://h/a","size":1}]})"},
        {"absolute path",
         R"({"fingerprint":"p:r","files":[{"localPath":"/etc/passwd","url":"https://h/a","size":1}]})"},
        {"backslash", R"({"fingerprint":"p:r","files":[{"localPath":"a\\..\\x","url":"https://h/a","size":1}]})"},
        {"empty part", R"({"fingerprint":"p:r","files":[{"localPath":"a//b","url":"https://h/a","size":1}]})"},
        {"local file URL", R"({"fingerprint":"p:r","files":[{"localPath":"a","url":"file:///etc/passwd","size":1}]})"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(decodeFingerprintedFiles(text), JsonError);
    }
}

TEST(ModelFileTest, APlanOrReceiptThatCannotBeReadCountsAsAbsent) {
    testing::TempDir dir;
    const auto plan = modelFolders::planFile(dir.path(), "tiny-speech");
    EXPECT_EQ(plan, dir / "tiny-speech.plan.json");
    EXPECT_EQ(readPlan(plan), std::nullopt);  // missing
    dir.write("tiny-speech.plan.json", R"({"fingerprint":"p:r"})");
    EXPECT_EQ(readPlan(plan), std::nullopt);  // undecodable
    // A folder at the plan's path makes the read itself fail, which must also come back as nullopt
    // and not as an exception.
    std::filesystem::create_directory(dir / "folder.plan.json");
    EXPECT_EQ(readPlan(dir / "folder.plan.json"), std::nullopt);          // unreadable
    EXPECT_EQ(testing::TempDir::read(plan), R"({"fingerprint":"p:r"})");  // and left as it was

    writeFingerprintedFiles(plan, samplePlan());
    EXPECT_EQ(readPlan(plan), samplePlan());

    const auto receipt = modelFolders::receiptFile(dir / "tiny-speech");
    EXPECT_EQ(receipt, dir / "tiny-speech" / ".verified.json");
    Files::createFolder(dir / "tiny-speech");
    const ModelReceipt written{samplePlan()};
    writeFingerprintedFiles(receipt, written);
    EXPECT_EQ(readReceipt(receipt), written);
}

TEST(ModelFileTest, ADocumentBelongsToThePackageOfItsFingerprintAndFiles) {
    // A listed name ending in a slash admits what lies under that folder; the other names a single
    // file.
    const LocalModelCatalog::Definition tiny{
        {"tiny-speech", "Tiny", ModelPurpose::speech, "o/r", "ultra", 5, true, "https://hub.example/o/r", "MIT"},
        "0123456789abcdef0123456789abcdef01234567",
        {"Encoder.mlmodelc/", "parakeet_vocab.json"}};
    const FingerprintedFiles own = samplePlan();
    FingerprintedFiles otherRevision = own;
    otherRevision.fingerprint = "tiny-speech:fedcba9876543210fedcba9876543210fedcba98";
    FingerprintedFiles foreignFile = own;
    foreignFile.files.push_back({"Decoder.mlmodelc/coremldata.bin", "https://hub.example/x", 1, sha, std::nullopt});
    FingerprintedFiles escaping = own;
    // The path starts with the admitted "Encoder.mlmodelc/", so a prefix comparison alone would
    // accept it, though its two parent parts lead to an x beside the package folder.
    escaping.files.push_back({"Encoder.mlmodelc/../../x", "https://hub.example/x", 1, sha, std::nullopt});
    EXPECT_TRUE(belongsTo(own, tiny));
    EXPECT_FALSE(belongsTo(otherRevision, tiny));
    EXPECT_FALSE(belongsTo(foreignFile, tiny));
    EXPECT_FALSE(belongsTo(escaping, tiny));
}

TEST(ModelFileTest, SortingIsByteOrderOfLocalPaths) {
    std::vector<ModelFile> files;
    for (const char* path : {"tokenizer_config.json", "tokenizer.json", "model.safetensors.index.json",
                             "model.safetensors", "b", "Z", "a/b", "a"}) {
        files.push_back({path, "https://h/", 1, sha, std::nullopt});
    }
    sortByLocalPath(files);
    std::vector<std::string> order;
    for (const ModelFile& file : files) order.push_back(file.localPath);
    // Z (0x5A) comes before a (0x61), a path comes before longer ones that begin with it, and '.'
    // (0x2E) before '_' (0x5F) puts tokenizer.json ahead of tokenizer_config.json.
    EXPECT_EQ(order,
              (std::vector<std::string>{"Z", "a", "a/b", "b", "model.safetensors", "model.safetensors.index.json",
                                        "tokenizer.json", "tokenizer_config.json"}));
}

TEST(LocalPathTest, SafeRelativePaths) {
    // Two dots are refused only as a whole part, so a..b/..c passes, while a/.. fails even though
    // it would stay inside. The last text needs its explicit length of 3: built from the literal
    // alone it would end at the NUL and be just "a".
    const std::vector<std::pair<std::string, bool>> cases = {
        {"config.json", true},
        {"Encoder.mlmodelc/weights/weight.bin", true},
        {"./a/./b", true},
        {"a..b/..c", true},
        {"", false},
        {"/etc/passwd", false},
        {"..", false},
        {"a/../b", false},
        {"a/..", false},
        {"a\\b", false},
        {"a//b", false},
        {"a/", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [path, safe] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(isSafeRelativePath(path), safe);
    }
}

TEST(LocalPathTest, SymbolicLinksOnTheWayAreRefused) {
    testing::TempDir dir;
    dir.write("package/real/file.bin", "abc");
    dir.write("outside/file.bin", "abc");
    std::filesystem::create_directory_symlink(dir / "outside", dir / "package" / "linked");
    std::filesystem::create_symlink(dir / "outside" / "file.bin", dir / "package" / "real" / "alias.bin");
    const auto folder = dir / "package";

    EXPECT_EQ(fileLocation(folder, "real/file.bin"), folder / "real" / "file.bin");
    // A file that does not exist yet still gets a location, so the call can also serve for one
    // about to be written.
    EXPECT_EQ(fileLocation(folder, "real/not-yet.bin"), folder / "real" / "not-yet.bin");
    // One path goes through a linked folder, one ends at a linked file, one is the link itself,
    // and the last leaves the folder without any link.
    for (const char* path : {"linked/file.bin", "real/alias.bin", "linked", "../outside/file.bin"}) {
        SCOPED_TRACE(path);
        // A try block in place of EXPECT_THROW lets the detail be compared: it must be the
        // relative path as passed in, not the resolved location.
        try {
            fileLocation(folder, path);
            ADD_FAILURE() << "not refused";
        } catch (const LocalAIError& error) {
            EXPECT_EQ(error.detail(), path);
        }
    }
}

}  // namespace
}  // namespace tovira
