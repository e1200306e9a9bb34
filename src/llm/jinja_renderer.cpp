/*
 * Walks a template's syntax tree and writes its text. execute runs nodes in order into one output
 * and evaluate turns expressions into values; both work on a shared stack of scopes. scopes_[0]
 * holds the globals, the given variables and the template's top-level names, and loops and macro
 * calls push scopes above it. Names are read from the innermost scope outwards but bound only in
 * the innermost. break and continue travel as Flow results from nested execute calls to
 * executeLoop, while failures are JinjaErrors that gain a line number in execute.
 */
#include "llm/jinja_renderer.h"

#include <cstdint>
#include <limits>

#include "llm/jinja_builtins.h"
#include "llm/jinja_error.h"

namespace tovira {
namespace {

using Kind = JinjaExpression::Kind;

// Macros may call themselves (to write nested structures) but not without end.
constexpr int deepestMacroCall = 64;

// The message carries no line number here; execute adds that of the node being run.
[[noreturn]] void fail(const std::string& message) { throw JinjaError(message); }

// Builds the "loop" variable for one pass. With 3 items and index 0, index is 1, revindex 3 and
// revindex0 2; at index 2, revindex is 1 and last is true. previtem is left out on the first pass
// and nextitem on the last.
JinjaValue loopObject(const JinjaList& items, std::size_t index) {
    const auto count = static_cast<std::int64_t>(items.size());
    const auto at = static_cast<std::int64_t>(index);
    std::vector<std::pair<std::string, JinjaValue>> members = {
        {"index", JinjaValue(at + 1)},
        {"index0", JinjaValue(at)},
        {"revindex", JinjaValue(count - at)},
        {"revindex0", JinjaValue(count - at - 1)},
        {"first", JinjaValue(index == 0)},
        {"last", JinjaValue(index + 1 == items.size())},
        {"length", JinjaValue(count)},
    };
    if (index > 0) members.emplace_back("previtem", items[index - 1]);
    if (index + 1 < items.size()) members.emplace_back("nextitem", items[index + 1]);
    return JinjaValue::object(std::move(members));
}

}  // namespace

JinjaRenderer::JinjaRenderer(const JinjaBody& body, const std::vector<std::pair<std::string, JinjaValue>>& variables)
    : body_(body) {
    Scope root;
    for (auto& [name, value] : jinjaGlobals()) root.names[name] = std::move(value);
    // Variables go in after the globals, so a variable replaces a global of the same name.
    for (const auto& [name, value] : variables) root.names[name] = value;
    scopes_.push_back(std::move(root));
}

JinjaText JinjaRenderer::render() {
    JinjaText out;
    execute(body_, out);
    return out;
}

JinjaRenderer::Flow JinjaRenderer::execute(const JinjaBody& body, JinjaText& out) {
    for (const JinjaNode& node : body) {
        try {
            switch (node.kind) {
            // A std::string picks the string_view overload of append, which marks the bytes as the
            // template's own.
            case JinjaNode::Kind::text: out.append(node.text); break;
            case JinjaNode::Kind::output: out.append(evaluate(*node.expression).output()); break;
            case JinjaNode::Kind::condition:
                // The first branch whose condition holds runs, and a null condition (else) is
                // taken when reached. No scope is pushed, so names set in a branch stay visible
                // after it.
                for (const auto& [condition, branch] : node.branches) {
                    if (condition && !evaluate(*condition).truthy()) continue;
                    if (const Flow flow = execute(branch, out); flow != Flow::normal) return flow;
                    break;
                }
                break;
            case JinjaNode::Kind::loop:
                if (const Flow flow = executeLoop(node, out); flow != Flow::normal) return flow;
                break;
            case JinjaNode::Kind::assignment: {
                // Evaluated before anything is bound, so in a loop "set x = x + 1" with an outer x
                // of 1 reads that 1 and binds 2 in the pass's own scope; the outer x stays 1.
                JinjaValue value = evaluate(*node.expression);
                if (!node.attribute.empty()) {
                    const JinjaValue target = lookup(node.targets[0]);
                    if (target.kind() != JinjaValue::Kind::object || !target.asObject()->isNamespace) {
                        fail("only a namespace's attributes can be set, and " + node.targets[0] + " is none");
                    }
                    // Changes the namespace object found by lookup instead of binding a name, so
                    // it does not matter in which scope the namespace was created.
                    target.asObject()->set(node.attribute, std::move(value));
                } else if (node.targets.size() == 1) {
                    assign(node.targets[0], std::move(value));
                } else {
                    const JinjaList parts = jinjaElements(value);
                    // The counts are compared before the first assignment, so a mismatch binds
                    // none of the names.
                    if (parts.size() != node.targets.size()) fail("cannot unpack a value into these names");
                    for (std::size_t i = 0; i < parts.size(); ++i) assign(node.targets[i], parts[i]);
                }
                break;
            }
            case JinjaNode::Kind::blockAssignment: {
                // The body writes into its own text, so nothing of it reaches out. It runs in the
                // current scope, and names set inside it remain.
                JinjaText captured;
                execute(node.body, captured);
                assign(node.targets[0], JinjaValue(std::move(captured)));
                break;
            }
            // The macro becomes callable when execution reaches this node, and only in the scope
            // that is innermost then.
            case JinjaNode::Kind::macro: assign(node.text, macro(node)); break;
            case JinjaNode::Kind::loopBreak: return Flow::breakLoop;
            case JinjaNode::Kind::loopContinue: return Flow::continueLoop;
            }
        } catch (const JinjaError& error) {
            const std::string message = error.what();
            // Only the innermost failing node adds its line; the nodes around it see the "line "
            // prefix and pass the error on. Errors raised by the template itself keep their own
            // wording.
            if (error.raisedByTemplate() || message.starts_with("line ")) throw;
            throw JinjaError("line " + std::to_string(node.line) + ": " + message);
        }
    }
    return Flow::normal;
}

JinjaRenderer::Flow JinjaRenderer::executeLoop(const JinjaNode& node, JinjaText& out) {
    // Evaluated once, before any loop scope exists, into a local list: rebinding the iterated name
    // in the body does not change the passes.
    const JinjaList all = jinjaElements(evaluate(*node.expression));
    const auto bind = [&](Scope& scope, const JinjaValue& item) {
        if (node.targets.size() == 1) {
            scope.names[node.targets[0]] = item;
            return;
        }
        const JinjaList parts = jinjaElements(item);
        if (parts.size() != node.targets.size()) fail("cannot unpack a loop item into these names");
        for (std::size_t i = 0; i < parts.size(); ++i) scope.names[node.targets[i]] = parts[i];
    };
    JinjaList items;
    if (node.filter) {
        // All items are filtered before the first pass, so loop.length and loop.revindex count
        // only the kept ones: with 5 items and 3 kept, length is 3. The filter cannot see this
        // loop's "loop" variable, nor changes the body makes.
        for (const JinjaValue& item : all) {
            scopes_.push_back({});
            bind(scopes_.back(), item);
            const bool kept = evaluate(*node.filter).truthy();
            scopes_.pop_back();
            if (kept) items.push_back(item);
        }
    } else {
        items = all;
    }
    // The else part is outside the loop: a break in it ends the loop around this one.
    if (items.empty()) return execute(node.elseBody, out);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Each pass gets a fresh scope, so a name set in one pass is gone in the next.
        scopes_.push_back({});
        bind(scopes_.back(), items[i]);
        // Set after the targets are bound, so it wins over a target that is itself named "loop".
        scopes_.back().names["loop"] = loopObject(items, i);
        const Flow flow = execute(node.body, out);
        // Popped before the flow is looked at, so that a break also leaves the stack balanced.
        // continueLoop needs no handling, as execute has already skipped the rest of the body.
        scopes_.pop_back();
        if (flow == Flow::breakLoop) break;
    }
    return Flow::normal;
}

