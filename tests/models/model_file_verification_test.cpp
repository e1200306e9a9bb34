/*
 * Covers three kinds of check on a package: requiredFiles judges a list of names, hashFile and
 * verifyPlanFiles compare files on disk with their pinned size and digest, and verifyInstalled
 * compares an installed folder with its receipt. The first two kinds report by throwing, and
 * errorDetail turns a LocalAIError into text so that a table of cases can hold the expected
 * outcome; verifyInstalled answers with a bool. HashFileTest works on one generated file with its
 * real digests, InstalledPackage on a small package whose receipt holds made-up ones.
 */
#include "models/model_file_verification.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/files.h"
#include "models/local_ai_error.h"
#include "models/model_folders.h"
#include "models/model_receipt.h"
#include "platform/linux/crypto/openssl_digest.h"
#include "support/temp_dir.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

const LocalModelCatalog catalog = LocalModelCatalog::builtIn("https://hub.example/");

// The two fallback texts stand in parentheses so they cannot be mistaken for a detail such as
// "weights" or a path. An exception of an unrelated type is not caught and passes through to the
// caller.
std::string errorDetail(const std::function<void()>& check) {
    try {
        check();
    } catch (const LocalAIError& error) {
        return error.detail().value_or("(no detail)");
    }
    return "(passed)";
}

// The set is taken by value, so the caller's full list stays whole for the next case. Erasing a
// name that is not in it does nothing, so a misspelt name would leave the case testing the
// complete list.
std::set<std::string> without(std::set<std::string> names, std::initializer_list<std::string> missing) {
    for (const std::string& name : missing) names.erase(name);
    return names;
}

