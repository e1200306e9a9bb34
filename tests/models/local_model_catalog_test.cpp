/*
 * Checks which files a built-in package claims, when a package still counts as the catalog's own,
 * what the built-in list holds, and how readiness values compare and read. The catalog tests share
 * one constant catalog on a made-up hub base and reach its entries through a helper that throws
 * instead of returning null. The readiness tests need no catalog and build their values directly.
 */
#include "models/local_model_catalog.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/localized.h"
#include "models/model_readiness.h"

namespace tovira {
namespace {

// Built before main runs, so an exception here would end the program rather than fail one test.
// The base needs its closing slash: the same address without it is refused below.
const LocalModelCatalog catalog = LocalModelCatalog::builtIn("https://hub.example/");

const LocalModelCatalog::Definition& definitionOf(std::string_view id) {
    const auto* definition = catalog.definition(id);
    // gtest turns the exception into a failure of the running test, so a mistyped id is reported
    // by name instead of ending in a null dereference.
    if (definition == nullptr) throw std::logic_error("no package " + std::string(id));
    return *definition;
}

TEST(LocalModelCatalogTest, IncludedPathsCoverFilesAndFolderContents) {
    struct Case {
        std::string_view package;
        std::string path;
        bool covered;
    };
    // A path that one package covers is tried on another that does not, so a check ignoring the
    // package would fail. Entries match from the start of the path: parakeet_vocab.json is covered
    // at the root, extra/parakeet_vocab.json is not, and Decoder.mlmodelc/parakeet_vocab.json is
    // covered through its folder.
    const std::vector<Case> cases = {
        {modelPackageIDs::parakeetV3, "Encoder_v2.mlmodelc/weights/weight.bin", true},
        {modelPackageIDs::parakeetUltra, "Encoder_v2.mlmodelc/weights/weight.bin", false},
        {modelPackageIDs::parakeetUltra, "Encoder.mlmodelc/model.mil", true},
        {modelPackageIDs::parakeetV3, "Encoder.mlmodelc/model.mil", false},
        // A folder entry covers what lies below it, not the folder's own name.
        {modelPackageIDs::parakeetUltra, "Preprocessor.mlmodelc", false},
        {modelPackageIDs::parakeetUltra, "Preprocessor.mlmodelc/", true},
        {modelPackageIDs::parakeetUltra, "parakeet_vocab.json", true},
        {modelPackageIDs::parakeetV3, "parakeet_vocab.json", true},
        {modelPackageIDs::parakeetUltra, "Decoder.mlmodelc/parakeet_vocab.json", true},
        {modelPackageIDs::parakeetUltra, "extra/parakeet_vocab.json", false},
        {modelPackageIDs::parakeetV3, "extra/parakeet_vocab.json", false},
        {modelPackageIDs::gemmaE2B, "tokenizer.json", true},
        {modelPackageIDs::gemmaE4B, "model.safetensors", true},
        {modelPackageIDs::gemmaE2B, "parakeet_vocab.json", false},
        {modelPackageIDs::parakeetUltra, "config.json", false},
        {modelPackageIDs::parakeetV3, "config.json", false},
        // Exact, case-sensitive comparison.
        {modelPackageIDs::gemmaE2B, "Tokenizer.json", false},
        {modelPackageIDs::gemmaE2B, "tokenizer.json.bak", false},
        {modelPackageIDs::parakeetUltra, "decoder.mlmodelc/model.mil", false},
        {modelPackageIDs::gemmaE2B, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.package) + " " + c.path);
        EXPECT_EQ(definitionOf(c.package).includes(c.path), c.covered);
    }
}

TEST(LocalModelCatalogTest, OnlyAnExactCopyOfACatalogPackageHasADefinition) {
    const ModelPackage original = definitionOf(modelPackageIDs::gemmaE2B).package;
    // Addresses are compared, so looking up by package and by id must lead to the same entry, not
    // to an equal copy.
    ASSERT_EQ(catalog.definition(original), &definitionOf(modelPackageIDs::gemmaE2B));
    const std::vector<std::pair<std::string, std::function<void(ModelPackage&)>>> changes = {
        {"estimatedBytes", [](ModelPackage& p) { p.estimatedBytes += 1; }},
        {"sourceURL", [](ModelPackage& p) { p.sourceURL = "https://huggingface.co/" + p.repository; }},
        {"name", [](ModelPackage& p) { p.name += " "; }},
        {"purpose", [](ModelPackage& p) { p.purpose = ModelPurpose::speech; }},
        {"recommended", [](ModelPackage& p) { p.recommended = !p.recommended; }},
        {"variant", [](ModelPackage& p) { p.variant = "ultra"; }},
        {"license", [](ModelPackage& p) { p.license.clear(); }},
    };
    // An insert succeeds when the copy equals neither the original nor an earlier copy. Equality
    // decides that, so this does not show that the hash takes in every field.
    std::unordered_set<ModelPackage> seen = {original};
    for (const auto& [field, change] : changes) {
        SCOPED_TRACE(field);
        ModelPackage copy = original;
        change(copy);
        EXPECT_NE(copy, original);
        EXPECT_EQ(catalog.definition(copy), nullptr);
        EXPECT_TRUE(seen.insert(copy).second);
    }
}

TEST(LocalModelCatalogTest, BuiltInPackagesInCatalogOrderUnderTheHubBase) {
    std::vector<std::string> ids;
    for (const ModelPackage& package : catalog.packages()) ids.push_back(package.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"parakeet-ultra", "parakeet-tdt-0.6b-v3", "gemma-4-e2b-4bit",
                                             "gemma-4-e4b-4bit"}));
    const auto& ultra = definitionOf(modelPackageIDs::parakeetUltra);
    EXPECT_EQ(ultra.package.sourceURL, "https://hub.example/FluidInference/parakeet-ultra-coreml");
    EXPECT_EQ(ultra.fingerprint(), "parakeet-ultra:95eaa59a39d4394f047a4dc5cce480388a60d1b6");
    EXPECT_FALSE(definitionOf(modelPackageIDs::parakeetV3).package.recommended);
    // More than 32 unsigned bits can hold (4294967295), so the size needs a 64-bit type.
    EXPECT_EQ(definitionOf(modelPackageIDs::gemmaE4B).package.estimatedBytes, 5180000000);
}

