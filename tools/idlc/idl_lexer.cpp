/*
 * Turns .idl text into tokens one at a time, moving a single position forward and counting lines
 * on the way. Peek scans one token ahead and holds it, and Next hands out the held token before
 * scanning again. RawUntil reads from the same position, so it must not be called while a token is
 * held: the position would already be past that token.
 */
#include "tools/idlc/idl_lexer.h"

#include <cctype>

#include "tools/idlc/idl_error.h"

namespace kp::idlc {

Lexer::Lexer(std::string text, std::string file) : text_(std::move(text)), file_(std::move(file)) {}

const Token& Lexer::Peek()
{
    if (!peeked_) {
        peek_ = Scan();
        peeked_ = true;
    }
    return peek_;
}

Token Lexer::Next()
{
    if (peeked_) {
        peeked_ = false;
        return peek_;
    }
    return Scan();
}

void Lexer::SkipSpaceAndComments()
{
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c == '\n') {
            ++line_;
            ++pos_;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++pos_;
        } else if (text_.compare(pos_, 2, "//") == 0) {
            while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        } else if (text_.compare(pos_, 2, "/*") == 0) {
            // Kept so that the error names the line where the comment opens.
            int startLine = line_;
            size_t end = text_.find("*/", pos_ + 2);
            if (end == std::string::npos) throw IdlError(file_, startLine, "comment is not closed");
            for (size_t i = pos_; i < end; ++i)
                if (text_[i] == '\n') ++line_;
            pos_ = end + 2;
        } else {
            break;
        }
    }
}

Token Lexer::Scan()
{
    SkipSpaceAndComments();
    Token t;
    t.line = line_;
    // At the end of the text the token keeps its default kind, End, however often one is asked
    // for.
    if (pos_ >= text_.size()) return t;
    char c = text_[pos_];
    auto isIdent = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        t.kind = Token::Identifier;
        while (pos_ < text_.size() && isIdent(text_[pos_])) t.text += text_[pos_++];
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
        // Letters, '_' and '.' are taken too, so 0x1F and 12ab are one token each; the parser's
        // SignedNumber rejects the second.
        t.kind = Token::Number;
        while (pos_ < text_.size() && (isIdent(text_[pos_]) || text_[pos_] == '.')) t.text += text_[pos_++];
    } else if (c == '"') {
        t.kind = Token::String;
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size() || text_[pos_] == '\n') throw IdlError(file_, t.line, "string is not closed");
            char ch = text_[pos_++];
            if (ch == '"') break;
            if (ch == '\\' && pos_ < text_.size()) {
                char e = text_[pos_++];
                // Apart from n and t, an escaped character stands for itself, so \" does not end
                // the string.
                ch = e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
            t.text += ch;
        }
    } else if (std::string_view("[](){};,*=-:").find(c) != std::string_view::npos) {
        t.kind = Token::Punct;
        t.text = std::string(1, c);
        ++pos_;
    } else {
        throw IdlError(file_, line_, std::string("unexpected character '") + c + "'");
    }
    return t;
}

std::string Lexer::RawUntil(char close)
{
    size_t end = text_.find(close, pos_);
    size_t newline = text_.find('\n', pos_);
    if (end == std::string::npos || (newline != std::string::npos && newline < end))
        throw IdlError(file_, line_, std::string("missing '") + close + "'");
    std::string raw = text_.substr(pos_, end - pos_);
    // Stops on `close` itself, which the caller still reads as a token.
    pos_ = end;
    size_t b = raw.find_first_not_of(" \t\r");
    size_t e = raw.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : raw.substr(b, e - b + 1);
}

}  // namespace kp::idlc
