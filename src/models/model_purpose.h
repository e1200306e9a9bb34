#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tovira {

// What a model package is for. Coded as its case name.
enum class ModelPurpose { speech, summary };

inline constexpr std::array<ModelPurpose, 2> allModelPurposes = {ModelPurpose::speech, ModelPurpose::summary};

// "speech" or "summary".
std::string_view rawValue(ModelPurpose purpose);
// The purpose of a coded name; any other text gives none.
std::optional<ModelPurpose> parseModelPurpose(std::string_view raw);
// "Розпізнавання мовлення" or "Підсумки", localized.
std::string displayName(ModelPurpose purpose);

}  // namespace tovira
