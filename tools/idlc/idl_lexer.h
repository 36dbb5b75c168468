// Splits .idl text into tokens, on demand, keeping line numbers for error messages.
#pragma once

#include <string>

namespace kp::idlc {

struct Token {
    enum Kind { End, Identifier, Number, String, Punct } kind = End;
    std::string text;  // strings without quotes, escapes resolved
    int line = 0;
};

class Lexer {
public:
    Lexer(std::string text, std::string file);

    const Token& Peek();
    Token Next();
    // The raw text up to (not including) `close`, trimmed; for uuid(...) and version(...),
    // whose contents are not tokens. Only valid with no token peeked.
    std::string RawUntil(char close);
    const std::string& File() const { return file_; }
    int Line() const { return line_; }

private:
    Token Scan();
    void SkipSpaceAndComments();

    std::string text_;
    std::string file_;
    size_t pos_ = 0;
    int line_ = 1;
    bool peeked_ = false;
    Token peek_;
};

}  // namespace kp::idlc
