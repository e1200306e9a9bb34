#pragma once

#include <filesystem>
#include <memory>

#include "platform/llm_runtime.h"
#include "platform/tokenizer.h"

namespace tovira {

// The tokenizer loader the summary engine hands to the LLM runtime when it
// loads the summary model: the runtime calls it once per load, for the model
// folder it loads, and gets the tokenizer library's tokenizer of that folder
// wrapped for its own use. The library is the one the application wires.
class LocalTokenizerLoader final : public TokenizerLoader {
public:
    // `library` must outlive the loader.
    explicit LocalTokenizerLoader(const TokenizerLibrary& library) : library_(library) {}

    // Loads strictly, so that a tokenizer the library does not fully
    // understand fails the model load rather than encode differently. The
    // library's error goes on unchanged.
    std::unique_ptr<RuntimeTokenizer> load(const std::filesystem::path& folder) const override;

private:
    const TokenizerLibrary& library_;
};

}  // namespace tovira
