/*
 * A recursive-descent parser over the Lexer. Run calls TopLevel until the input ends; TopLevel
 * reads the attributes and the keyword and passes them to the method for that kind of declaration,
 * which appends its result to file_. A library block calls TopLevel again for its contents, so
 * declarations inside and outside the library land in the same lists. One token of lookahead
 * decides which way to go, and the first fault throws through Fail, so no partly filled File is
 * returned.
 */
#include "tools/idlc/idl_parser.h"

#include <cerrno>
#include <cstdlib>

#include "tools/idlc/idl_error.h"
#include "tools/idlc/idl_lexer.h"

namespace kp::idlc {
namespace {

// Good for one Run: the lexer cannot go back, and the File is moved out at the end.
class Parser {
public:
    Parser(const std::string& text, const std::string& file) : lex_(text, file) { file_.path = file; }

    File Run()
    {
        while (lex_.Peek().kind != Token::End) TopLevel(false);
        return std::move(file_);
    }

private:
    [[noreturn]] void Fail(int line, const std::string& message) { throw IdlError(lex_.File(), line, message); }

    static std::string Describe(const Token& t)
    {
        if (t.kind == Token::End) return "end of file";
        if (t.kind == Token::String) return "\"" + t.text + "\"";
        return "'" + t.text + "'";
    }

    // The kind is tested along with the text, because a string token ";" carries the same text as
    // the punctuation.
    bool IsPunct(const char* p) { return lex_.Peek().kind == Token::Punct && lex_.Peek().text == p; }
    bool IsWord(const char* w) { return lex_.Peek().kind == Token::Identifier && lex_.Peek().text == w; }

    // Takes the token before testing it. A mismatch ends the parse, so nothing has to be put back.
    void Expect(const char* p)
    {
        Token t = lex_.Next();
        if (t.kind != Token::Punct || t.text != p) Fail(t.line, std::string("expected '") + p + "' but found " + Describe(t));
    }

    Token ExpectIdentifier(const char* what)
    {
        Token t = lex_.Next();
        if (t.kind != Token::Identifier) Fail(t.line, std::string("expected ") + what + " but found " + Describe(t));
        return t;
    }

    Token ExpectString()
    {
        Token t = lex_.Next();
        if (t.kind != Token::String) Fail(t.line, "expected a string but found " + Describe(t));
        return t;
    }

    // Lets a library, interface or coclass end in either `}` or `};`.
    void OptionalSemicolon()
    {
        if (IsPunct(";")) lex_.Next();
    }

    // The limit applies before the sign, so results run from -4294967295 to 4294967295; the
    // resolver narrows the range for enumerators. Base 0 reads 0x1F as 31 and 010 as 8.
    int64_t SignedNumber()
    {
        bool negative = false;
        if (IsPunct("-")) {
            lex_.Next();
            negative = true;
        }
        Token t = lex_.Next();
        if (t.kind != Token::Number) Fail(t.line, "expected a number but found " + Describe(t));
        errno = 0;
        char* end = nullptr;
        auto v = std::strtoull(t.text.c_str(), &end, 0);
        // The end test catches what the lexer lets into a number token: 1.5 stops at '.', 12ab at
        // 'a'.
        if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) Fail(t.line, "bad number '" + t.text + "'");
        return negative ? -int64_t(v) : int64_t(v);
    }

    // Without a '[' the result is empty and nothing is consumed. Once opened, the list needs at
    // least one attribute, and a comma must be followed by another.
    Attributes AttributeList()
    {
        Attributes attrs;
        if (!IsPunct("[")) return attrs;
        lex_.Next();
        for (;;) {
            Token name = ExpectIdentifier("an attribute");
            Attribute a{name.text, "", name.line};
            if (IsPunct("(")) {
                lex_.Next();
                if (a.name == "uuid" || a.name == "version") {
                    // The '(' has just been taken and nothing peeked since, as RawUntil requires.
                    // That is why the name is tested before the branch that peeks.
                    a.value = lex_.RawUntil(')');
                } else if (lex_.Peek().kind == Token::String || lex_.Peek().kind == Token::Identifier) {
                    a.value = lex_.Next().text;
                } else {
                    // Stored as decimal text however it was spelled, so id(0x10) becomes "16" and
                    // the resolver can read it in base 10.
                    a.value = std::to_string(SignedNumber());
                }
                Expect(")");
            }
            attrs.items.push_back(std::move(a));
            if (IsPunct("]")) break;
            Expect(",");
        }
        lex_.Next();
        return attrs;
    }

