// A model's tokenizer.json, loaded from its folder as the runtime loads it,
// then used on a short text.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "llm/bpe_tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovira;
    static const std::filesystem::path folder = [] {
        std::filesystem::path made = std::filesystem::temp_directory_path() /
                                     ("tovira-tokenizer-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        return made;
    }();
    {
        std::ofstream out(folder / "tokenizer.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        const std::unique_ptr<BpeTokenizer> tokenizer = BpeTokenizer::load(folder, false);
        const std::vector<TokenId> ids = tokenizer->encode("Привіт, світ! Hello  world 123 <start_of_turn>", true);
        (void)tokenizer->decode(ids, false);
        (void)tokenizer->decode(ids, true);
    } catch (const std::exception&) {
        // Refused as a broken model file.
    }
    return 0;
}
