#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "llm/jinja_syntax.h"

namespace tovira {

// Runs a compiled template over its variables. One renderer serves one
// rendering; it must not outlive the template's syntax tree.
class JinjaRenderer {
public:
    JinjaRenderer(const JinjaBody& body, const std::vector<std::pair<std::string, JinjaValue>>& variables);

    // Throws JinjaError.
    JinjaText render();

private:
    enum class Flow { normal, breakLoop, continueLoop };
    struct Scope {
        std::unordered_map<std::string, JinjaValue> names;
        // A macro's scope sees its own names and the template's, not its caller's.
        bool isolated = false;
    };

    Flow execute(const JinjaBody& body, JinjaText& out);
    Flow executeLoop(const JinjaNode& node, JinjaText& out);
    JinjaValue evaluate(const JinjaExpression& expression);
    JinjaValue evaluateCall(const JinjaExpression& expression);
    JinjaArguments arguments(const JinjaExpression& expression, std::size_t firstOperand);
    JinjaValue macro(const JinjaNode& node);

    JinjaValue lookup(const std::string& name) const;
    void assign(const std::string& name, JinjaValue value);

    const JinjaBody& body_;
    std::vector<Scope> scopes_;
    int macroDepth_ = 0;
};

}  // namespace tovira
