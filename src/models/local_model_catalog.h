#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "models/model_package.h"

namespace tovira {

// The ids of the built-in packages that other parts of the system name.
namespace modelPackageIDs {
inline constexpr std::string_view parakeetUltra = "parakeet-ultra";
// The legacy speech package: an installed copy is still used until
// "parakeet-ultra" is ready, but it is never downloaded again.
inline constexpr std::string_view parakeetV3 = "parakeet-tdt-0.6b-v3";
inline constexpr std::string_view gemmaE2B = "gemma-4-e2b-4bit";
inline constexpr std::string_view gemmaE4B = "gemma-4-e4b-4bit";
}  // namespace modelPackageIDs

// The packages the system knows, each pinned to one hub revision with the
// repository paths that belong to it. Fixed when built; the order of its
// definitions is the order packages are listed in everywhere.
class LocalModelCatalog {
public:
    struct Definition {
        ModelPackage package;
        // The pinned revision: a 40-digit lower-case hexadecimal commit.
        std::string revision;
        // Repository paths of the package. An entry ending in "/" is a folder
        // and covers every path below it; any other entry is one file.
        std::vector<std::string> includedPaths;

        // Whether an entry of `includedPaths` covers `path`, by exact,
        // case-sensitive comparison: "Preprocessor.mlmodelc/" covers
        // "Preprocessor.mlmodelc/model.mil" but not "Preprocessor.mlmodelc".
        bool includes(std::string_view path) const;
        // The package id, ":" and the revision. A plan or receipt belongs to the
        // package when it carries this fingerprint.
        std::string fingerprint() const;

        friend bool operator==(const Definition&, const Definition&) = default;
    };

    // The four built-in packages, their source URLs under `hubBaseUrl`.
    // Throws std::invalid_argument when the base is not an http(s) URL ending
    // in "/": a fault of the build's configuration.
    static LocalModelCatalog builtIn(std::string_view hubBaseUrl);
    // The built-in catalog under the build's hub base URL, made on first use.
    static const LocalModelCatalog& shared();

    // A catalog of other packages, such as the small fixture packages of tests.
    explicit LocalModelCatalog(std::vector<Definition> definitions);

    const std::vector<Definition>& catalogDefinitions() const { return definitions_; }
    // The packages of the definitions, in catalog order.
    std::vector<ModelPackage> packages() const;
    // The first definition whose package equals `package` in every field, or
    // null: a package with no definition is not supported.
    const Definition* definition(const ModelPackage& package) const;
    // The definition of the package with that id, or null.
    const Definition* definition(std::string_view packageID) const;

private:
    std::vector<Definition> definitions_;
};

}  // namespace tovira