TEST(RequiredFilesTest, APlanMustNameEveryFileThePackageNeeds) {
    const std::set<std::string> summary = {"config.json", "model.safetensors", "tokenizer.json",
                                           "tokenizer_config.json"};
    std::set<std::string> speech = {"parakeet_vocab.json"};
    for (const char* folder : {"Preprocessor", "Encoder", "Decoder", "JointDecisionv3"}) {
        speech.insert(std::string(folder) + ".mlmodelc/coremldata.bin");
        speech.insert(std::string(folder) + ".mlmodelc/weights/weight.bin");
    }
    struct Case {
        std::string_view package;
        std::set<std::string> names;
        std::string detail;
    };
    const auto e2b = modelPackageIDs::gemmaE2B;
    const auto ultra = modelPackageIDs::parakeetUltra;
    // Where a case lacks several files, the expected detail shows which check runs first. With
    // config.json, the weights and tokenizer_config.json all gone the answer is "tokenizer", so
    // the tokenizer comes before the weights; folders likewise come before the vocabulary. A
    // missing config.json is reported as "weights" too, and part-1.safetensors shows that the
    // weights need not be named model.safetensors.
    const std::vector<Case> cases = {
        {e2b, summary, "(passed)"},
        {e2b, {"config.json", "part-1.safetensors", "tokenizer.json", "tokenizer_config.json"}, "(passed)"},
        {e2b, without(summary, {"model.safetensors"}), "weights"},
        {e2b, without(summary, {"config.json"}), "weights"},
        {e2b, without(summary, {"tokenizer_config.json", "config.json", "model.safetensors"}), "tokenizer"},
        {e2b, without(summary, {"tokenizer.json"}), "tokenizer"},
        {ultra, speech, "(passed)"},
        // Folders are checked in the catalog's order, Preprocessor first.
        {ultra, without(speech, {"Decoder.mlmodelc/coremldata.bin", "Preprocessor.mlmodelc/weights/weight.bin"}),
         "Preprocessor.mlmodelc"},
        {ultra, without(speech, {"Encoder.mlmodelc/coremldata.bin", "parakeet_vocab.json"}), "Encoder.mlmodelc"},
        {ultra, without(speech, {"JointDecisionv3.mlmodelc/weights/weight.bin"}), "JointDecisionv3.mlmodelc"},
        {ultra, without(speech, {"parakeet_vocab.json"}), "vocabulary"},
        {ultra, summary, "Preprocessor.mlmodelc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.package) + " " + c.detail);
        std::vector<ModelFile> files;
        for (const std::string& name : c.names) files.push_back({name, "https://hub.example/" + name, 1, {}, {}});
        EXPECT_EQ(errorDetail([&] { requiredFiles(files, *catalog.definition(c.package)); }), c.detail);
    }
}

// A file of a little more than one piece of reading, and its digests computed
// over its content in memory (the digest layer's own tests hold those
// against the standard tools).
class HashFileTest : public ::testing::Test {
protected:
    static std::string digestOf(DigestComputation& computation, const std::string& content) {
        computation.update(content);
        return computation.finish();
    }

    void SetUp() override {
        std::string content;
        content.reserve(size);
        // A fixed nonzero seed gives the same bytes on each run; from zero the three shift steps
        // would yield zero forever and the content would be uniform.
        std::uint32_t state = 2463534242u;
        for (std::size_t i = 0; i < size; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            content += static_cast<char>(state & 0xff);
        }
        location = dir.write("weights/weight.bin", content);
        sha256 = digestOf(*digest.sha256(), content);
        // Git hashes a header with the content's length before the content, so the size has to be
        // known at the start, and the result differs from the plain SHA-1 of the same bytes.
        gitSHA1 = digestOf(*digest.gitBlobSHA1(static_cast<std::int64_t>(size)), content);
        plainSHA1 = digestOf(*digest.sha1(), content);
    }

    ModelFile pinned(std::optional<std::string> sha, std::optional<std::string> git,
                     std::int64_t pinnedSize = static_cast<std::int64_t>(size)) const {
        return {"weights/weight.bin", "https://hub.example/weights/weight.bin", pinnedSize, std::move(sha),
                std::move(git)};
    }

    // The file that is read is the one given by at, while the error names file.localPath. That is
    // why checks of changed.bin or link.bin below still report weights/weight.bin.
    std::string check(const ModelFile& file, const fs::path& at) const {
        return errorDetail([&] { hashFile(file, at, digest, CancelToken()); });
    }

    static constexpr std::size_t size = (1 << 20) + 4099;
    testing::TempDir dir;
    OpenSslDigest digest;
    fs::path location;
    std::string sha256;
    std::string gitSHA1;
    std::string plainSHA1;
};

TEST_F(HashFileTest, FilesPassOnlyAgainstTheirExactPinnedDigest) {
    const std::string path = "weights/weight.bin";
    std::string upper = sha256;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string name;
        ModelFile file;
        std::string detail;
    };
    // The mixed digest is 40 + 24 = 64 characters, so it has the length of a SHA-256 and is wrong
    // only in value, and the correct git digest beside it must not rescue it. A file with no
    // digest at all is refused too, not let through unchecked.
    const std::vector<Case> cases = {
        {"SHA-256", pinned(sha256, std::nullopt), "(passed)"},
        {"git SHA-1", pinned(std::nullopt, gitSHA1), "(passed)"},
        {"SHA-256 decides when both are set", pinned(plainSHA1 + sha256.substr(40), gitSHA1), path},
        {"upper-case digest", pinned(upper, std::nullopt), path},
        {"plain SHA-1 is not the git blob SHA-1", pinned(std::nullopt, plainSHA1), path},
        {"no digest", pinned(std::nullopt, std::nullopt), path},
        {"file one byte longer than pinned", pinned(sha256, std::nullopt, size - 1), path},
        {"file one byte shorter than pinned", pinned(sha256, std::nullopt, size + 1), path},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.file, location), c.detail);
    }
}

TEST_F(HashFileTest, OneChangedOrMissingByteFails) {
    std::string content = testing::TempDir::read(location);
    // Flipping one bit keeps the length, so only the digest can tell the difference.
    content[size / 2] = static_cast<char>(content[size / 2] ^ 1);
    const auto changed = dir.write("changed.bin", content);
    EXPECT_EQ(check(pinned(sha256, std::nullopt), changed), "weights/weight.bin");
    EXPECT_EQ(check(pinned(std::nullopt, gitSHA1), changed), "weights/weight.bin");

    content = testing::TempDir::read(location);
    const auto shorter = dir.write("shorter.bin", content.substr(0, size - 1));
    EXPECT_EQ(check(pinned(sha256, std::nullopt), shorter), "weights/weight.bin");
    // Pinned at the shorter length the content still differs.
    EXPECT_EQ(check(pinned(sha256, std::nullopt, size - 1), shorter), "weights/weight.bin");
    EXPECT_EQ(check(pinned(std::nullopt, gitSHA1, size - 1), shorter), "weights/weight.bin");
}

TEST_F(HashFileTest, TheLengthIsComparedBeforeAnythingIsRead) {
    CancelToken cancelled;
    cancelled.cancel();
    // Cancellation is noticed only after a piece is read, so a wrong length
    // fails first and a right one gets as far as reading.
    EXPECT_THROW(hashFile(pinned(sha256, std::nullopt, size + 1), location, digest, cancelled), LocalAIError);
    EXPECT_THROW(hashFile(pinned(sha256, std::nullopt), location, digest, cancelled), CancellationError);
}