TEST(LocalModelCatalogTest, AHubBaseThatFormsNoURLIsAConfigurationFault) {
    // In turn: no closing slash, no scheme, a scheme other than http or https, no host, a space in
    // the host.
    for (const char* base :
         {"https://hub.example", "hub.example/", "ftp://hub.example/", "https:///", "https://a b/"}) {
        SCOPED_TRACE(base);
        EXPECT_THROW(LocalModelCatalog::builtIn(base), std::invalid_argument);
    }
    EXPECT_NO_THROW(LocalModelCatalog::builtIn("http://127.0.0.1:8080/hub/"));
}

TEST(ModelReadinessTest, EqualOnlyInCaseAndPayload) {
    const std::vector<ModelReadiness> values = {
        ModelReadiness::downloading(0.5), ModelReadiness::downloading(0.25), ModelReadiness::failed("a"),
        ModelReadiness::failed("b"),      ModelReadiness::missing(),         ModelReadiness::preparing(),
        ModelReadiness::ready(),
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Both orders of each pair are compared, so an equality that held in one direction alone
        // would show up too.
        for (std::size_t j = 0; j < values.size(); ++j) {
            SCOPED_TRACE(std::to_string(i) + " " + std::to_string(j));
            EXPECT_EQ(values[i] == values[j], i == j);
        }
    }
    // The loop's diagonal compares an object with itself; here two separately built values must be
    // equal.
    EXPECT_EQ(ModelReadiness::downloading(0.5), ModelReadiness::downloading(0.5));
    EXPECT_EQ(ModelReadiness::failed("a"), ModelReadiness::failed("a"));
    EXPECT_EQ(ModelReadiness::downloading(0.5).fraction(), 0.5);
    EXPECT_EQ(ModelReadiness::failed("a").message(), "a");
    EXPECT_EQ(ModelReadiness::ready().fraction(), std::nullopt);
}

TEST(ModelReadinessTest, DisplayTexts) {
    const Localized none;
    // Declared after the empty table it is built from, so it is destroyed before that table.
    const Localized::Override keys(none);
    // Neither the fraction here nor the failure's message below shows in the text.
    EXPECT_EQ(ModelReadiness::downloading(0.1).displayText(), "Завантажується");
    EXPECT_EQ(ModelReadiness::failed("x").displayText(), "Не вдалося підготувати");
    EXPECT_EQ(ModelReadiness::missing().displayText(), "Не завантажено");
    EXPECT_EQ(ModelReadiness::preparing().displayText(), "Перевіряємо");
    EXPECT_EQ(ModelReadiness::ready().displayText(), "Працює без інтернету");
    EXPECT_EQ(displayName(ModelPurpose::speech), "Розпізнавання мовлення");
    EXPECT_EQ(displayName(ModelPurpose::summary), "Підсумки");
    EXPECT_EQ(parseModelPurpose("summary"), ModelPurpose::summary);
    EXPECT_EQ(parseModelPurpose("Summary"), std::nullopt);
}

}  // namespace
}  // namespace tovira