    TypeRef Type()
    {
        TypeRef t;
        Token first = ExpectIdentifier("a type");
        t.line = first.line;
        t.name = first.text;
        // The two words become one name, so `unsigned long*` gives "unsigned long" with one
        // pointer. A lone `unsigned` followed by punctuation fails.
        if (first.text == "unsigned") t.name += " " + ExpectIdentifier("a type").text;
        while (IsPunct("*")) {
            lex_.Next();
            ++t.pointers;
        }
        return t;
    }

    // Reads one declaration. `import` is accepted only outside the library and `importlib` only
    // inside it, both without attributes; in other places they fall through to the last branch and
    // fail.
    void TopLevel(bool inLibrary)
    {
        Attributes attrs = AttributeList();
        Token kw = ExpectIdentifier(inLibrary ? "a declaration or '}'" : "a declaration");
        if (kw.text == "import" && attrs.items.empty() && !inLibrary) {
            // The loop condition also takes the comma, so another string must follow it. The names
            // are checked against the known ones, and no file is opened.
            do {
                Token f = ExpectString();
                if (f.text != "oaidl.idl" && f.text != "ocidl.idl" && f.text != "unknwn.idl")
                    Fail(f.line, "cannot import \"" + f.text + "\" (only the standard interfaces are known)");
            } while (IsPunct(",") && (lex_.Next(), true));
            Expect(";");
        } else if (kw.text == "importlib" && attrs.items.empty() && inLibrary) {
            Expect("(");
            ExpectString();
            Expect(")");
            Expect(";");
        } else if (kw.text == "interface") {
            InterfaceBody(std::move(attrs), kw.line, false);
        } else if (kw.text == "dispinterface") {
            InterfaceBody(std::move(attrs), kw.line, true);
        } else if (kw.text == "typedef") {
            Typedef(std::move(attrs), kw.line);
        } else if (kw.text == "coclass") {
            CoclassBody(std::move(attrs), kw.line);
        } else if (kw.text == "library" && !inLibrary) {
            LibraryBody(std::move(attrs), kw.line);
        } else {
            Fail(kw.line, "unexpected '" + kw.text + "'");
        }
    }

    void LibraryBody(Attributes attrs, int line)
    {
        // This catches two libraries side by side; one nested in another already fails in
        // TopLevel.
        if (file_.library) Fail(line, "a second library");
        Token name = ExpectIdentifier("the library name");
        file_.library = Library{std::move(attrs), name.text, line};
        Expect("{");
        while (!IsPunct("}")) {
            // Tested first so that the message names the open library instead of a missing
            // declaration.
            if (lex_.Peek().kind == Token::End) Fail(lex_.Peek().line, "library '" + name.text + "' is not closed");
            TopLevel(true);
        }
        lex_.Next();
        OptionalSemicolon();
    }

    void InterfaceBody(Attributes attrs, int line, bool dispinterface)
    {
        Token name = ExpectIdentifier("the interface name");
        // Just the name is kept, and the resolver later demands a definition for it. With
        // attributes the declaration needs a body.
        if (IsPunct(";") && attrs.items.empty()) {  // forward declaration
            lex_.Next();
            file_.forwardDeclared.push_back(name.text);
            return;
        }
        Interface itf;
        itf.attrs = std::move(attrs);
        itf.name = name.text;
        itf.dispinterface = dispinterface;
        itf.line = line;
        if (!dispinterface) {
            Expect(":");
            itf.base = ExpectIdentifier("the base interface").text;
        }
        Expect("{");
        // Both sections are required, `properties:` before `methods:`, but each may be empty.
        if (dispinterface) {
            Token p = ExpectIdentifier("'properties:'");
            if (p.text != "properties") Fail(p.line, "expected 'properties:' but found " + Describe(p));
            Expect(":");
            // At the end of the file Type fails on the End token, so this loop cannot run on.
            while (!IsWord("methods")) {
                DispProperty prop;
                prop.attrs = AttributeList();
                prop.type = Type();
                Token n = ExpectIdentifier("the property name");
                prop.name = n.text;
                prop.line = n.line;
                Expect(";");
                itf.properties.push_back(std::move(prop));
            }
            lex_.Next();
            Expect(":");
        }
        while (!IsPunct("}")) {
            if (lex_.Peek().kind == Token::End) Fail(lex_.Peek().line, "interface '" + itf.name + "' is not closed");
            itf.methods.push_back(MethodDecl());
        }
        lex_.Next();
        OptionalSemicolon();
        // Appended once complete, which keeps declaration order; the resolver needs it to find a
        // base before the interfaces derived from it.
        file_.interfaces.push_back(std::move(itf));
    }

