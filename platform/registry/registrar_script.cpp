/*
 * Parses a registry script into roots with nested keys and values, without touching the registry.
 * Next cuts the text into tokens and substitutes the replacements; Run, KeyList, Key and Value
 * consume the tokens by recursive descent with tok_ as the one token of lookahead. Each of these
 * relies on the others leaving tok_ at an agreed place, so an extra or missing Next shifts
 * everything after it. A fault sets error_ and returns false up the call chain to Run, where Fail
 * turns it into the result.
 */
#include "platform/registry/registrar_script.h"

#include <cerrno>
#include <cstdlib>

#include "platform/base/text.h"

namespace kp::registry {

namespace {

struct Token {
    enum Kind { End, Word, Quoted, Open, Close, Equals } kind = End;
    std::string text;
    int line = 1;
};

// Made for a single Run. It holds a view of the script and a reference to the replacements, so
// both must outlive it; ParseScript uses a temporary within one expression.
class Parser {
public:
    Parser(std::string_view s, const Replacements& r, bool keepUnknown) : s_(s), repl_(r), keepUnknown_(keepUnknown) {}

    ParseResult Run()
    {
        ParseResult result;
        if (!Next()) return Fail(result);
        while (tok_.kind != Token::End) {
            ScriptRoot root{};
            if (tok_.kind != Token::Word || !RootHive(tok_.text, root.hive)) {
                error_ = "expected HKCR, HKCU or HKLM, found '" + tok_.text + "'";
                return Fail(result);
            }
            // KeyList expects the first token after '{' to be current, hence the second Next.
            if (!Next() || !Expect(Token::Open, "'{' after the root key") || !Next()) return Fail(result);
            if (!KeyList(root.keys)) return Fail(result);
            if (!Next()) return Fail(result);  // past '}'
            result.roots.push_back(std::move(root));
        }
        result.ok = true;
        return result;
    }

private:
    static bool RootHive(const std::string& w, HKEY& hive)
    {
        if (text::EqualNoCase(w, "HKCR") || text::EqualNoCase(w, "HKEY_CLASSES_ROOT")) return hive = HKEY_CLASSES_ROOT, true;
        if (text::EqualNoCase(w, "HKCU") || text::EqualNoCase(w, "HKEY_CURRENT_USER")) return hive = HKEY_CURRENT_USER, true;
        if (text::EqualNoCase(w, "HKLM") || text::EqualNoCase(w, "HKEY_LOCAL_MACHINE")) return hive = HKEY_LOCAL_MACHINE, true;
        return false;
    }

    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // Quoted tokens do not count, so 'val' or 'Delete' in quotes can still name a key.
    bool IsKeyword(const char* k) const { return tok_.kind == Token::Word && text::EqualNoCase(tok_.text, k); }

    // Entries up to the closing '}', which stays the current token.
    bool KeyList(std::vector<ScriptKey>& keys)
    {
        for (;;) {
            if (tok_.kind == Token::Close) return true;
            // The comma operator stores the message and yields false in one statement, a form used
            // for faults throughout the parser.
            if (tok_.kind == Token::End) return error_ = "missing '}'", false;
            if (IsKeyword("val")) return error_ = "'val' outside a key", false;
            ScriptKey key;
            if (!Key(key)) return false;
            keys.push_back(std::move(key));
        }
    }

    // One key; leaves the token after it current.
    bool Key(ScriptKey& key)
    {
        if (IsKeyword("ForceRemove")) key.mode = KeyMode::ForceRemove;
        else if (IsKeyword("NoRemove")) key.mode = KeyMode::NoRemove;
        else if (IsKeyword("Delete")) key.mode = KeyMode::Delete;
        if (key.mode != KeyMode::Normal && !Next()) return false;
        if (tok_.kind != Token::Word && tok_.kind != Token::Quoted) return error_ = "expected a key name, found '" + tok_.text + "'", false;
        key.name = tok_.text;
        if (key.name.empty() || key.name.find('\\') != std::string::npos)
            return error_ = "key name '" + key.name + "' is empty or holds a backslash", false;
        // The store refuses control characters in key names; refusing them here keeps the
        // registration whole instead of stopping half done.
        for (unsigned char c : key.name)
            if (c < 0x20 || c == 0x7F) return error_ = "key name '" + key.name + "' holds a control character", false;
        if (!Next()) return false;
        if (tok_.kind == Token::Equals) {
            if (!Next() || !Value(key.defaultValue)) return false;
            key.hasDefault = true;
        }
        // Without a block the current token already belongs to whatever follows this key.
        if (tok_.kind != Token::Open) return true;
        if (!Next()) return false;
        for (;;) {
            // Steps past this key's own '}'. Left current, it would close the parent's block as
            // well.
            if (tok_.kind == Token::Close) return Next();
            if (tok_.kind == Token::End) return error_ = "missing '}' of key '" + key.name + "'", false;
            if (IsKeyword("val")) {
                ScriptValue v;
                if (!Next()) return false;
                if (tok_.kind != Token::Word && tok_.kind != Token::Quoted) return error_ = "expected a value name", false;
                v.name = tok_.text;
                if (!Next() || !Expect(Token::Equals, "'=' after the value name") || !Next() || !Value(v)) return false;
                key.values.push_back(std::move(v));
                continue;
            }
            ScriptKey child;
            if (!Key(child)) return false;
            key.children.push_back(std::move(child));
        }
    }

