#include "models/pinned_catalog.h"

#include <cstdint>
#include <string>
#include <utility>

namespace tovira {
namespace {

// A digest not yet taken from the package's repository at its revision: the
// kind is known, the text is not, and a file without a well-formed digest
// never enters a plan.
const std::string unknown;

PinnedModelFile sha256(std::string path, std::int64_t size, std::string digest) {
    return {std::move(path), size, std::move(digest), std::nullopt};
}

PinnedModelFile gitSHA1(std::string path, std::int64_t size, std::string digest) {
    return {std::move(path), size, std::nullopt, std::move(digest)};
}

}  // namespace

const PinnedCatalog& pinnedCatalog() {
    static const PinnedCatalog catalog = {
        {"parakeet-ultra",
         {"95eaa59a39d4394f047a4dc5cce480388a60d1b6",
          {
              sha256("Decoder.mlmodelc/analytics/coremldata.bin", 243, unknown),
              sha256("Decoder.mlmodelc/coremldata.bin", 560, unknown),
              gitSHA1("Decoder.mlmodelc/model.mil", 13110, unknown),
              sha256("Decoder.mlmodelc/weights/weight.bin", 23604992, unknown),
              sha256("Encoder.mlmodelc/analytics/coremldata.bin", 243, unknown),
              sha256("Encoder.mlmodelc/coremldata.bin", 514, unknown),
              gitSHA1("Encoder.mlmodelc/model.mil", 1002653, unknown),
              sha256("Encoder.mlmodelc/weights/weight.bin", 594211328, unknown),
              sha256("JointDecisionv3.mlmodelc/analytics/coremldata.bin", 243, unknown),
              sha256("JointDecisionv3.mlmodelc/coremldata.bin", 592, unknown),
              gitSHA1("JointDecisionv3.mlmodelc/model.mil", 11777, unknown),
              sha256("JointDecisionv3.mlmodelc/weights/weight.bin", 12642764, unknown),
              sha256("Preprocessor.mlmodelc/analytics/coremldata.bin", 243, unknown),
              sha256("Preprocessor.mlmodelc/coremldata.bin", 486, unknown),
              gitSHA1("Preprocessor.mlmodelc/metadata.json", 2841, unknown),
              gitSHA1("Preprocessor.mlmodelc/model.mil", 28181, unknown),
              sha256("Preprocessor.mlmodelc/weights/weight.bin", 491072, unknown),
              gitSHA1("parakeet_vocab.json", 151122, "c684822ec3b671ebc449c433a7012398d39b8bb0"),
          }}},
        {"parakeet-tdt-0.6b-v3",
         {"7dd20fe6b1797d35f5e3307e8b1732d9a178edfe",
          {
              sha256("Decoder.mlmodelc/analytics/coremldata.bin", 243, unknown),
              sha256("Decoder.mlmodelc/coremldata.bin", 554, unknown),
              gitSHA1("Decoder.mlmodelc/metadata.json", 3427, unknown),
              gitSHA1("Decoder.mlmodelc/model.mil", 13110, unknown),
              sha256("Decoder.mlmodelc/weights/weight.bin", 23604992, unknown),
              sha256("Encoder_v2.mlmodelc/analytics/coremldata.bin", 243, unknown),
              sha256("Encoder_v2.mlmodelc/coremldata.bin", 478, unknown),
              gitSHA1("Encoder_v2.mlmodelc/model.mil", 1002653, unknown),
              sha256("Encoder_v2.mlmodelc/weights/weight.bin", 594211328, unknown),
              sha256("JointDecisionv3.mlmodelc/analytics/coremldata.bin", 243, unknown),
              sha256("JointDecisionv3.mlmodelc/coremldata.bin", 521, unknown),
              gitSHA1("JointDecisionv3.mlmodelc/metadata.json", 3453, unknown),
              gitSHA1("JointDecisionv3.mlmodelc/model.mil", 11775, unknown),
              sha256("JointDecisionv3.mlmodelc/weights/weight.bin", 12642764, unknown),
              sha256("Preprocessor.mlmodelc/analytics/coremldata.bin", 243, unknown),
              sha256("Preprocessor.mlmodelc/coremldata.bin", 486, unknown),
              gitSHA1("Preprocessor.mlmodelc/metadata.json", 2841, unknown),
              gitSHA1("Preprocessor.mlmodelc/model.mil", 28181, unknown),
              sha256("Preprocessor.mlmodelc/weights/weight.bin", 491072, unknown),
              gitSHA1("parakeet_vocab.json", 151122, "c684822ec3b671ebc449c433a7012398d39b8bb0"),
          }}},
        {"gemma-4-e2b-4bit",
         {"238767527555cb75a05732a84dff5d6ba0dd6809",
          {
              gitSHA1("chat_template.jinja", 17336, unknown),
              gitSHA1("config.json", 6395, unknown),
              gitSHA1("generation_config.json", 208, unknown),
              sha256("model.safetensors", 3550670554, unknown),
              gitSHA1("model.safetensors.index.json", 218323, unknown),
              sha256("tokenizer.json", 32169626, "cc8d3a0ce36466ccc1278bf987df5f71db1719b9ca6b4118264f45cb627bfe0f"),
              gitSHA1("tokenizer_config.json", 2740, unknown),
          }}},
        {"gemma-4-e4b-4bit",
         {"475b9088d29754a3379866cf5aeb6b41acd313c2",
          {
              gitSHA1("chat_template.jinja", 17336, unknown),
              gitSHA1("config.json", 6628, unknown),
              gitSHA1("generation_config.json", 208, unknown),
              sha256("model.safetensors", 5146800534, unknown),
              gitSHA1("model.safetensors.index.json", 240961, unknown),
              sha256("tokenizer.json", 32169626, "cc8d3a0ce36466ccc1278bf987df5f71db1719b9ca6b4118264f45cb627bfe0f"),
              gitSHA1("tokenizer_config.json", 2740, unknown),
          }}},
    };
    return catalog;
}

}  // namespace tovira
