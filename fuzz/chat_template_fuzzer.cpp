// A model's chat template: compiled, then rendered with a conversation the
// way the tokenizer renders it.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "llm/jinja_chat_template.h"
#include "llm/jinja_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovira;
    try {
        const JinjaChatTemplate chatTemplate(std::string_view(reinterpret_cast<const char*>(data), size));
        JinjaList turns;
        for (const auto& [role, content] : std::vector<std::pair<std::string, std::string>>{
                 {"system", "Підсумуй розмову."}, {"user", "Текст розмови:\n[00:05] Привіт"}, {"assistant", "Добре"}}) {
            turns.push_back(JinjaValue::object(
                {{"role", JinjaValue(JinjaText(role, true))}, {"content", JinjaValue(JinjaText(content, true))}}));
        }
        std::vector<std::pair<std::string, JinjaValue>> variables;
        variables.emplace_back("messages", JinjaValue(std::move(turns)));
        variables.emplace_back("add_generation_prompt", JinjaValue(true));
        variables.emplace_back("bos_token", JinjaValue::text("<bos>"));
        (void)chatTemplate.render(variables);
    } catch (const std::exception&) {
        // A template that does not compile or raises is refused.
    }
    return 0;
}
