/*
 * Keeps a fixed table of model packages and answers lookups in it. builtIn checks the hub base
 * URL, then builds each definition from a package, a pinned revision and the repository paths that
 * belong to it; shared holds one such table for the whole process. Lookups scan the definitions in
 * order and return pointers into the catalog's own vector, so a result must not outlive the
 * catalog it came from.
 */
#include "models/local_model_catalog.h"

#include <stdexcept>
#include <utility>

#include "build_settings.h"
#include "models/hub_url.h"

namespace tovira {

bool LocalModelCatalog::Definition::includes(std::string_view path) const {
    for (const std::string& entry : includedPaths) {
        // The conditional applies to the whole `&&` test, so an empty entry falls through to the
        // equality and never reaches back(), which is undefined on an empty string.
        if (!entry.empty() && entry.back() == '/' ? path.starts_with(entry) : path == entry) return true;
    }
    return false;
}

// Pinning another revision changes this string even when the id stays, so plans and receipts made
// for the old revision stop matching.
std::string LocalModelCatalog::Definition::fingerprint() const { return package.id + ":" + revision; }

LocalModelCatalog::LocalModelCatalog(std::vector<Definition> definitions) : definitions_(std::move(definitions)) {}

LocalModelCatalog LocalModelCatalog::builtIn(std::string_view hubBaseUrl) {
    if (!isValidURL(hubBaseUrl) || !hubBaseUrl.ends_with('/')) {
        throw std::invalid_argument("the model hub's base URL \"" + std::string(hubBaseUrl) +
                                    "\" is not an http(s) URL ending in \"/\"");
    }
    const auto package = [&](std::string_view id, std::string name, ModelPurpose purpose, std::string repository,
                             std::string variant, std::int64_t bytes, bool recommended, std::string license) {
        // `repository` is copied, not moved, because hubSourceURL reads it later in the same
        // initializer.
        return ModelPackage{std::string(id),    std::move(name), purpose,     repository,
                            std::move(variant), bytes,           recommended, hubSourceURL(hubBaseUrl, repository),
                            std::move(license)};
    };
    // Without a trailing "/" each entry matches one file only: "model.safetensors" does not cover
    // "model.safetensors.index.json", which therefore has its own entry.
    const std::vector<std::string> summaryPaths = {
        "config.json",    "generation_config.json", "model.safetensors",  "model.safetensors.index.json",
        "tokenizer.json", "tokenizer_config.json",  "chat_template.jinja"};
    return LocalModelCatalog({
        {package(modelPackageIDs::parakeetUltra, "Parakeet Ultra", ModelPurpose::speech,
                 "FluidInference/parakeet-ultra-coreml", "ultra", 632000000, true, "CC-BY-4.0"),
         "95eaa59a39d4394f047a4dc5cce480388a60d1b6",
         {"Preprocessor.mlmodelc/", "Encoder.mlmodelc/", "Decoder.mlmodelc/", "JointDecisionv3.mlmodelc/",
          "parakeet_vocab.json"}},
        {package(modelPackageIDs::parakeetV3, "Parakeet v3", ModelPurpose::speech,
                 "FluidInference/parakeet-tdt-0.6b-v3-coreml", "v3", 632000000, false, "CC-BY-4.0"),
         "7dd20fe6b1797d35f5e3307e8b1732d9a178edfe",
         {"Preprocessor.mlmodelc/", "Encoder_v2.mlmodelc/", "Decoder.mlmodelc/", "JointDecisionv3.mlmodelc/",
          "parakeet_vocab.json"}},
        {package(modelPackageIDs::gemmaE2B, "Gemma 4 E2B", ModelPurpose::summary, "mlx-community/gemma-4-e2b-it-4bit",
                 "gemma4", 3590000000, true, "Gemma 4 (Apache 2.0)"),
         "238767527555cb75a05732a84dff5d6ba0dd6809", summaryPaths},
        {package(modelPackageIDs::gemmaE4B, "Gemma 4 E4B", ModelPurpose::summary, "mlx-community/gemma-4-e4b-it-4bit",
                 "gemma4", 5180000000, true, "Gemma 4 (Apache 2.0)"),
         "475b9088d29754a3379866cf5aeb6b41acd313c2", summaryPaths},
    });
}

const LocalModelCatalog& LocalModelCatalog::shared() {
    // Initialized once, even with concurrent first calls. If builtIn throws, the static stays
    // uninitialized and the next call tries again.
    static const LocalModelCatalog catalog = builtIn(buildSettings::hubBaseUrl);
    return catalog;
}

std::vector<ModelPackage> LocalModelCatalog::packages() const {
    std::vector<ModelPackage> result;
    result.reserve(definitions_.size());
    for (const Definition& definition : definitions_) result.push_back(definition.package);
    return result;
}

const LocalModelCatalog::Definition* LocalModelCatalog::definition(const ModelPackage& package) const {
    for (const Definition& definition : definitions_) {
        // Compares more than the id: a package built under another hub base URL differs in its
        // source URL and finds nothing here.
        if (definition.package == package) return &definition;
    }
    return nullptr;
}

const LocalModelCatalog::Definition* LocalModelCatalog::definition(std::string_view packageID) const {
    for (const Definition& definition : definitions_) {
        // Ids are not checked for duplicates on construction; the earliest definition wins.
        if (definition.package.id == packageID) return &definition;
    }
    return nullptr;
}

}  // namespace tovira
