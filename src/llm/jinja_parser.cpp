/*
 * Builds the syntax tree of a template from its tokens by recursive descent. Bodies and statements
 * call each other, so nested tags become nested bodies, and a body ends at the tag names its
 * caller passes in. Expressions go through a chain of methods from the loosest binding, the inline
 * condition, to the tightest, a literal with its postfixes; each level asks the next for its
 * operands and joins them into a node that owns them. The methods share one position in the token
 * list. An error throws with the line of the token reached.
 */
#include "llm/jinja_parser.h"

#include <set>

#include "llm/jinja_error.h"
#include "llm/jinja_lexer.h"

namespace tovira {
namespace {

using Kind = JinjaExpression::Kind;
using Token = JinjaToken;

// Holds the tokens unchanged while position_ moves forward only, so references to tokens stay
// valid throughout a parse. There is no backtracking: where one token does not decide, peek looks
// ahead.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    JinjaBody parseTemplate() {
        std::string stop;
        return parseBody({}, stop);
    }

private:
    // Needs no bounds check, because the list ends with an end token and no method steps past it.
    const Token& current() const { return tokens_[position_]; }
    const Token& peek(std::size_t ahead = 1) const {
        return tokens_[std::min(position_ + ahead, tokens_.size() - 1)];
    }
    bool atSymbol(std::string_view symbol) const {
        return current().kind == Token::Kind::symbol && current().text == symbol;
    }
    bool atName(std::string_view name) const { return current().kind == Token::Kind::name && current().text == name; }
    bool skipSymbol(std::string_view symbol) {
        if (!atSymbol(symbol)) return false;
        ++position_;
        return true;
    }
    bool skipName(std::string_view name) {
        if (!atName(name)) return false;
        ++position_;
        return true;
    }
    void expectSymbol(std::string_view symbol) {
        if (!skipSymbol(symbol)) fail("expected '" + std::string(symbol) + "'");
    }
    void expect(Token::Kind kind, const char* what) {
        if (current().kind != kind) fail(std::string("expected ") + what);
        ++position_;
    }
    std::string expectName() {
        if (current().kind != Token::Kind::name) fail("expected a name");
        return tokens_[position_++].text;
    }

    [[noreturn]] void fail(const std::string& message) const {
        throw JinjaError("line " + std::to_string(current().line) + ": " + message);
    }

    // Statements up to a block tag named in `stops`, whose name is left in
    // `stop` (empty at the end of the template), the tag's name consumed.
    JinjaBody parseBody(const std::set<std::string, std::less<>>& stops, std::string& stop) {
        JinjaBody body;
        while (true) {
            const Token& token = current();
            if (token.kind == Token::Kind::end) {
                // An empty name matches no closing tag, which is how requireClosed notices that
                // the template ended inside a block.
                stop.clear();
                return body;
            }
            if (token.kind == Token::Kind::text) {
                JinjaNode node;
                node.kind = JinjaNode::Kind::text;
                node.line = token.line;
                node.text = token.text;
                body.push_back(std::move(node));
                ++position_;
                continue;
            }
            if (token.kind == Token::Kind::outputBegin) {
                ++position_;
                JinjaNode node;
                node.kind = JinjaNode::Kind::output;
                node.line = token.line;
                node.expression = parseTuple();
                expect(Token::Kind::outputEnd, "'}}'");
                body.push_back(std::move(node));
                continue;
            }
            if (token.kind != Token::Kind::blockBegin) fail("unexpected token");
            ++position_;
            const std::string tag = expectName();
            // Looked up before the tag is treated as a statement, so "else" ends the branch that
            // asked for it, while an "endif" directly in a loop's body falls through to the error
            // for unexpected tags.
            if (stops.contains(tag)) {
                stop = tag;
                return body;
            }
            parseStatement(tag, token.line, body);
        }
    }