    // "s 'text'" or "d number"; leaves the token after it current.
    bool Value(ScriptValue& v)
    {
        if (IsKeyword("s")) v.type = REG_SZ;
        else if (IsKeyword("d")) v.type = REG_DWORD;
        else return error_ = "expected the value type s or d, found '" + tok_.text + "'", false;
        if (!Next()) return false;
        if (tok_.kind != Token::Word && tok_.kind != Token::Quoted) return error_ = "expected a value", false;
        if (v.type == REG_SZ) {
            v.text = tok_.text;
        } else {
            const std::string& t = tok_.text;
            char* end = nullptr;
            // Plain numbers are read in base 10, so 010 is 10 and not octal 8. 0x1F skips its
            // prefix and gives 31. A bare 0x is too short for that: it reads as 0 with an x left
            // over and is refused.
            bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
            errno = 0;
            uint64_t n = std::strtoull(t.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
            // strtoull accepts a sign and would wrap -1 to a huge number, so a leading sign is
            // refused explicitly. 4294967296 is one past the 32-bit limit and is refused too.
            if (t.empty() || t[0] == '-' || t[0] == '+' || *end != '\0' || errno != 0 || n > 0xFFFFFFFFull)
                return error_ = "'" + t + "' is not a 32-bit number", false;
            v.number = DWORD(n);
        }
        return Next();
    }

    bool Expect(Token::Kind kind, const char* what)
    {
        if (tok_.kind == kind) return true;
        error_ = std::string("expected ") + what + ", found '" + tok_.text + "'";
        return false;
    }

    // Reads the next token into tok_; false (with error_) on a lexical fault.
    bool Next()
    {
        while (pos_ < s_.size() && IsBlank(s_[pos_])) {
            if (s_[pos_] == '\n') ++line_;
            ++pos_;
        }
        // A fresh token has the kind End, so returning true at the end of the text reports the end
        // and not a fault.
        tok_ = Token{};
        tok_.line = line_;
        if (pos_ >= s_.size()) return true;
        char c = s_[pos_];
        // A brace stands alone; one followed by text starts a name such as {GUID}.
        bool alone = pos_ + 1 >= s_.size() || IsBlank(s_[pos_ + 1]) || s_[pos_ + 1] == '{' || s_[pos_ + 1] == '}';
        // In "{ x" the brace is a token, while in "{0001}" it begins a word that runs through the
        // closing brace. "Name{" is one word as well, so an opening brace after an unquoted name
        // needs a blank before it.
        if (c == '=' || ((c == '{' || c == '}') && alone)) {
            tok_.kind = c == '{' ? Token::Open : c == '}' ? Token::Close : Token::Equals;
            tok_.text = std::string(1, c);
            ++pos_;
            return true;
        }
        std::string raw;
        if (c == '\'') {
            tok_.kind = Token::Quoted;
            ++pos_;
            for (;;) {
                if (pos_ >= s_.size()) return error_ = "unterminated quoted text", false;
                if (s_[pos_] == '\'') {
                    if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {  // '' is a quote
                        raw += '\'';
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                if (s_[pos_] == '\n') ++line_;
                raw += s_[pos_++];
            }
        } else {
            tok_.kind = Token::Word;
            // Takes at least one character, since c is not a blank, '=' or a quote at this point,
            // so the scan moves on.
            while (pos_ < s_.size()) {
                char d = s_[pos_];
                if (IsBlank(d) || d == '=' || d == '\'') break;
                raw += d;
                ++pos_;
            }
        }
        // Substitution comes after the cut into tokens, so a replacement that holds blanks, braces
        // or quotes stays inside its token. A path with spaces works even in an unquoted word.
        return Replace(raw, tok_.text);
    }

    bool Replace(const std::string& raw, std::string& out)
    {
        out.clear();
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '%') {
                out += raw[i];
                continue;
            }
            size_t end = raw.find('%', i + 1);
            if (end == std::string::npos) return error_ = "unmatched '%' in '" + raw + "'", false;
            std::string_view name(raw.data() + i + 1, end - i - 1);
            if (name.empty()) {
                // A doubled percent sign stands for one: 100%% gives 100%.
                out += '%';
            } else {
                const std::string* item = nullptr;
                // There is no break on a match, so the last entry of that name wins.
                for (const auto& [k, v] : repl_)
                    if (text::EqualNoCase(k, name)) item = &v;
                // The inserted text is not scanned again, so percent signs inside a replacement
                // stay as they are.
                if (item) out += *item;
                else if (keepUnknown_) out.append(raw, i, end - i + 1);
                else return error_ = "no replacement for %" + std::string(name) + "%", false;
            }
            i = end;
        }
        return true;
    }

    ParseResult& Fail(ParseResult& r)
    {
        r.ok = false;
        // Drops the roots parsed so far, so a caller cannot apply half a script. The line reported
        // is where the scanner stands, which for a missing '}' is the end of the text.
        r.roots.clear();
        r.error = "line " + std::to_string(line_) + ": " + (error_.empty() ? "syntax error" : error_);
        return r;
    }

    std::string_view s_;
    const Replacements& repl_;
    bool keepUnknown_;
    size_t pos_ = 0;
    int line_ = 1;
    Token tok_;
    std::string error_;
};

}  // namespace

ParseResult ParseScript(std::string_view script, const Replacements& replacements, bool keepUnknown)
{
    return Parser(script, replacements, keepUnknown).Run();
}

}  // namespace kp::registry
