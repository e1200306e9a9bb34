/*
 * Compiles template text into a syntax tree at construction; each render call walks that shared,
 * constant tree with a fresh renderer.
 */
#include "llm/jinja_chat_template.h"

#include "llm/jinja_parser.h"
#include "llm/jinja_renderer.h"

namespace tovira {

JinjaChatTemplate::JinjaChatTemplate(std::string_view source)
    : body_(std::make_shared<const JinjaBody>(parseJinja(source))) {}

JinjaText JinjaChatTemplate::render(const std::vector<std::pair<std::string, JinjaValue>>& variables) const {
    return JinjaRenderer(*body_, variables).render();
}

}  // namespace tovira
