#pragma once

#include <string_view>

#include "llm/jinja_syntax.h"

namespace tovira {

// Compiles a template: text and {{ }} output; {% if %}/{% elif %}/{% else %},
// {% for %} (with an "if" filter, unpacking, {% else %}, {% break %} and
// {% continue %}), {% set %} (of names, of a namespace's attribute, or of a
// block), {% macro %} and {% generation %} (which only marks text); the
// expressions with the language's precedence, filters and "is" tests.
// Throws JinjaError naming the line.
JinjaBody parseJinja(std::string_view source);

}  // namespace tovira
