/*
 * Turns program text into a Program in two passes: the text is first cut into tokens that remember
 * their lines, then a recursive-descent parser walks them once, without going back. Looking one
 * token past the current one settles each choice. Literals become tensors on the spot, while a
 * reference to a weight file is kept as path, offset and type, with nothing read from disk. Text
 * that does not fit the grammar throws ProgramSyntaxError with a line number.
 */
#include "mil/program.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tovira::mil {
namespace {

// For a string, `text` is the content with quotes and escapes already resolved, so the kind has to
// be compared as well: a string ")" is not a bracket.
struct Token {
    enum class Kind { identifier, number, string, punctuation, arrow, end };
    Kind kind = Kind::end;
    std::string text;
    int line = 1;
};

// Splits program text into tokens; comments ("//" to the end of the line)
// are dropped.
std::vector<Token> tokenize(const std::string& text) {
    std::vector<Token> tokens;
    int line = 1;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto isIdentifierStart = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
    auto isIdentifierPart = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
    };
    while (i < n) {
        const char c = text[i];
        // Tested before isspace, which matches a line break too and would lose the count.
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // Stops at the line break without taking it, so that the branch above counts it.
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        Token token;
        token.line = line;
        if (c == '-' && i + 1 < n && text[i + 1] == '>') {
            token.kind = Token::Kind::arrow;
            token.text = "->";
            i += 2;
        } else if (isIdentifierStart(c)) {
            // Dots belong to a name after its first character, so "x.1" is one token.
            token.kind = Token::Kind::identifier;
            const std::size_t start = i;
            while (i < n && isIdentifierPart(text[i])) ++i;
            token.text = text.substr(start, i - start);
        } else if (std::isdigit(static_cast<unsigned char>(c)) || ((c == '-' || c == '+' || c == '.') && i + 1 < n &&
                                                                   (std::isdigit(static_cast<unsigned char>(text[i + 1])) ||
                                                                    text[i + 1] == 'i' || text[i + 1] == 'n' ||
                                                                    text[i + 1] == '.'))) {
            // A sign or a dot opens a number only before a digit, a dot, "i" or "n"; that lets
            // "-inf" and "+nan" through as numbers, while the unsigned words arrive as
            // identifiers.
            token.kind = Token::Kind::number;
            const std::size_t start = i;
            ++i;
            // In hexadecimal "e" is a digit, so only "p" may be followed by a sign: "0x1p+5" is
            // one number, as is the decimal "1e-5". The second comparison looks behind a leading
            // sign.
            const bool hex = text.compare(start, 2, "0x") == 0 || text.compare(start + 1, 2, "0x") == 0;
            while (i < n) {
                const char d = text[i];
                const char previous = text[i - 1];
                const bool sign = (d == '+' || d == '-') &&
                                  (hex ? (previous == 'p' || previous == 'P')
                                       : (previous == 'e' || previous == 'E' || previous == 'p' || previous == 'P'));
                // Takes letters freely, so "12ab" becomes one number token; the code that converts
                // it refuses it, because the conversion stops early.
                if (std::isalnum(static_cast<unsigned char>(d)) || d == '.' || sign)
                    ++i;
                else
                    break;
            }
            token.text = text.substr(start, i - start);
        } else if (c == '"') {
            token.kind = Token::Kind::string;
            ++i;
            while (i < n && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < n) {
                    ++i;
                    const char e = text[i];
                    // Only \n and \t are translated; another escaped character stands for itself,
                    // which covers \" and \\.
                    token.text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    if (text[i] == '\n') ++line;
                    token.text += text[i];
                }
                ++i;
            }
            // Names the line where the string opened, since the scan has by now run to the end of
            // the text.
            if (i >= n) throw ProgramSyntaxError(token.line, "a string that never ends");
            ++i;
        } else if (std::string_view("()[]{}<>,=;:?@").find(c) != std::string_view::npos) {
            token.kind = Token::Kind::punctuation;
            token.text = std::string(1, c);
            ++i;
        } else {
            throw ProgramSyntaxError(line, std::string("an unexpected character '") + c + "'");
        }
        tokens.push_back(std::move(token));
    }
    // The closing token means the list is not empty, which `peek` relies on, and gives errors at
    // the end of the text a line.
    Token end;
    end.line = line;
    tokens.push_back(end);
    return tokens;
}

// One element of a literal before its type is applied.
struct Element {
    // Booleans are held as 1 and 0. Integers pass through the double as well, which is exact for
    // whole numbers up to 2^53.
    bool isString = false;
    double number = 0;
    std::string text;
};

