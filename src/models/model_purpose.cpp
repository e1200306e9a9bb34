/*
 * Turns a package purpose into its coded name and its localized label, and a coded name back into
 * a purpose.
 */
#include "models/model_purpose.h"

#include "base/localized.h"
#include "models/raw_value.h"

namespace tovira {

std::string_view rawValue(ModelPurpose purpose) {
    switch (purpose) {
    case ModelPurpose::speech: return "speech";
    case ModelPurpose::summary: return "summary";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // about an unhandled case.
    return {};
}

std::optional<ModelPurpose> parseModelPurpose(std::string_view raw) { return caseWithRawValue(allModelPurposes, raw); }

std::string displayName(ModelPurpose purpose) {
    switch (purpose) {
    case ModelPurpose::speech: return localized("Розпізнавання мовлення");
    case ModelPurpose::summary: return localized("Підсумки");
    }
    return {};
}

}  // namespace tovira