TEST_F(HashFileTest, WhatIsNoRegularFileIsRefusedAndAMissingOneIsAFileError) {
    // The link leads to the genuine file, so content and length would match; being a link is the
    // only thing to refuse.
    fs::create_symlink(location, dir / "link.bin");
    EXPECT_EQ(check(pinned(sha256, std::nullopt), dir / "link.bin"), "weights/weight.bin");
    EXPECT_EQ(check(pinned(sha256, std::nullopt), dir / "weights"), "weights/weight.bin");
    // Opening a pipe that has no writer normally blocks, so its type has to be settled without a
    // blocking open, or this test would hang.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(check(pinned(sha256, std::nullopt), dir / "pipe"), "weights/weight.bin");
    EXPECT_THROW(hashFile(pinned(sha256, std::nullopt), dir / "missing.bin", digest, CancelToken()), FileError);
}

TEST_F(HashFileTest, PlansAreCheckedInOrderUpToTheFirstFailure) {
    const ModelFile good = pinned(sha256, std::nullopt);
    ModelFile bad = good;
    bad.localPath = "weights/other.bin";
    dir.write("weights/other.bin", "not the pinned content");
    ModelFile missing = good;
    missing.localPath = "weights/missing.bin";

    EXPECT_NO_THROW(verifyPlanFiles({good, good}, dir.path(), digest, CancelToken()));
    // The bad file comes before the missing one here and after it in the next call. The kind of
    // error changes with the order, which shows that checking stops at the first failure.
    EXPECT_EQ(errorDetail([&] {
                  verifyPlanFiles({good, bad, missing}, dir.path(), digest, CancelToken());
              }),
              "weights/other.bin");
    EXPECT_THROW(verifyPlanFiles({good, missing, bad}, dir.path(), digest, CancelToken()), FileError);
    ModelFile escaping = good;
    // Climbs out of the folder and back in to the same genuine file, so the content would pass and
    // only the form of the path can be refused.
    escaping.localPath = "../" + dir.path().filename().string() + "/weights/weight.bin";
    EXPECT_EQ(errorDetail([&] { verifyPlanFiles({escaping}, dir.path(), digest, CancelToken()); }), escaping.localPath);
    CancelToken cancelled;
    cancelled.cancel();
    // The file is missing, yet cancellation is what gets reported, so the token is looked at
    // before the file.
    EXPECT_THROW(verifyPlanFiles({missing}, dir.path(), digest, cancelled), CancellationError);
}

// An installed fixture package: three files and the receipt that lists them.
struct InstalledPackage {
    // The files come first because receiptFiles reads their sizes from disk.
    InstalledPackage() {
        dir.write("package/Encoder.mlmodelc/coremldata.bin", "core");
        dir.write("package/Encoder.mlmodelc/weights/weight.bin", "weights");
        dir.write("package/parakeet_vocab.json", "{\"a\":1}");
        writeReceipt(receiptFiles());
    }

    // The sizes are real but the digest is just 64 times the letter a. The intact case below still
    // verifies, so verifyInstalled does not compare digests with the content. The listed files
    // have to exist when this is called, as file_size throws otherwise.
    std::vector<ModelFile> receiptFiles() const {
        std::vector<ModelFile> files;
        for (const char* path :
             {"Encoder.mlmodelc/coremldata.bin", "Encoder.mlmodelc/weights/weight.bin", "parakeet_vocab.json"}) {
            files.push_back({path,
                             std::string("https://hub.example/o/r/resolve/") + path,
                             static_cast<std::int64_t>(fs::file_size(folder / path)),
                             std::string(64, 'a'),
                             {}});
        }
        return files;
    }

    void writeReceipt(std::vector<ModelFile> files, std::string fingerprint = {}) const {
        // An empty fingerprint stands for the definition's own, so a case names one only to get a
        // receipt for another revision.
        if (fingerprint.empty()) fingerprint = definition.fingerprint();
        writeFingerprintedFiles(modelFolders::receiptFile(folder), ModelReceipt{{fingerprint, std::move(files)}});
    }