// Each parsing method starts with the position on its first token and leaves it just past its last
// one; `namedArguments` is the exception, leaving the closing bracket to its caller. An error
// throws out of the whole parse, so nothing is restored on the way.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    Program program() {
        Program program;
        expectWord("program");
        expect("(");
        program.version = next().text;
        expect(")");
        // The attributes in brackets after the version are passed over and not kept.
        if (is("[")) skipBalanced("[", "]");
        expect("{");
        while (!is("}")) program.functions.push_back(function());
        expect("}");
        if (peek().kind != Token::Kind::end) fail("text after the end of the program");
        return program;
    }

private:
    const Token& peek(std::size_t ahead = 0) const {
        // Looking past the last token gives the end token again, so callers need no range check.
        const std::size_t index = std::min(position_ + ahead, tokens_.size() - 1);
        return tokens_[index];
    }
    const Token& next() {
        const Token& token = peek();
        // Refusing to step over the end token is what stops the loops that run until a closing
        // bracket when the text is cut short.
        if (token.kind == Token::Kind::end) fail("the text ends too early");
        ++position_;
        return token;
    }
    bool is(const char* punctuation, std::size_t ahead = 0) const {
        const Token& token = peek(ahead);
        return token.kind == Token::Kind::punctuation && token.text == punctuation;
    }
    [[noreturn]] void fail(const std::string& message) const { throw ProgramSyntaxError(peek().line, message); }
    void expect(const char* punctuation) {
        if (!is(punctuation)) fail(std::string("expected '") + punctuation + "', found '" + peek().text + "'");
        ++position_;
    }
    void expectWord(const char* word) {
        if (peek().kind != Token::Kind::identifier || peek().text != word)
            fail(std::string("expected '") + word + "', found '" + peek().text + "'");
        ++position_;
    }
    std::string identifier() {
        if (peek().kind != Token::Kind::identifier) fail("expected a name, found '" + peek().text + "'");
        return next().text;
    }
    void skipBalanced(const char* open, const char* close) {
        // Has to be called on the opening bracket. Only the given pair is counted, and brackets
        // inside strings do not count. "dict<tensor<string, []>>" closes properly because the
        // tokenizer gives each ">" as its own token.
        int depth = 0;
        do {
            if (is(open))
                ++depth;
            else if (is(close))
                --depth;
            next();
        } while (depth > 0);
    }

    Function function() {
        // Reads `func name<…>(type input, …) [ … ] { operations } -> (names);`, where the parts in
        // angle and square brackets may be absent and are skipped.
        Function function;
        expectWord("func");
        function.name = identifier();
        if (is("<")) skipBalanced("<", ">");
        expect("(");
        while (!is(")")) {
            // The type stands before the name in the text, and the evaluation order of call
            // arguments is not fixed, so it is read in a statement of its own.
            TensorType type = tensorType();
            function.inputs.emplace_back(identifier(), type);
            if (!is(")")) expect(",");
        }
        expect(")");
        if (is("[")) skipBalanced("[", "]");
        expect("{");
        while (!is("}")) function.operations.push_back(operation());
        expect("}");
        if (peek().kind != Token::Kind::arrow) fail("expected '->' and the function's outputs");
        next();
        expect("(");
        while (!is(")")) {
            function.outputs.push_back(identifier());
            if (!is(")")) expect(",");
        }
        expect(")");
        expect(";");
        return function;
    }

    Operation operation() {
        Operation operation;
        // Taken before anything is read, so that it is the line where the operation begins even
        // when it spans several.
        operation.line = peek().line;
        const bool parenthesized = is("(");
        if (parenthesized) next();
        // Several outputs may stand with or without parentheses: `(T a, T b) = op(…)` or `T a, T b
        // = op(…)`. The body runs before any test, so an operation without an output is refused.
        while (true) {
            TensorType type = tensorType();
            operation.outputs.emplace_back(identifier(), type);
            if (!is(",")) break;
            next();
        }
        if (parenthesized) expect(")");
        expect("=");
        operation.op = identifier();
        expect("(");
        operation.arguments = namedArguments(")");
        expect(")");
        if (is("[")) {
            next();
            operation.attributes = namedArguments("]");
            expect("]");
        }
        expect(";");
        return operation;
    }

    // Arguments and attributes share this reader and differ only in the closing bracket. The order
    // of the text is kept, and a comma before the closing bracket is accepted.
    std::vector<NamedArgument> namedArguments(const char* close) {
        std::vector<NamedArgument> arguments;
        while (!is(close)) {
            std::string name = identifier();
            expect("=");
            for (const auto& existing : arguments)
                if (existing.first == name) fail("the argument '" + name + "' is given twice");
            arguments.emplace_back(std::move(name), argument());
            if (!is(close)) expect(",");
        }
        return arguments;
    }

    Argument argument() {
        Argument argument;
        if (is("(")) {
            // Programs nest a list or two; a damaged file could nest them
            // until the parser's stack runs out.
            if (listDepth_ == maximumListDepth) fail("the argument lists are nested too deeply");
            // Counts the lists open at this moment, not all those read: the 65th list inside one
            // another fails, while any number may stand side by side.
            ++listDepth_;
            next();
            argument.kind = Argument::Kind::list;
            while (!is(")")) {
                argument.items.push_back(this->argument());
                if (!is(")")) expect(",");
            }
            next();
            --listDepth_;
            return argument;
        }
        // A name followed by "<" or "(" is a type and so begins a constant, as in `tensor<int32,
        // [2]>([1, 2])` or `int32(3)`; by itself it refers to a value.
        if (peek().kind == Token::Kind::identifier && (is("<", 1) || is("(", 1))) return literal();
        argument.kind = Argument::Kind::name;
        argument.name = identifier();
        return argument;
    }

    // `tensor<fp32, [1, ?]>`, or a short scalar type (`int32`), or a
    // container type whose contents are not needed (`dict<…>`).
    std::optional<TensorType> typeOrContainer() {
        const std::string word = identifier();
        if (word == "tensor") {
            expect("<");
            TensorType type;
            type.type = dataType(identifier());
            expect(",");
            expect("[");
            while (!is("]")) {
                const Token& dim = next();
                if (dim.kind == Token::Kind::number) {
                    char* end = nullptr;
                    errno = 0;
                    // The end pointer refuses "1.5" and errno a number too large for the type; 0
                    // is a valid size.
                    const long long value = std::strtoll(dim.text.c_str(), &end, 10);
                    if (*end || errno || value < 0) fail("a dimension that is not a size: " + dim.text);
                    type.shape.push_back(value);
                } else if (dim.text == "?" || dim.kind == Token::Kind::identifier) {
                    // An open size, "?" or a named one, becomes −1; the name itself is dropped.
                    type.shape.push_back(-1);
                } else {
                    fail("a dimension that is not a size: " + dim.text);
                }
                if (!is("]")) expect(",");
            }
            expect("]");
            expect(">");
            return type;
        }
        if (word == "dict" || word == "list" || word == "tuple" || word == "state") {
            if (is("<")) skipBalanced("<", ">");
            return std::nullopt;
        }
        // The shape stays empty, which makes the type a scalar of one element.
        TensorType type;
        type.type = dataType(word);
        return type;
    }

    TensorType tensorType() {
        const int line = peek().line;
        auto type = typeOrContainer();
        if (!type) throw ProgramSyntaxError(line, "a value of a container type, which this reader does not run");
        return *type;
    }

    DataType dataType(const std::string& name) {
        try {
            return dataTypeNamed(name);
        } catch (const std::invalid_argument&) {
            // `fail` does not return, so no value is needed after the handler.
            fail("an unknown data type '" + name + "'");
        }
    }

    // Reads a type and then, in parentheses, one of three things: the skipped contents of a
    // container, a BLOBFILE reference, or the elements themselves.
    Argument literal() {
        const int line = peek().line;
        const auto type = typeOrContainer();
        expect("(");
        Argument argument;
        argument.kind = Argument::Kind::literal;
        if (!type) {
            // A dictionary or tuple constant (build information); kept as an
            // empty string so that a use of it fails as a wrong type.
            while (!is(")")) {
                // Nested brackets are skipped as a whole, so that a ")" inside them does not end
                // the loop early.
                if (is("(")) skipBalanced("(", ")");
                else if (is("{")) skipBalanced("{", "}");
                else if (is("[")) skipBalanced("[", "]");
                else next();
            }
            next();
            argument.literal = std::make_shared<Tensor>(Tensor::string(""));
            return argument;
        }
        if (peek().kind == Token::Kind::identifier && peek().text == "BLOBFILE") {
            next();
            expect("(");
            // The fields are typed constants too, as in `path = string("…"), offset = uint64(64)`,
            // so the ordinary argument reader serves; they may come in either order.
            for (const auto& [name, value] : namedArguments(")")) {
                if (value.kind != Argument::Kind::literal) throw ProgramSyntaxError(line, "a BLOBFILE field that is not a literal");
                if (name == "path" && value.literal->type == DataType::string)
                    argument.blob.path = value.literal->text;
                else if (name == "offset" && !value.literal->isFloat() && value.literal->count() == 1 && value.literal->ints[0] >= 0)
                    argument.blob.offset = std::uint64_t(value.literal->ints[0]);
                else
                    throw ProgramSyntaxError(line, "an unknown BLOBFILE field '" + name + "'");
            }
            expect(")");
            // The first bracket closed BLOBFILE, this one closes the constant around it.
            expect(")");
            argument.kind = Argument::Kind::blob;
            argument.blobType = *type;
            return argument;
        }
        std::vector<Element> elements;
        elementsInto(elements);
        expect(")");
        argument.literal = std::make_shared<Tensor>(makeTensor(*type, elements, line));
        return argument;
    }

    // Flattens nested brackets in reading order: [[1, 2], [3, 4]] gives 1, 2, 3, 4. The nesting is
    // not compared with the shape; only the number of elements is, in `makeTensor`.
    void elementsInto(std::vector<Element>& elements) {
        if (is("[")) {
            next();
            while (!is("]")) {
                elementsInto(elements);
                if (!is("]")) expect(",");
            }
            next();
            return;
        }
        const Token& token = next();
        Element element;
        if (token.kind == Token::Kind::string) {
            element.isString = true;
            element.text = token.text;
        } else if (token.kind == Token::Kind::identifier && token.text == "true") {
            element.number = 1;
        } else if (token.kind == Token::Kind::identifier && token.text == "false") {
            element.number = 0;
        } else if (token.kind == Token::Kind::identifier && (token.text == "inf" || token.text == "nan")) {
            element.number = token.text == "inf" ? std::numeric_limits<double>::infinity()
                                                 : std::numeric_limits<double>::quiet_NaN();
        } else if (token.kind == Token::Kind::number) {
            element.number = number(token);
        } else {
            throw ProgramSyntaxError(token.line, "a literal element '" + token.text + "'");
        }
        elements.push_back(std::move(element));
    }

    static double number(const Token& token) {
        // strtod reads decimal and hexadecimal floats ("-0x1.388p+13") and
        // inf/nan with a sign.
        char* end = nullptr;
        const double value = std::strtod(token.text.c_str(), &end);
        // The first test catches text with no number at its start, the second anything left over
        // behind one.
        if (end == token.text.c_str() || *end) throw ProgramSyntaxError(token.line, "a number '" + token.text + "'");
        return value;
    }

    static Tensor makeTensor(const TensorType& type, const std::vector<Element>& elements, int line) {
        // An open size is stored as −1 and would spoil the element count taken next.
        for (const auto dim : type.shape)
            if (dim < 0) throw ProgramSyntaxError(line, "a literal of an open shape");
        // An empty shape needs exactly one element, and a shape with a 0 in it needs none.
        if (elements.size() != elementCount(type.shape))
            throw ProgramSyntaxError(line, "a literal of " + std::to_string(elements.size()) + " elements for the shape " +
                                               describe(type.shape));
        if (type.type == DataType::string) {
            if (elements.size() != 1 || !elements[0].isString) throw ProgramSyntaxError(line, "a string literal that is not one string");
            return Tensor::string(elements[0].text);
        }
        // Only one of the two value arrays is filled: `floats` for floating types, `ints` for the
        // rest, booleans among them.
        Tensor tensor;
        tensor.type = type.type;
        tensor.shape = type.shape;
        for (const auto& element : elements) {
            if (element.isString) throw ProgramSyntaxError(line, "a string in a numeric literal");
            if (isFloating(type.type)) {
                tensor.floats.push_back(float(element.number));
            } else {
                // 3.0 passes, 3.5 and inf do not. The bound lies just under 2^63, about 9.22e18,
                // beyond which the conversion to int64 is undefined.
                if (!std::isfinite(element.number) || element.number != std::floor(element.number) ||
                    std::fabs(element.number) > 9.2e18)
                    throw ProgramSyntaxError(line, "an integer literal that is not an integer");
                tensor.ints.push_back(std::int64_t(element.number));
            }
        }
        return tensor;
    }

    static constexpr int maximumListDepth = 64;

    std::vector<Token> tokens_;
    // The next token to read; it only moves forward.
    std::size_t position_ = 0;
    int listDepth_ = 0;
};

}  // namespace

ProgramSyntaxError::ProgramSyntaxError(int line, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}

// Names are unique within an operation, as the parser refuses repeats, so the first match is the
// only one. The pointer leads into this operation and lasts only as long as its arguments stay
// unchanged; null means the argument was not given.
const Argument* Operation::argument(const std::string& name) const {
    for (const auto& [key, value] : arguments)
        if (key == name) return &value;
    return nullptr;
}

const Argument* Operation::attribute(const std::string& name) const {
    for (const auto& [key, value] : attributes)
        if (key == name) return &value;
    return nullptr;
}

// The parser and its tokens end with this expression, so the caller's text is not needed once the
// Program is returned.
Program parseProgram(const std::string& text) { return Parser(tokenize(text)).program(); }

}  // namespace tovira::mil
