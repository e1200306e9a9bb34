#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/view.h"

// The text forms every step of the first-run column is written in.
namespace tovira::onboarding_text {

kit::View eyebrow(const std::string& text);
kit::View title(const std::string& text);
kit::View paragraph(const std::string& text);
// 13 points; with `lineSpacing` where the step asks for it.
kit::View hint(const std::string& text, kit::Color color, double lineSpacing = 0);
kit::View warningTitle(const std::string& text);
kit::View warningDetail(const std::string& text, double size);
// The eyebrow and the title: two items of the column.
std::vector<kit::View> stepHeading(const std::string& eyebrow, const std::string& title);
// A green check mark and a text.
kit::View statusLine(const std::string& text);
// A warning title, an optional detail and a small button.
kit::View warningNote(const std::string& title, std::optional<kit::View> detail, const std::string& button,
                      std::function<void()> action);
// The same with any button, or none where nothing the application can do
// helps.
kit::View warningNote(const std::string& title, std::optional<kit::View> detail,
                      std::optional<kit::View> button = std::nullopt);
// A button in the secondary style; no action makes it disabled.
kit::View secondaryButton(const std::string& title, std::optional<std::function<void()>> action, bool small);

}  // namespace tovira::onboarding_text