JinjaValue JinjaRenderer::macro(const JinjaNode& node) {
    // The function keeps the renderer and the node by reference, so it can be called only while
    // both exist.
    return JinjaValue(JinjaFunction([this, &node](const JinjaArguments& given) {
        // The depth counts all macro calls in progress, whichever macro they run, so macros
        // calling each other share the limit: with 64 active, the next call fails.
        if (macroDepth_ >= deepestMacroCall) fail("macro " + node.text + " calls itself too deep");
        if (given.positional.size() > node.parameters.size()) fail("macro " + node.text + " takes fewer arguments");
        for (const auto& keyword : given.keywords) {
            bool known = false;
            for (const auto& parameter : node.parameters) known = known || parameter.first == keyword.first;
            if (!known) fail("macro " + node.text + " has no parameter " + keyword.first);
        }
        // Popped whatever happens, so that a failing call leaves the scopes as they were.
        struct Frame {
            JinjaRenderer& renderer;
            explicit Frame(JinjaRenderer& owner) : renderer(owner) {
                renderer.scopes_.push_back({{}, true});
                ++renderer.macroDepth_;
            }
            ~Frame() {
                renderer.scopes_.pop_back();
                --renderer.macroDepth_;
            }
        } frame(*this);
        for (std::size_t i = 0; i < node.parameters.size(); ++i) {
            const auto& [name, fallback] = node.parameters[i];
            const JinjaValue* value = given.find(i, name);
            // A missing argument is no error: it takes its default, or an empty JinjaValue without
            // one. Defaults are evaluated at each call, in the macro's scope and from left to
            // right, so in m(a, b=a) b can use a.
            scopes_.back().names[name] = value ? *value : fallback ? evaluate(*fallback) : JinjaValue();
        }
        JinjaText out;
        execute(node.body, out);
        return JinjaValue(std::move(out));
    }));
}