    void parseStatement(const std::string& tag, int line, JinjaBody& body) {
        // Called with the tag's name consumed. A case that builds a node stops just before the
        // "%}" of its last tag, the opening one for an assignment or the closing one for a block,
        // and the shared step at the end takes it. Only the generation case returns by itself.
        JinjaNode node;
        node.line = line;
        std::string stop;
        if (tag == "if") {
            node.kind = JinjaNode::Kind::condition;
            JinjaExpressionPointer condition = parseExpression();
            // One round for each condition. "{% if a %}1{% elif b %}2{% else %}3{% endif %}"
            // leaves the branches (a, 1), (b, 2) and (null, 3). The null condition marks the else
            // branch, which is last because only "endif" can end it.
            while (true) {
                expect(Token::Kind::blockEnd, "'%}'");
                JinjaBody branch = parseBody({"elif", "else", "endif"}, stop);
                node.branches.emplace_back(std::move(condition), std::move(branch));
                if (stop == "elif") {
                    condition = parseExpression();
                } else if (stop == "else") {
                    expect(Token::Kind::blockEnd, "'%}'");
                    node.branches.emplace_back(nullptr, parseBody({"endif"}, stop));
                    break;
                } else {
                    break;
                }
            }
            requireClosed(stop, "endif");
        } else if (tag == "for") {
            node.kind = JinjaNode::Kind::loop;
            do {
                node.targets.push_back(expectName());
            } while (skipSymbol(","));
            if (!skipName("in")) fail("expected 'in'");
            // Parsed without the inline condition, so that the "if" in "for m in messages if
            // m.role" is left for the loop's own filter and not read as part of the iterated
            // expression.
            node.expression = parseExpression(false);
            if (skipName("if")) node.filter = parseExpression(false);
            if (atName("recursive")) fail("recursive loops are not supported");
            expect(Token::Kind::blockEnd, "'%}'");
            node.body = parseBody({"else", "endfor"}, stop);
            if (stop == "else") {
                expect(Token::Kind::blockEnd, "'%}'");
                node.elseBody = parseBody({"endfor"}, stop);
            }
            requireClosed(stop, "endfor");
        } else if (tag == "set") {
            node.targets.push_back(expectName());
            if (skipSymbol(".")) {
                node.attribute = expectName();
            } else {
                while (skipSymbol(",")) node.targets.push_back(expectName());
            }
            if (skipSymbol("=")) {
                node.kind = JinjaNode::Kind::assignment;
                node.expression = parseTuple();
            } else {
                if (node.targets.size() != 1 || !node.attribute.empty()) fail("a block set takes one name");
                node.kind = JinjaNode::Kind::blockAssignment;
                expect(Token::Kind::blockEnd, "'%}'");
                node.body = parseBody({"endset"}, stop);
                requireClosed(stop, "endset");
            }
        } else if (tag == "macro") {
            node.kind = JinjaNode::Kind::macro;
            node.text = expectName();
            expectSymbol("(");
            while (!skipSymbol(")")) {
                if (!node.parameters.empty()) expectSymbol(",");
                std::string parameter = expectName();
                JinjaExpressionPointer fallback;
                if (skipSymbol("=")) fallback = parseExpression();
                node.parameters.emplace_back(std::move(parameter), std::move(fallback));
            }
            expect(Token::Kind::blockEnd, "'%}'");
            node.body = parseBody({"endmacro"}, stop);
            requireClosed(stop, "endmacro");
        } else if (tag == "generation") {
            // Marks the assistant's text for training; rendering ignores the mark.
            expect(Token::Kind::blockEnd, "'%}'");
            JinjaBody inner = parseBody({"endgeneration"}, stop);
            requireClosed(stop, "endgeneration");
            expect(Token::Kind::blockEnd, "'%}'");
            // The children join the surrounding body directly, so no node stands for the tag. The
            // case returns here because its closing "%}" is already consumed and the empty node
            // must not be added.
            for (JinjaNode& child : inner) body.push_back(std::move(child));
            return;
        } else if (tag == "break" || tag == "continue") {
            node.kind = tag == "break" ? JinjaNode::Kind::loopBreak : JinjaNode::Kind::loopContinue;
        } else if (tag.starts_with("end") || tag == "elif" || tag == "else") {
            fail("unexpected {% " + tag + " %}");
        } else {
            fail("unknown tag '" + tag + "'");
        }
        expect(Token::Kind::blockEnd, "'%}'");
        body.push_back(std::move(node));
    }

    void requireClosed(const std::string& stop, const char* end) const {
        if (stop != end) fail(std::string("expected {% ") + end + " %}");
    }

    JinjaExpressionPointer make(Kind kind, int line) {
        auto expression = std::make_unique<JinjaExpression>();
        expression->kind = kind;
        expression->line = line;
        return expression;
    }

    JinjaExpressionPointer binary(std::string op, JinjaExpressionPointer left, JinjaExpressionPointer right) {
        // Callers pass their result so far as `left`, which makes chains group from the left: "a -
        // b - c" becomes (a - b) - c.
        auto node = make(Kind::binary, left->line);
        node->name = std::move(op);
        node->operands.push_back(std::move(left));
        node->operands.push_back(std::move(right));
        return node;
    }

