// Reading a check's source text (as the preprocessor stringified it) back
// into its operands, and matching test filters.
#include "check_text.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace unit_runner::detail {
namespace {

enum class TokenKind { Identifier, Number, Literal, Punctuator };

// A half-open range [begin, end) of offsets into the tokenized text. The token holds no text
// itself, so textOf must be given the same view that tokenize read.
struct Token {
    TokenKind kind;
    std::size_t begin;
    std::size_t end;
};

// Bytes from 0x80 up count as letters, which keeps a UTF-8 name in one token. The cast matters
// where char is signed, as those bytes would be negative there.
bool isIdentifierStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 0x80;
}

bool isIdentifierChar(char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Past the closing quote of a quoted literal starting at `i`; the end of the
// text when it is not closed.
std::size_t skipQuoted(std::string_view s, std::size_t i) {
    const char quote = s[i];
    ++i;
    while (i < s.size()) {
        if (s[i] == '\\') {
            // A backslash takes the next character with it, so \" does not close the literal.
            // After a trailing backslash `i` may pass the end; the loop then stops and the size is
            // returned.
            i += 2;
        } else if (s[i] == quote) {
            return i + 1;
        } else {
            ++i;
        }
    }
    return s.size();
}

// Past a raw string literal whose opening quote is at `i`: R"delim( ... )delim".
std::size_t skipRaw(std::string_view s, std::size_t i) {
    const std::size_t open = s.find('(', i + 1);
    if (open == std::string_view::npos) {
        return s.size();
    }
    // Only the full closing sequence ends the literal, and backslashes mean nothing in it. In
    // R"x(a)b)x" the delimiter is x, so the search is for )x" and the parenthesis after a is
    // passed over.
    const std::string closing = ")" + std::string(s.substr(i + 1, open - i - 1)) + "\"";
    const std::size_t close = s.find(closing, open + 1);
    return close == std::string_view::npos ? s.size() : close + closing.size();
}

// A preprocessing number: digits, letters, '.', digit separators and signed
// exponents (1'000, 0x1Fu, 1.5e-3f, 10ms).
std::size_t skipNumber(std::string_view s, std::size_t i) {
    ++i;
    while (i < s.size()) {
        const char c = s[i];
        const bool signedExponent =
            (c == 'e' || c == 'E' || c == 'p' || c == 'P') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
        // Without this, the quote in 1'000 would end the number and open a character literal that
        // swallows the text after it.
        const bool digitSeparator = c == '\'' && i + 1 < s.size() && isIdentifierChar(s[i + 1]);
        if (signedExponent || digitSeparator) {
            i += 2;  // the sign, or the character after the separator, is part of the number
        } else if (isIdentifierChar(c) || c == '.') {
            ++i;
        } else {
            break;
        }
    }
    return i;
}

// Serves both for whole identifiers and for the suffix of a literal, as in "abc"s; returns `i`
// unchanged when no identifier character stands there.
std::size_t skipSuffix(std::string_view s, std::size_t i) {
    while (i < s.size() && isIdentifierChar(s[i])) {
        ++i;
    }
    return i;
}

constexpr std::array<std::string_view, 5> kThreeCharPunctuators = {"<=>", "<<=", ">>=", "->*", "..."};
constexpr std::array<std::string_view, 22> kTwoCharPunctuators = {
    "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "++", "--", "->",
    "::", ".*", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "##"};

// The longer table must be tried first, otherwise "<=>" would be read as "<=" and ">". Anything in
// neither table counts as one character, so tokenize moves forward on every input.
std::size_t punctuatorLength(std::string_view rest) {
    for (const std::string_view p : kThreeCharPunctuators) {
        if (rest.starts_with(p)) {
            return 3;
        }
    }
    for (const std::string_view p : kTwoCharPunctuators) {
        if (rest.starts_with(p)) {
            return 2;
        }
    }
    return 1;
}

bool isEncodingPrefix(std::string_view word) { return word == "L" || word == "u" || word == "U" || word == "u8"; }

bool isRawPrefix(std::string_view word) {
    return word == "R" || word == "LR" || word == "uR" || word == "UR" || word == "u8R";
}

// Splits source text into tokens, by the language's longest-match rule.
std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        const std::size_t begin = i;
        if (isSpace(c)) {
            ++i;
            continue;
        }
        if (isIdentifierStart(c)) {
            i = skipSuffix(s, i);
            const std::string_view word = s.substr(begin, i - begin);
            // The word is read whole before it is tested as a prefix, so a longer name that merely
            // ends in R does not start a raw string. Raw literals exist only with double quotes,
            // while the other prefixes also fit character literals such as L'a'.
            if (i < s.size() && s[i] == '"' && isRawPrefix(word)) {
                tokens.push_back({TokenKind::Literal, begin, skipSuffix(s, skipRaw(s, i))});
            } else if (i < s.size() && (s[i] == '"' || s[i] == '\'') && isEncodingPrefix(word)) {
                tokens.push_back({TokenKind::Literal, begin, skipSuffix(s, skipQuoted(s, i))});
            } else {
                tokens.push_back({TokenKind::Identifier, begin, i});
            }
        } else if (isDigit(c) || (c == '.' && i + 1 < s.size() && isDigit(s[i + 1]))) {
            i = skipNumber(s, i);
            tokens.push_back({TokenKind::Number, begin, i});
        } else if (c == '"' || c == '\'') {
            i = skipSuffix(s, skipQuoted(s, i));
            tokens.push_back({TokenKind::Literal, begin, i});
        } else {
            i += punctuatorLength(s.substr(i));
            tokens.push_back({TokenKind::Punctuator, begin, i});
        }
        // The prefixed literal branches leave `i` at the opening quote; this moves it past the
        // whole token.
        i = tokens.back().end;
    }
    return tokens;
}

