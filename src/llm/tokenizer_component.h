#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

namespace tovira {

// Reading the components of a tokenizer.json (normalizer, pre-tokenizer,
// model, post-processor, decoder, added tokens). Faults are TokenizerError
// (invalidFile) of that file.

inline const std::string tokenizerFile = "tokenizer.json";

// The component's "type"; `what` names the kind of component in the error.
const std::string& componentType(const Json& component, std::string_view what);
// The parts of a Sequence component, the list under `key`.
const Json::Array& sequenceParts(const Json& component, std::string_view key, std::string_view what);
// A boolean member, `absent` when it is missing or not a boolean.
bool componentFlag(const Json& component, std::string_view key, bool absent);

}  // namespace tovira