    // An expression, or several separated by commas as one list (a tuple).
    JinjaExpressionPointer parseTuple() {
        JinjaExpressionPointer first = parseExpression();
        // The comma makes the list, not the number of items: "a" returns the plain expression,
        // "a," a list of one.
        if (!atSymbol(",")) return first;
        auto tuple = make(Kind::list, first->line);
        tuple->operands.push_back(std::move(first));
        while (skipSymbol(",")) {
            if (current().kind == Token::Kind::outputEnd || current().kind == Token::Kind::blockEnd) break;
            tuple->operands.push_back(parseExpression());
        }
        return tuple;
    }

    JinjaExpressionPointer parseExpression(bool withCondition = true) {
        // The operands are the value, the condition and the alternative: "a if c else b" gives [a,
        // c, b], with null for a missing else. The alternative is parsed by recursion, so "a if x
        // else b if y else c" nests to the right. The condition comes from parseOr, which leaves a
        // following "if" alone.
        JinjaExpressionPointer expression = parseOr();
        while (withCondition && atName("if")) {
            ++position_;
            auto conditional = make(Kind::conditional, expression->line);
            conditional->operands.push_back(std::move(expression));
            conditional->operands.push_back(parseOr());
            conditional->operands.push_back(skipName("else") ? parseExpression() : nullptr);
            expression = std::move(conditional);
        }
        return expression;
    }

    JinjaExpressionPointer parseOr() {
        JinjaExpressionPointer left = parseAnd();
        while (skipName("or")) left = binary("or", std::move(left), parseAnd());
        return left;
    }

    JinjaExpressionPointer parseAnd() {
        JinjaExpressionPointer left = parseNot();
        while (skipName("and")) left = binary("and", std::move(left), parseNot());
        return left;
    }

    JinjaExpressionPointer parseNot() {
        // "not" binds looser than comparisons and tighter than "and": "not a == b" negates the
        // comparison, and "not a and b" negates a alone. The recursion allows "not not a".
        if (atName("not")) {
            const int line = current().line;
            ++position_;
            auto node = make(Kind::unary, line);
            node->name = "not";
            node->operands.push_back(parseNot());
            return node;
        }
        return parseComparison();
    }

    JinjaExpressionPointer parseComparison() {
        // A chain becomes one node, not nested ones: "1 < x < 10" gives the operands [1, x, 10]
        // and the names ["<", "<"], always one name fewer than operands. Without an operator the
        // operand is returned as it is.
        JinjaExpressionPointer first = parseSum();
        JinjaExpressionPointer comparison;
        while (true) {
            std::string op;
            static const std::set<std::string, std::less<>> symbols = {"==", "!=", "<", ">", "<=", ">="};
            if (current().kind == Token::Kind::symbol && symbols.contains(current().text)) {
                op = tokens_[position_++].text;
            } else if (atName("in")) {
                ++position_;
                op = "in";
            } else if (atName("not") && peek().kind == Token::Kind::name && peek().text == "in") {
                position_ += 2;
                op = "not in";
            } else {
                break;
            }
            if (!comparison) {
                comparison = make(Kind::comparison, first->line);
                comparison->operands.push_back(std::move(first));
            }
            comparison->names.push_back(op);
            comparison->operands.push_back(parseSum());
        }
        return comparison ? std::move(comparison) : std::move(first);
    }

    JinjaExpressionPointer parseSum() {
        // Addition binds looser than "~", and "~" looser than multiplication, so "a ~ b + c"
        // groups as (a ~ b) + c and "a ~ b * c" as a ~ (b * c).
        JinjaExpressionPointer left = parseConcatenation();
        while (atSymbol("+") || atSymbol("-")) {
            std::string op = tokens_[position_++].text;
            left = binary(std::move(op), std::move(left), parseConcatenation());
        }
        return left;
    }

    JinjaExpressionPointer parseConcatenation() {
        JinjaExpressionPointer left = parseProduct();
        while (skipSymbol("~")) left = binary("~", std::move(left), parseProduct());
        return left;
    }

    JinjaExpressionPointer parseProduct() {
        JinjaExpressionPointer left = parsePower();
        while (atSymbol("*") || atSymbol("/") || atSymbol("//") || atSymbol("%")) {
            std::string op = tokens_[position_++].text;
            left = binary(std::move(op), std::move(left), parsePower());
        }
        return left;
    }

    JinjaExpressionPointer parsePower() {
        // Groups from the left, so "2 ** 3 ** 2" is (2 ** 3) ** 2, which is 64 and not 512. Signs
        // bind tighter: "-2 ** 2" is (-2) ** 2.
        JinjaExpressionPointer left = parseUnary(true);
        while (skipSymbol("**")) left = binary("**", std::move(left), parseUnary(true));
        return left;
    }