// Searches outwards up to the first isolated scope, then jumps to scopes_[0]. A loop inside a
// macro thus sees the macro's names, but a macro defined inside a loop cannot find itself by name.
// An unknown name gives a default JinjaValue, not an error.
JinjaValue JinjaRenderer::lookup(const std::string& name) const {
    for (std::size_t i = scopes_.size(); i-- > 0;) {
        const auto found = scopes_[i].names.find(name);
        if (found != scopes_[i].names.end()) return found->second;
        if (scopes_[i].isolated) {
            const auto global = scopes_[0].names.find(name);
            return global == scopes_[0].names.end() ? JinjaValue() : global->second;
        }
    }
    return {};
}

void JinjaRenderer::assign(const std::string& name, JinjaValue value) { scopes_.back().names[name] = std::move(value); }

// firstOperand is 1 in calls, filters and tests, where operand 0 is the callee or the value worked
// on.
JinjaArguments JinjaRenderer::arguments(const JinjaExpression& expression, std::size_t firstOperand) {
    JinjaArguments result;
    for (std::size_t i = firstOperand; i < expression.operands.size(); ++i) {
        result.positional.push_back(evaluate(*expression.operands[i]));
    }
    for (const auto& [name, value] : expression.keywords) result.keywords.emplace_back(name, evaluate(*value));
    return result;
}

JinjaValue JinjaRenderer::evaluateCall(const JinjaExpression& expression) {
    const JinjaExpression& callee = *expression.operands[0];
    const JinjaArguments given = arguments(expression, 1);
    JinjaValue function;
    if (callee.kind == Kind::attribute) {
        const JinjaValue object = evaluate(*callee.operands[0]);
        // Built-in methods come first; an attribute holding a function is tried only when
        // jinjaMethod gives no result.
        if (auto result = jinjaMethod(object, callee.name, given)) return std::move(*result);
        function = jinjaAttribute(object, callee.name);
        if (function.kind() != JinjaValue::Kind::function) {
            fail("a " + object.kindName() + " has no method " + callee.name);
        }
    } else {
        function = evaluate(callee);
    }
    if (function.kind() != JinjaValue::Kind::function) {
        fail(callee.kind == Kind::name ? "'" + callee.name + "' is not a function" : "a " + function.kindName() + " is not a function");
    }
    return function.asFunction()(given);
}