    Method MethodDecl()
    {
        Method m;
        m.attrs = AttributeList();
        m.result = Type();
        Token n = ExpectIdentifier("the method name");
        m.name = n.text;
        m.line = n.line;
        Expect("(");
        // A leading `void` means an empty list, so `void* p` fails at the ')' below.
        if (IsWord("void")) {
            lex_.Next();
        } else {
            while (!IsPunct(")")) {
                Param p;
                p.attrs = AttributeList();
                p.type = Type();
                Token pn = ExpectIdentifier("the parameter name");
                p.name = pn.text;
                p.line = pn.line;
                m.params.push_back(std::move(p));
                // The loop test comes after the comma, so a comma just before ')' is accepted.
                if (!IsPunct(")")) Expect(",");
            }
        }
        Expect(")");
        Expect(";");
        return m;
    }

    void Typedef(Attributes attrs, int line)
    {
        // Attributes may stand before `typedef`, after it, or both. They are merged into one list,
        // so a name given in both places counts as given twice in the resolver.
        for (Attribute& a : AttributeList().items) attrs.items.push_back(std::move(a));  // typedef [uuid(...)] enum
        Token e = ExpectIdentifier("'enum' or 'struct'");
        if (e.text == "struct") return StructBody(std::move(attrs), line);
        if (e.text != "enum") Fail(e.line, "only enumerations and records can be declared with typedef");
        // The tag is optional and dropped; the enumeration goes by the name after the '}'.
        if (lex_.Peek().kind == Token::Identifier) lex_.Next();  // tag name
        Expect("{");
        Enum en;
        en.attrs = std::move(attrs);
        en.line = line;
        int64_t next = 0;
        while (!IsPunct("}")) {
            Token n = ExpectIdentifier("an enumerator");
            EnumValue v{n.text, next, n.line};
            if (IsPunct("=")) {
                lex_.Next();
                v.value = SignedNumber();
            }
            // A value without '=' continues from the one before it: {A = 5, B, C = 1, D} gives 5,
            // 6, 1, 2.
            next = v.value + 1;
            en.values.push_back(std::move(v));
            if (!IsPunct("}")) Expect(",");
        }
        lex_.Next();
        en.name = ExpectIdentifier("the enumeration name").text;
        Expect(";");
        file_.enums.push_back(std::move(en));
    }

    // Typedef has already taken the word `struct`. Each field is one type and one name, so `long
    // a, b;` and attributes on a field fail.
    void StructBody(Attributes attrs, int line)
    {
        if (lex_.Peek().kind == Token::Identifier) lex_.Next();  // tag name
        Expect("{");
        Struct st;
        st.attrs = std::move(attrs);
        st.line = line;
        while (!IsPunct("}")) {
            if (lex_.Peek().kind == Token::End) Fail(lex_.Peek().line, "record is not closed");
            StructField f;
            f.type = Type();
            Token n = ExpectIdentifier("the field name");
            f.name = n.text;
            f.line = n.line;
            Expect(";");
            st.fields.push_back(std::move(f));
        }
        lex_.Next();
        st.name = ExpectIdentifier("the record name").text;
        Expect(";");
        file_.structs.push_back(std::move(st));
    }

    void CoclassBody(Attributes attrs, int line)
    {
        Coclass c;
        c.attrs = std::move(attrs);
        c.name = ExpectIdentifier("the coclass name").text;
        c.line = line;
        Expect("{");
        while (!IsPunct("}")) {
            CoclassItem item;
            item.attrs = AttributeList();
            Token kw = ExpectIdentifier("'interface' or 'dispinterface'");
            if (kw.text != "interface" && kw.text != "dispinterface")
                Fail(kw.line, "expected 'interface' or 'dispinterface' but found " + Describe(kw));
            // Keeps the keyword as written; the resolver compares it with how the interface was
            // declared.
            item.dispinterface = kw.text == "dispinterface";
            Token n = ExpectIdentifier("the interface name");
            item.name = n.text;
            item.line = n.line;
            Expect(";");
            c.items.push_back(std::move(item));
        }
        lex_.Next();
        OptionalSemicolon();
        file_.coclasses.push_back(std::move(c));
    }

    Lexer lex_;
    File file_;
};

}  // namespace

File Parse(const std::string& text, const std::string& file) { return Parser(text, file).Run(); }

}  // namespace kp::idlc