    JinjaExpressionPointer parseUnary(bool withFilters) {
        // Filters and tests apply after the sign: in "-5|abs" the operand is parsed without
        // filters, and the filter then takes the whole -5. Since this level lies beneath the
        // binary operators, "a + b|upper" filters b alone and "a == b is none" tests b alone.
        JinjaExpressionPointer node;
        if (atSymbol("-") || atSymbol("+")) {
            const int line = current().line;
            auto unary = make(Kind::unary, line);
            unary->name = tokens_[position_++].text;
            unary->operands.push_back(parseUnary(false));
            node = std::move(unary);
        } else {
            node = parsePostfix(parsePrimary());
        }
        return withFilters ? parseFilters(std::move(node)) : std::move(node);
    }

    JinjaExpressionPointer parsePrimary() {
        const Token& token = current();
        const int line = token.line;
        switch (token.kind) {
        case Token::Kind::name: {
            ++position_;
            auto node = make(Kind::literal, line);
            if (token.text == "true" || token.text == "True") {
                node->value = JinjaValue(true);
            } else if (token.text == "false" || token.text == "False") {
                node->value = JinjaValue(false);
            } else if (token.text == "none" || token.text == "None") {
                node->value = JinjaValue::none();
            } else {
                node->kind = Kind::name;
                node->name = token.text;
            }
            return node;
        }
        case Token::Kind::string: {
            // Adjacent strings merge into one literal, as in Python: 'a' 'b' gives 'ab'.
            std::string text;
            while (current().kind == Token::Kind::string) text += tokens_[position_++].text;
            auto node = make(Kind::literal, line);
            node->value = JinjaValue::text(std::move(text));
            return node;
        }
        case Token::Kind::integer: {
            ++position_;
            auto node = make(Kind::literal, line);
            node->value = JinjaValue(token.integer);
            return node;
        }
        case Token::Kind::real: {
            ++position_;
            auto node = make(Kind::literal, line);
            node->value = JinjaValue(token.real);
            return node;
        }
        default: break;
        }
        // Parentheses alone build nothing: "(a)" returns a itself. "()" is an empty list, "(a,)" a
        // list of one and "(a, b)" a list of two.
        if (skipSymbol("(")) {
            if (skipSymbol(")")) return make(Kind::list, line);
            JinjaExpressionPointer inner = parseExpression();
            if (atSymbol(",")) {
                auto tuple = make(Kind::list, line);
                tuple->operands.push_back(std::move(inner));
                while (skipSymbol(",")) {
                    if (atSymbol(")")) break;
                    tuple->operands.push_back(parseExpression());
                }
                inner = std::move(tuple);
            }
            expectSymbol(")");
            return inner;
        }
        if (skipSymbol("[")) {
            auto list = make(Kind::list, line);
            while (!skipSymbol("]")) {
                if (!list->operands.empty()) {
                    expectSymbol(",");
                    if (skipSymbol("]")) break;
                }
                list->operands.push_back(parseExpression());
            }
            return list;
        }
        if (skipSymbol("{")) {
            // Keys and values alternate in one operand list: {'a': 1, 'b': 2} gives ['a', 1, 'b',
            // 2], so its length is always even. Keys are full expressions, so a bare word as a key
            // is a variable.
            auto dictionary = make(Kind::dictionary, line);
            while (!skipSymbol("}")) {
                if (!dictionary->operands.empty()) {
                    expectSymbol(",");
                    if (skipSymbol("}")) break;
                }
                dictionary->operands.push_back(parseExpression());
                expectSymbol(":");
                dictionary->operands.push_back(parseExpression());
            }
            return dictionary;
        }
        fail("expected an expression");
    }

    JinjaExpressionPointer parsePostfix(JinjaExpressionPointer node) {
        // Each round wraps the node so far, so "a.b[0](c)" becomes a call whose first operand is
        // the subscript of the attribute b of a. A method call is therefore a call on an attribute
        // node.
        while (true) {
            const int line = current().line;
            if (skipSymbol(".")) {
                auto attribute = make(Kind::attribute, line);
                if (current().kind == Token::Kind::integer) {
                    attribute->kind = Kind::subscript;
                    auto index = make(Kind::literal, line);
                    index->value = JinjaValue(tokens_[position_++].integer);
                    attribute->operands.push_back(std::move(node));
                    attribute->operands.push_back(std::move(index));
                } else {
                    attribute->name = expectName();
                    attribute->operands.push_back(std::move(node));
                }
                node = std::move(attribute);
            } else if (skipSymbol("[")) {
                node = parseSubscript(std::move(node), line);
            } else if (atSymbol("(")) {
                node = parseCall(std::move(node), Kind::call);
            } else {
                return node;
            }
        }
    }