std::string_view textOf(std::string_view s, const Token& token) {
    return s.substr(token.begin, token.end - token.begin);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Whether the bracket-depth-0 angle brackets of tokens[first, last) pair up
// as template argument lists do: never more closed than opened, all closed.
bool anglesBalanced(std::string_view s, const std::vector<Token>& tokens, std::size_t first, std::size_t last) {
    int depth = 0;
    int open = 0;
    for (std::size_t k = first; k < last; ++k) {
        if (tokens[k].kind != TokenKind::Punctuator) {
            continue;
        }
        const std::string_view t = textOf(s, tokens[k]);
        if (t == "(" || t == "[" || t == "{") {
            ++depth;
        } else if (t == ")" || t == "]" || t == "}") {
            // A stray closing bracket leaves the depth at 0 instead of making it negative, which
            // would hide the rest of the range from the angle count.
            depth = depth > 0 ? depth - 1 : 0;
        } else if (depth == 0) {
            if (t == "<") {
                ++open;
            } else if (t == ">" || t == ">>") {
                // Longest match makes the end of a<b<c>> a single ">>" token, which closes two
                // lists.
                open -= t == ">" ? 1 : 2;
                if (open < 0) {
                    return false;
                }
            }
        }
    }
    return open == 0;
}

}  // namespace

// Finds the operator in the check's source text and returns the trimmed text on either side.
// Operators inside brackets or literals are not candidates, nor is one at the very start or end,
// where an operand would be missing.
OperandTexts splitOperands(std::string_view expression, std::string_view op) {
    const std::vector<Token> tokens = tokenize(expression);
    std::vector<std::size_t> candidates;
    int depth = 0;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k].kind != TokenKind::Punctuator) {
            continue;
        }
        const std::string_view t = textOf(expression, tokens[k]);
        if (t == "(" || t == "[" || t == "{") {
            ++depth;
        } else if (t == ")" || t == "]" || t == "}") {
            depth = depth > 0 ? depth - 1 : 0;
        } else if (depth == 0 && t == op && k > 0 && k + 1 < tokens.size()) {
            candidates.push_back(k);
        }
    }
    // The operator may be spelled in another way than `op`: for "a not_eq b" with op "!=" no token
    // matches, so generic labels stand in for the operand texts.
    if (candidates.empty()) {
        return {"left operand", "right operand"};
    }
    // `<` and `>` may also close template argument lists; the comparison is
    // the one that leaves both sides' angle brackets paired.
    std::size_t chosen = candidates.front();
    // For "size<int>() < n" the first "<" leaves an unpaired ">" on its right and is refused; the
    // second leaves both sides paired and is chosen. When no candidate does, the first one stays.
    for (const std::size_t k : candidates) {
        if (anglesBalanced(expression, tokens, 0, k) && anglesBalanced(expression, tokens, k + 1, tokens.size())) {
            chosen = k;
            break;
        }
    }
    return {std::string(trim(expression.substr(0, tokens[chosen].begin))),
            std::string(trim(expression.substr(tokens[chosen].end)))};
}

// True for a single number, a number with one sign, or a run of string and character literals, so
// 10ms, -1 and "a" "b" qualify. Names do not, and that includes true and nullptr, which are
// identifiers to the tokenizer; "x + 1" fails on its token count.
bool isLiteralOperand(std::string_view sourceText) {
    const std::string_view text = trim(sourceText);
    const std::vector<Token> tokens = tokenize(text);
    if (tokens.empty()) {
        return false;
    }
    if (tokens.back().kind == TokenKind::Number) {
        if (tokens.size() == 1) {
            return true;
        }
        const std::string_view sign = textOf(text, tokens.front());
        return tokens.size() == 2 && (sign == "-" || sign == "+");
    }
    // Adjacent string literals form one string in the language, so several literal tokens still
    // make one literal operand.
    for (const Token& token : tokens) {
        if (token.kind != TokenKind::Literal) {
            return false;
        }
    }
    return true;
}

bool patternMatches(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) {
        return true;
    }
    const std::size_t star = pattern.find('*');
    if (star == std::string_view::npos) {
        return pattern == text;
    }
    const std::string_view head = pattern.substr(0, star);
    const std::string_view tail = pattern.substr(star + 1);
    // The size test, with one taken off for the star, keeps head and tail from sharing characters:
    // "ab*bc" needs four, so it does not match "abc" although both ends fit.
    return text.size() >= pattern.size() - 1 && text.starts_with(head) && text.ends_with(tail);
}

bool filterMatches(std::string_view filter, std::string_view suiteName, std::string_view testName) {
    // The comparison with the full name comes before any splitting, so a test whose own name
    // contains "::" or "*" can still be selected by that name.
    if (filter.empty() || filter == testName) {
        return true;
    }
    const std::size_t separator = filter.find("::");
    if (separator == std::string_view::npos) {
        return patternMatches(filter, testName);
    }
    // Only the first "::" separates: "a::b::c" asks for suite "a" and test "b::c". The offset of 2
    // skips the separator, and an empty part on either side matches every name.
    return patternMatches(filter.substr(0, separator), suiteName) &&
           patternMatches(filter.substr(separator + 2), testName);
}

}  // namespace unit_runner::detail
