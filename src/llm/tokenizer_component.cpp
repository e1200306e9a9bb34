/*
 * Small lookups shared by the readers of tokenizer components: a missing type or list throws,
 * while a missing flag falls back to the caller's default.
 */
#include "llm/tokenizer_component.h"

#include "platform/tokenizer_error.h"

namespace tovira {

// The reference points into component, which must outlive it.
const std::string& componentType(const Json& component, std::string_view what) {
    const Json* type = component.find("type");
    if (!type || !type->isString()) throw TokenizerError::invalidFile(tokenizerFile, "a " + std::string(what) + " has no type");
    return type->asString();
}

// The list stays owned by component, and an empty one is accepted.
const Json::Array& sequenceParts(const Json& component, std::string_view key, std::string_view what) {
    const Json* parts = component.find(key);
    if (!parts || !parts->isArray()) {
        throw TokenizerError::invalidFile(tokenizerFile, "a Sequence " + std::string(what) + " has no list");
    }
    return parts->asArray();
}

bool componentFlag(const Json& component, std::string_view key, bool absent) {
    const Json* value = component.find(key);
    return value && value->isBool() ? value->asBool() : absent;
}

}  // namespace tovira