    testing::TempDir dir;
    // Initialised from dir, so it must stay declared after it.
    fs::path folder = dir / "package";
    LocalModelCatalog::Definition definition{
        {"tiny-speech", "Tiny", ModelPurpose::speech, "o/r", "ultra", 20, true, "https://hub.example/o/r", "MIT"},
        "0123456789abcdef0123456789abcdef01234567",
        {"Encoder.mlmodelc/", "parakeet_vocab.json"}};
};

TEST(VerifyInstalledTest, ThePackageMustMatchItsReceipt) {
    using Change = std::function<void(InstalledPackage&)>;
    // Each change is applied to a fresh package, and the bool is the expected answer of
    // verifyInstalled. Stray files and folders are tolerated as long as the receipt does not list
    // them.
    const std::vector<std::tuple<std::string, Change, bool>> cases = {
        {"intact", [](InstalledPackage&) {}, true},
        {"an extra stray file", [](InstalledPackage& t) { t.dir.write("package/notes.txt", "x"); }, true},
        {"an extra stray folder", [](InstalledPackage& t) { t.dir.write("package/Decoder.mlmodelc/a", "x"); }, true},
        {"no receipt", [](InstalledPackage& t) { fs::remove(modelFolders::receiptFile(t.folder)); }, false},
        {"an unreadable receipt", [](InstalledPackage& t) { t.dir.write("package/.verified.json", "{\"files\""); },
         false},
        {"a receipt of an earlier revision",
         [](InstalledPackage& t) {
             t.writeReceipt(t.receiptFiles(), "tiny-speech:fedcba9876543210fedcba9876543210fedcba98");
         },
         false},
        {"a receipt that is a symbolic link",
         [](InstalledPackage& t) {
             // The receipt's content stays complete and correct behind the link, so the link
             // itself is what must be refused.
             fs::rename(modelFolders::receiptFile(t.folder), t.dir / "receipt.json");
             fs::create_symlink(t.dir / "receipt.json", modelFolders::receiptFile(t.folder));
         },
         false},
        {"a wrong size",
         [](InstalledPackage& t) { t.dir.write("package/Encoder.mlmodelc/weights/weight.bin", "weights!"); }, false},
        {"a missing file", [](InstalledPackage& t) { fs::remove(t.folder / "parakeet_vocab.json"); }, false},
        {"a required file not in the receipt",
         [](InstalledPackage& t) {
             auto files = t.receiptFiles();
             // Drops parakeet_vocab.json, the last entry. The file is still on disk and the
             // remaining entries are correct, but the definition requires it.
             files.pop_back();
             t.writeReceipt(files);
         },
         false},
        {"a file replaced by a symbolic link of the right size",
         [](InstalledPackage& t) {
             const auto file = t.folder / "parakeet_vocab.json";
             fs::rename(file, t.dir / "vocab.json");
             fs::create_symlink(t.dir / "vocab.json", file);
         },
         false},
        {"a folder on the way replaced by a symbolic link",
         [](InstalledPackage& t) {
             // Both files keep their sizes when reached through the link, so looking at just the
             // last part of each path would miss this.
             fs::rename(t.folder / "Encoder.mlmodelc", t.dir / "Encoder.mlmodelc");
             fs::create_directory_symlink(t.dir / "Encoder.mlmodelc", t.folder / "Encoder.mlmodelc");
         },
         false},
        {"a folder where a file is listed",
         [](InstalledPackage& t) {
             fs::remove(t.folder / "parakeet_vocab.json");
             fs::create_directory(t.folder / "parakeet_vocab.json");
         },
         false},
        {"a listed path with a parent part",
         [](InstalledPackage& t) {
             auto files = t.receiptFiles();
             // The path resolves to the vocabulary, and 7 is its true size ({"a":1} has seven
             // characters), so only the parent part is wrong.
             files.push_back({"Encoder.mlmodelc/../parakeet_vocab.json", "https://hub.example/x", 7, {}, {}});
             t.writeReceipt(files);
         },
         false},
        {"a listed file that does not belong to the package",
         [](InstalledPackage& t) {
             // The file exists with the listed size of 1, so nothing but its name, which the
             // definition does not cover, makes the check fail.
             t.dir.write("package/notes.txt", "x");
             auto files = t.receiptFiles();
             files.push_back({"notes.txt", "https://hub.example/notes.txt", 1, {}, {}});
             t.writeReceipt(files);
         },
         false},
    };
    for (const auto& [name, change, verified] : cases) {
        SCOPED_TRACE(name);
        InstalledPackage package;
        change(package);
        EXPECT_EQ(verifyInstalled(package.folder, package.definition), verified);
    }
}

}  // namespace
}  // namespace tovira
