#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

struct JinjaToken {
    enum class Kind {
        // Text outside tags, with the white space the tags' controls take
        // away already gone.
        text,
        outputBegin,  // {{
        outputEnd,    // }}
        blockBegin,   // {%
        blockEnd,     // %}
        name,
        string,
        integer,
        real,
        // An operator or punctuation mark: "==", "|", "(", …
        symbol,
        end,
    };
    Kind kind = Kind::end;
    std::string text;
    std::int64_t integer = 0;
    double real = 0;
    int line = 1;
};

// Cuts a template into tokens, with the white-space rules chat templates are
// written for: a "-" inside a tag's delimiter takes away all white space on
// that side; the first line break after a block tag or comment goes
// (trim_blocks), and so do the spaces and tabs before one at the start of a
// line (lstrip_blocks), unless a "+" in the delimiter keeps them. Comments
// leave nothing. Throws JinjaError for an unclosed tag or string.
std::vector<JinjaToken> lexJinja(std::string_view source);

}  // namespace tovira
