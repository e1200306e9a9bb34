/*
 * Turns template source into a flat token list in one pass from left to right. The main loop
 * alternates between the text before the next tag, which it trims and emits, and the tag itself,
 * which it either skips as a comment or cuts into names, literals and symbols up to the closing
 * delimiter. That delimiter leaves two flags behind that tell the next round how to trim the text
 * that follows, so the order of the rounds matters. The line counter moves along with the
 * position, over trimmed text too, so tokens and errors carry source lines.
 */
#include "llm/jinja_lexer.h"

#include <algorithm>
#include <cstdlib>

#include "base/text.h"
#include "llm/jinja_error.h"

namespace tovira {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Lexer {
public:
    explicit Lexer(std::string_view source) : source_(source) {}

    std::vector<JinjaToken> run() {
        while (position_ < source_.size()) {
            const std::size_t tag = nextTag(position_);
            std::string text(source_.substr(position_, tag - position_));
            const bool atTemplateStart = position_ == 0;
            const int textLine = line_;
            // Counted before any trimming, because line breaks that are dropped from the output
            // still belong to the source's line numbers.
            line_ += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
            if (trimNext_) {
                text.erase(0, std::find_if_not(text.begin(), text.end(), isSpace) - text.begin());
            } else if (trimNewline_) {
                if (text.starts_with("\r\n")) {
                    text.erase(0, 2);
                } else if (text.starts_with("\n")) {
                    text.erase(0, 1);
                }
            }
            trimNext_ = trimNewline_ = false;
            if (tag == source_.size()) {
                emitText(std::move(text), textLine);
                break;
            }
            const char kind = source_[tag + 1];
            const char modifier = tag + 2 < source_.size() ? source_[tag + 2] : '\0';
            if (modifier == '-') {
                while (!text.empty() && isSpace(text.back())) text.pop_back();
            } else if (kind != '{' && modifier != '+') {
                // Reached for block tags and comments without a modifier. An output tag keeps the
                // indentation before it, since that is part of the line it prints.
                stripBlockIndent(text, atTemplateStart);
            }
            emitText(std::move(text), textLine);
            position_ = tag + 2 + (modifier == '-' || modifier == '+' ? 1 : 0);
            if (kind == '#') {
                skipComment();
            } else {
                lexTag(kind == '{');
            }
        }
        // The parser relies on this last token: it marks the end, so looking at the current token
        // needs no bounds check.
        tokens_.push_back({JinjaToken::Kind::end, {}, 0, 0, line_});
        return std::move(tokens_);
    }

private:
    std::size_t nextTag(std::size_t from) const {
        // A brace that opens no tag is ordinary text: in "a { b {{ c }}" the search passes over
        // the first brace and returns 6.
        for (std::size_t at = source_.find('{', from); at != std::string_view::npos; at = source_.find('{', at + 1)) {
            if (at + 1 < source_.size() && (source_[at + 1] == '{' || source_[at + 1] == '%' || source_[at + 1] == '#')) {
                return at;
            }
        }
        return source_.size();
    }

    // lstrip_blocks: the spaces and tabs between a line's start and a block tag.
    static void stripBlockIndent(std::string& text, bool atTemplateStart) {
        const std::size_t newline = text.rfind('\n');
        const std::size_t start = newline == std::string::npos ? (atTemplateStart ? 0 : std::string::npos) : newline + 1;
        if (start == std::string::npos) return;
        // Any other character since the line's start leaves the text as it is: "a\n  " becomes
        // "a\n", while "a\n  b " stays.
        if (std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(),
                        [](char c) { return c == ' ' || c == '\t'; })) {
            text.erase(start);
        }
    }

    void emitText(std::string text, int line) {
        if (!text.empty()) tokens_.push_back({JinjaToken::Kind::text, std::move(text), 0, 0, line});
    }

