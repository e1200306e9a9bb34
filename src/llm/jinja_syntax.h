#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "llm/jinja_value.h"

namespace tovira {

// The syntax tree of a compiled template.

struct JinjaExpression;
using JinjaExpressionPointer = std::unique_ptr<JinjaExpression>;
using JinjaKeywordArguments = std::vector<std::pair<std::string, JinjaExpressionPointer>>;

struct JinjaExpression {
    enum class Kind {
        literal,      // value
        name,         // name
        list,         // operands: the elements
        dictionary,   // operands: key, value, key, value, …
        attribute,    // operands[0].name
        subscript,    // operands[0][operands[1]]
        slice,        // operands[0][operands[1]:operands[2]:operands[3]], each bound may be null
        call,         // operands[0](operands[1…], keywords)
        filter,       // operands[0] | name(operands[1…], keywords)
        test,         // operands[0] is [not] name(operands[1…])
        unary,        // name ("-", "+", "not") operands[0]
        binary,       // operands[0] name operands[1]: arithmetic, "~", "and", "or"
        comparison,   // operands[0] names[0] operands[1] names[1] operands[2] …
        conditional,  // operands[0] if operands[1] else operands[2] (null for no else)
    };

    Kind kind = Kind::literal;
    int line = 1;
    JinjaValue value;
    std::string name;
    std::vector<std::string> names;
    bool negated = false;
    std::vector<JinjaExpressionPointer> operands;
    JinjaKeywordArguments keywords;
};

struct JinjaNode;
using JinjaBody = std::vector<JinjaNode>;

struct JinjaNode {
    enum class Kind {
        text,             // text
        output,           // {{ expression }}
        condition,        // branches: condition (null for else) and body
        loop,             // for targets in expression [if filter]: body, else elseBody
        assignment,       // set targets = expression, or set targets[0].attribute = expression
        blockAssignment,  // set targets[0]: body
        macro,            // macro name(parameters): body
        loopBreak,
        loopContinue,
    };

    Kind kind = Kind::text;
    int line = 1;
    std::string text;
    JinjaExpressionPointer expression;
    std::vector<std::pair<JinjaExpressionPointer, JinjaBody>> branches;
    std::vector<std::string> targets;
    std::string attribute;
    JinjaExpressionPointer filter;
    JinjaBody body;
    JinjaBody elseBody;
    // A macro's parameters and their defaults (null for none).
    std::vector<std::pair<std::string, JinjaExpressionPointer>> parameters;
};

}  // namespace tovira
