// A download plan or an install receipt of a model package: the same
// fingerprinted file list, read at launch and before every download.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "models/model_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovira;
    FingerprintedFiles files;
    try {
        files = decodeFingerprintedFiles(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        return 0;
    }
    const FingerprintedFiles again = decodeFingerprintedFiles(encodeFingerprintedFiles(files));
    if (again.fingerprint != files.fingerprint || again.files.size() != files.files.size()) std::abort();
    return 0;
}