    JinjaExpressionPointer parseSubscript(JinjaExpressionPointer node, int line) {
        // The "[" is already consumed. Colons move from part to part, and a part left out stays
        // null: "x[1:]" gives a slice with the operands [x, 1, null, null], "x[::-1]" gives [x,
        // null, null, -1], and "x[1]", without a colon, a subscript with [x, 1].
        JinjaExpressionPointer bounds[3];
        int part = 0;
        bool sliced = false;
        while (!skipSymbol("]")) {
            if (skipSymbol(":")) {
                sliced = true;
                // Keeps `part` within the three bounds before it is used as an index.
                if (++part > 2) fail("a slice has at most three parts");
                continue;
            }
            if (bounds[part]) fail("expected ']'");
            bounds[part] = parseExpression();
        }
        auto subscript = make(sliced ? Kind::slice : Kind::subscript, line);
        subscript->operands.push_back(std::move(node));
        if (!sliced && !bounds[0]) fail("expected a subscript");
        for (int i = 0; i < (sliced ? 3 : 1); ++i) subscript->operands.push_back(std::move(bounds[i]));
        return subscript;
    }

    // The arguments in parentheses after `callee`, for a call or a filter.
    JinjaExpressionPointer parseCall(JinjaExpressionPointer callee, Kind kind) {
        auto call = make(kind, callee->line);
        call->operands.push_back(std::move(callee));
        parseArguments(*call);
        return call;
    }

    void parseArguments(JinjaExpression& call) {
        expectSymbol("(");
        bool first = true;
        while (!skipSymbol(")")) {
            if (!first) {
                expectSymbol(",");
                if (skipSymbol(")")) break;
            }
            first = false;
            // One token of lookahead separates a keyword argument from an expression that starts
            // with a name. The lexer makes "==" a single token, so "f(a == b)" is not mistaken for
            // one.
            if (current().kind == Token::Kind::name && peek().kind == Token::Kind::symbol && peek().text == "=") {
                std::string name = tokens_[position_].text;
                position_ += 2;
                call.keywords.emplace_back(std::move(name), parseExpression());
            } else {
                if (!call.keywords.empty()) fail("a positional argument follows a keyword argument");
                call.operands.push_back(parseExpression());
            }
        }
    }

    JinjaExpressionPointer parseFilters(JinjaExpressionPointer node) {
        while (true) {
            if (skipSymbol("|")) {
                // Filters chain from left to right, the result so far being the first operand:
                // "x|trim|join(',')" is a join of a trim of x, and the join's operands are the
                // trim node and ','.
                auto filter = make(Kind::filter, current().line);
                filter->name = expectName();
                filter->operands.push_back(std::move(node));
                if (atSymbol("(")) parseArguments(*filter);
                // Postfixes after a filter apply to its result: "x|first.name" reads the attribute
                // from what the filter returns, with no parentheses needed.
                node = parsePostfix(std::move(filter));
            } else if (atName("is")) {
                ++position_;
                auto test = make(Kind::test, current().line);
                test->negated = skipName("not");
                test->name = expectName();
                test->operands.push_back(std::move(node));
                if (atSymbol("(")) {
                    parseArguments(*test);
                } else if (startsArgument()) {
                    // The argument is a primary with its postfixes, without operators or filters,
                    // so "x is divisibleby 3 + 1" groups as (x is divisibleby 3) + 1.
                    test->operands.push_back(parsePostfix(parsePrimary()));
                }
                node = std::move(test);
            } else {
                return node;
            }
        }
    }

    // Whether a test's one argument follows without parentheses ("is divisibleby 3").
    bool startsArgument() const {
        const Token& token = current();
        if (token.kind == Token::Kind::name) {
            // These words continue the surrounding expression: in "x is defined and y" the "and"
            // must not become an argument of the test.
            return token.text != "else" && token.text != "or" && token.text != "and" && token.text != "if";
        }
        return token.kind == Token::Kind::string || token.kind == Token::Kind::integer ||
               token.kind == Token::Kind::real || atSymbol("[") || atSymbol("{");
    }

    std::vector<Token> tokens_;
    std::size_t position_ = 0;
};

}  // namespace

// Lexing finishes before parsing begins, so an error in the lexer is reported even when the parser
// would have failed earlier in the text.
JinjaBody parseJinja(std::string_view source) { return Parser(lexJinja(source)).parseTemplate(); }

}  // namespace tovira
