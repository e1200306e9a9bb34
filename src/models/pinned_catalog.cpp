/*
 * Checks the compiled-in digest table against known publisher digests while compiling, and at run
 * time decodes the pinned JSON into one shared catalog. The checks read the digests table, while
 * the catalog comes from the json text beside it.
 */
#include "models/pinned_catalog.h"

#include <string_view>

#include "models/pinned_catalog_json.h"
#include "pinned_files_data.h"

namespace tovira {
namespace {

// The digests known from the packages' publishers. The table must agree with
// them; a table written from a hub that serves other bytes stops the build.
constexpr std::string_view parakeetVocabularyGitSHA1 = "c684822ec3b671ebc449c433a7012398d39b8bb0";
constexpr std::string_view gemmaTokenizerSHA256 = "cc8d3a0ce36466ccc1278bf987df5f71db1719b9ca6b4118264f45cb627bfe0f";

// Has to stay constexpr, since the static_asserts below call it.
constexpr bool tableHas(std::string_view package, std::string_view path, std::string_view sha256,
                        std::string_view gitSHA1) {
    for (const pinnedFilesData::Digest& digest : pinnedFilesData::digests) {
        if (digest.package == package && digest.path == path) {
            // The first entry for the package and path decides, and both digests must match.
            return digest.sha256 == sha256 && digest.gitSHA1 == gitSHA1;
        }
    }
    // An entry that is absent fails the build just as a differing digest does.
    return false;
}

static_assert(tableHas("parakeet-ultra", "parakeet_vocab.json", "", parakeetVocabularyGitSHA1),
              "resources/models/pinned-files.json: parakeet-ultra's parakeet_vocab.json has another git SHA-1");
static_assert(tableHas("parakeet-tdt-0.6b-v3", "parakeet_vocab.json", "", parakeetVocabularyGitSHA1),
              "resources/models/pinned-files.json: parakeet-tdt-0.6b-v3's parakeet_vocab.json has another git SHA-1");
static_assert(tableHas("gemma-4-e2b-4bit", "tokenizer.json", gemmaTokenizerSHA256, ""),
              "resources/models/pinned-files.json: gemma-4-e2b-4bit's tokenizer.json has another SHA-256");
static_assert(tableHas("gemma-4-e4b-4bit", "tokenizer.json", gemmaTokenizerSHA256, ""),
              "resources/models/pinned-files.json: gemma-4-e4b-4bit's tokenizer.json has another SHA-256");

}  // namespace

const PinnedCatalog& pinnedCatalog() {
    // Decoded on the first call, which C++ guards against concurrent callers; if decoding throws,
    // the next call tries again.
    static const PinnedCatalog catalog = decodePinnedCatalog(pinnedFilesData::json);
    return catalog;
}

}  // namespace tovira