JinjaValue JinjaRenderer::evaluate(const JinjaExpression& expression) {
    switch (expression.kind) {
    case Kind::literal: return expression.value;
    case Kind::name: return lookup(expression.name);
    case Kind::list: {
        JinjaList elements;
        for (const auto& operand : expression.operands) elements.push_back(evaluate(*operand));
        return JinjaValue(std::move(elements));
    }
    case Kind::dictionary: {
        auto object = std::make_shared<JinjaObject>();
        for (std::size_t i = 0; i + 1 < expression.operands.size(); i += 2) {
            const JinjaValue key = evaluate(*expression.operands[i]);
            if (key.kind() != JinjaValue::Kind::text) fail("a mapping's keys are texts");
            object->set(key.asText().text(), evaluate(*expression.operands[i + 1]));
        }
        return JinjaValue(std::move(object));
    }
    case Kind::attribute: return jinjaAttribute(evaluate(*expression.operands[0]), expression.name);
    case Kind::subscript: return jinjaItem(evaluate(*expression.operands[0]), evaluate(*expression.operands[1]));
    case Kind::slice: {
        const JinjaValue sequence = evaluate(*expression.operands[0]);
        // A bound left out or evaluating to none stays unset: x[1:] passes 1 and two empty bounds
        // to jinjaSlice.
        std::optional<std::int64_t> bounds[3];
        for (int i = 0; i < 3; ++i) {
            if (!expression.operands[i + 1]) continue;
            const JinjaValue bound = evaluate(*expression.operands[i + 1]);
            if (bound.kind() == JinjaValue::Kind::none) continue;
            if (bound.kind() != JinjaValue::Kind::integer) fail("a slice's bounds are integers");
            bounds[i] = bound.asInt();
        }
        return jinjaSlice(sequence, bounds[0], bounds[1], bounds[2]);
    }
    case Kind::call: return evaluateCall(expression);
    case Kind::filter: return jinjaFilter(expression.name, evaluate(*expression.operands[0]), arguments(expression, 1));
    case Kind::test: {
        const bool passes = jinjaTest(expression.name, evaluate(*expression.operands[0]), arguments(expression, 1));
        // The inequality flips the result for "is not".
        return JinjaValue(passes != expression.negated);
    }
    case Kind::unary: {
        const JinjaValue operand = evaluate(*expression.operands[0]);
        if (expression.name == "not") return JinjaValue(!operand.truthy());
        if (!operand.isNumber()) fail("cannot apply '" + expression.name + "' to a " + operand.kindName());
        if (expression.name == "+") return operand;
        if (operand.kind() == JinjaValue::Kind::real) return JinjaValue(-operand.asReal());
        if (operand.kind() == JinjaValue::Kind::boolean) return JinjaValue(operand.asBool() ? -1 : 0);
        // The one integer without a negative in range goes on as a real.
        if (operand.asInt() == std::numeric_limits<std::int64_t>::min()) return JinjaValue(-operand.numeric());
        return JinjaValue(-operand.asInt());
    }
    case Kind::binary: {
        JinjaValue left = evaluate(*expression.operands[0]);
        // "and" and "or" yield one of their operands, not a boolean, and leave the right one
        // unevaluated when the left decides.
        if (expression.name == "and") return left.truthy() ? evaluate(*expression.operands[1]) : left;
        if (expression.name == "or") return left.truthy() ? left : evaluate(*expression.operands[1]);
        return jinjaArithmetic(expression.name, left, evaluate(*expression.operands[1]));
    }
    case Kind::comparison: {
        // Comparisons chain, evaluating each operand at most once: in 1 < 3 < 2, 1 < 3 holds, 3
        // becomes the left side, and 3 < 2 ends the chain with false. Operands after a failed link
        // are not evaluated.
        JinjaValue left = evaluate(*expression.operands[0]);
        for (std::size_t i = 0; i < expression.names.size(); ++i) {
            JinjaValue right = evaluate(*expression.operands[i + 1]);
            const std::string& op = expression.names[i];
            bool holds = false;
            if (op == "==") {
                holds = left == right;
            } else if (op == "!=") {
                holds = !(left == right);
            } else if (op == "in") {
                holds = jinjaContains(right, left);
            } else if (op == "not in") {
                holds = !jinjaContains(right, left);
            } else {
                const int order = jinjaCompare(left, right);
                holds = op == "<" ? order < 0 : op == ">" ? order > 0 : op == "<=" ? order <= 0 : order >= 0;
            }
            if (!holds) return JinjaValue(false);
            left = std::move(right);
        }
        return JinjaValue(true);
    }
    case Kind::conditional:
        // The condition is operand 1 and runs first, so only the chosen side is evaluated.
        if (evaluate(*expression.operands[1]).truthy()) return evaluate(*expression.operands[0]);
        return expression.operands[2] ? evaluate(*expression.operands[2]) : JinjaValue();
    }
    return {};
}

}  // namespace tovira