    void skipComment() {
        const std::size_t end = source_.find("#}", position_);
        if (end == std::string_view::npos) fail("a comment is not closed");
        // Looks only past the opening delimiter, so the minus in "{#-#}" counts for the text
        // before the comment and not for the text after it.
        const char modifier = end > position_ ? source_[end - 1] : '\0';
        line_ += static_cast<int>(std::count(source_.begin() + static_cast<std::ptrdiff_t>(position_),
                                             source_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        position_ = end + 2;
        trimNext_ = modifier == '-';
        trimNewline_ = modifier != '-' && modifier != '+';
    }

    void lexTag(bool output) {
        const char close = output ? '}' : '%';
        tokens_.push_back({output ? JinjaToken::Kind::outputBegin : JinjaToken::Kind::blockBegin, {}, 0, 0, line_});
        int depth = 0;
        while (true) {
            while (position_ < source_.size() && isSpace(source_[position_])) {
                if (source_[position_] == '\n') ++line_;
                ++position_;
            }
            if (position_ >= source_.size()) fail(output ? "an output tag is not closed" : "a block tag is not closed");
            const std::string_view rest = source_.substr(position_);
            // Inside brackets a closing delimiter is not looked for. In "{{ {'a': {}} }}" the
            // first "}}" starts at depth 2 and closes two dictionaries; only the second, at depth
            // 0, ends the tag.
            if (depth == 0) {
                const bool trims = rest.size() >= 3 && (rest[0] == '-' || rest[0] == '+') && rest[1] == close && rest[2] == '}';
                if (trims || (rest.size() >= 2 && rest[0] == close && rest[1] == '}')) {
                    tokens_.push_back(
                        {output ? JinjaToken::Kind::outputEnd : JinjaToken::Kind::blockEnd, {}, 0, 0, line_});
                    position_ += trims ? 3 : 2;
                    trimNext_ = trims && rest[0] == '-';
                    // Only a plain "%}" drops the line break after it: "+%}" keeps it, "-%}"
                    // already takes all white space, and a plain "}}" leaves the text alone.
                    trimNewline_ = !output && !trims;
                    return;
                }
            }
            const char c = rest[0];
            if (isNameStart(c)) {
                std::size_t length = 1;
                while (length < rest.size() && (isNameStart(rest[length]) || isDigit(rest[length]))) ++length;
                tokens_.push_back({JinjaToken::Kind::name, std::string(rest.substr(0, length)), 0, 0, line_});
                position_ += length;
            } else if (isDigit(c)) {
                lexNumber(rest);
            } else if (c == '\'' || c == '"') {
                lexString(c);
            } else {
                static const char* const pairs[] = {"**", "//", "==", "!=", "<=", ">="};
                std::size_t length = 1;
                // Two-character operators win over their first character, so "<=" is one token and
                // not "<" followed by "=".
                for (const char* pair : pairs) {
                    if (rest.starts_with(pair)) length = 2;
                }
                if (length == 1 && std::string_view("+-*/%~<>=()[]{},.:|").find(c) == std::string_view::npos) {
                    fail(std::string("unexpected character '") + c + "'");
                }
                if (c == '(' || c == '[' || c == '{') ++depth;
                if (c == ')' || c == ']' || c == '}') --depth;
                tokens_.push_back({JinjaToken::Kind::symbol, std::string(rest.substr(0, length)), 0, 0, line_});
                position_ += length;
            }
        }
    }

    void lexNumber(std::string_view rest) {
        std::size_t length = 0;
        while (length < rest.size() && isDigit(rest[length])) ++length;
        bool real = false;
        // The point belongs to the number only with a digit behind it, so "1.5" is one real, while
        // "1.x" gives the integer 1 and leaves the point as a symbol.
        if (length + 1 < rest.size() && rest[length] == '.' && isDigit(rest[length + 1])) {
            real = true;
            ++length;
            while (length < rest.size() && isDigit(rest[length])) ++length;
        }
        if (length < rest.size() && (rest[length] == 'e' || rest[length] == 'E')) {
            // The exponent is taken only when digits follow: "2e5" is a real, but "2ex" gives the
            // integer 2 and then the name "ex".
            std::size_t exponent = length + 1;
            if (exponent < rest.size() && (rest[exponent] == '+' || rest[exponent] == '-')) ++exponent;
            if (exponent < rest.size() && isDigit(rest[exponent])) {
                real = true;
                length = exponent;
                while (length < rest.size() && isDigit(rest[length])) ++length;
            }
        }
        const std::string text(rest.substr(0, length));
        JinjaToken token{real ? JinjaToken::Kind::real : JinjaToken::Kind::integer, text, 0, 0, line_};
        if (real) {
            token.real = std::strtod(text.c_str(), nullptr);
        } else {
            token.integer = std::strtoll(text.c_str(), nullptr, 10);
        }
        tokens_.push_back(std::move(token));
        position_ += length;
    }

    void lexString(char quote) {
        const int line = line_;
        std::string value;
        ++position_;
        while (true) {
            if (position_ >= source_.size()) fail("a string is not closed");
            const char c = source_[position_++];
            if (c == quote) break;
            if (c == '\n') ++line_;
            // A backslash that is the source's last character has nothing to escape, so it is kept
            // as it is and the next round reports the unclosed string.
            if (c != '\\' || position_ >= source_.size()) {
                value += c;
                continue;
            }
            const char escaped = source_[position_++];
            switch (escaped) {
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case 'r': value += '\r'; break;
            case '\\': value += '\\'; break;
            case '\'': value += '\''; break;
            case '"': value += '"'; break;
            // A backslash before a line break joins the two lines: the break is counted but adds
            // nothing to the value.
            case '\n': ++line_; break;
            case 'x':
            case 'u': {
                const std::size_t digits = escaped == 'x' ? 2 : 4;
                const std::string hex(source_.substr(position_, digits));
                char* end = nullptr;
                const unsigned long code = std::strtoul(hex.c_str(), &end, 16);
                // Both checks are needed: the size catches a source that ends too early, the end
                // pointer a character that is not a hexadecimal digit, as in "\x4g".
                if (hex.size() != digits || end != hex.c_str() + digits) fail("a string has a malformed escape");
                value += Text::fromCodePoints(std::u32string(1, static_cast<char32_t>(code)));
                position_ += digits;
                break;
            }
            default:
                // An unknown escape keeps its backslash, as in Python: "\d" stays two characters.
                value += '\\';
                value += escaped;
            }
        }
        tokens_.push_back({JinjaToken::Kind::string, std::move(value), 0, 0, line});
    }

    [[noreturn]] void fail(const std::string& message) const {
        throw JinjaError("line " + std::to_string(line_) + ": " + message);
    }

    std::string_view source_;
    std::size_t position_ = 0;
    int line_ = 1;
    // What the last tag's closing delimiter asks of the text after it.
    bool trimNext_ = false;
    // Never set together with trimNext_; it takes at most one line break, "\n" or "\r\n".
    bool trimNewline_ = false;
    std::vector<JinjaToken> tokens_;
};

}  // namespace

std::vector<JinjaToken> lexJinja(std::string_view source) { return Lexer(source).run(); }

}  // namespace tovira
