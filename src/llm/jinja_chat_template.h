#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "llm/jinja_syntax.h"
#include "llm/jinja_text.h"

namespace tovira {

// A model's chat template: the subset of the Jinja template language that
// chat templates are written in (see jinja_parser.h), compiled once and
// rendered any number of times, from any thread. A template cannot read
// files, reach the system or run without end: its loops walk finite lists
// and its macros call themselves only so deep.
class JinjaChatTemplate {
public:
    // Throws JinjaError when the source does not compile.
    explicit JinjaChatTemplate(std::string_view source);

    // Throws JinjaError, with the template's own message when it calls raise_exception.
    JinjaText render(const std::vector<std::pair<std::string, JinjaValue>>& variables) const;

private:
    std::shared_ptr<const JinjaBody> body_;
};

}  // namespace tovira
