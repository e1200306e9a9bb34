/*
 * Asks the library for the folder's tokenizer with the strict flag set and returns it inside an
 * adapter that the caller owns.
 */
#include "processing/local_tokenizer_loader.h"

#include "processing/tokenizer_adapter.h"

namespace tovira {

std::unique_ptr<RuntimeTokenizer> LocalTokenizerLoader::load(const std::filesystem::path& folder) const {
    return std::make_unique<LocalMLXTokenizer>(library_.loadFromFolder(folder, true));
}

}  // namespace tovira
