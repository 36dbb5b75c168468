// Flags constructs whose meaning differs between the platforms the system came from and
// Linux: `long` (64-bit here), `wchar_t` (32-bit here), wide literals and wcs* functions,
// rand() (RAND_MAX differs) and printf forms that assume a 32-bit long or wide %S/%ls.
//
// usage: portability_lint ROOT DIR...   (exit 1 when anything is flagged)

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Rule {
    std::regex pattern;
    const char* what;
    bool inStrings;  // true: look inside string literals too (format texts)
};

const std::vector<Rule>& Rules()
{
    // Built on the first call and reused, as compiling a regex is slow. `\blong\b` also hits `long
    // long`, but not `long_name`, because an underscore counts as a word character. `%08lx` is hit
    // and `%lld` is not: the conversion letter must directly follow a single l.
    static const std::vector<Rule> rules = {
        {std::regex(R"(\blong\b)"), "'long' is 64-bit here: use LONG/int32_t or int64_t", false},
        {std::regex(R"(\bwchar_t\b)"), "'wchar_t' is 32-bit here: use char16_t (WCHAR)", false},
        {std::regex(R"(\bstd::wstring\b)"), "std::wstring: use std::u16string", false},
        {std::regex(R"((^|[^A-Za-z0-9_])L["'])"), "wide literal: use u\"\" (char16_t)", false},
        {std::regex(R"(\bwcs[a-z]*\s*\()"), "wcs* function: use the char16_t toolkit", false},
        {std::regex(R"(\brand\s*\()"), "rand(): RAND_MAX differs, use kp::Rand15()", false},
        {std::regex(R"(%[-+ #0-9.*]*l[duxXi])"), "%ld/%lu: long is 64-bit here, use %d/%u or PRId64", true},
        {std::regex(R"(%[-+ #0-9.*]*(ls|S)\b)"), "%ls/%S: wide string format", true},
        {std::regex(R"(%[-+ #0-9.*]*I64)"), "%I64: use PRId64/PRIu64", true},
    };
    return rules;
}

// Blanks comments (keeping state across lines) and, in a second copy, string literals.
struct Stripper {
    bool inBlockComment = false;
    std::string rawDelimiter;  // set while inside a raw string literal spanning lines

    // Both outputs keep the line's length, with spaces for what is removed, so the text on either
    // side does not run together. Lines must come in file order, because the two members carry
    // over from one to the next.
    void Strip(const std::string& line, std::string& code, std::string& codeAndStrings)
    {
        code.assign(line.size(), ' ');
        codeAndStrings.assign(line.size(), ' ');
        // Local on purpose: an ordinary literal is taken to end with its line, unlike a block
        // comment or a raw string.
        char quote = 0;
        size_t start = 0;
        if (!rawDelimiter.empty()) {
            // Still inside a raw string from an earlier line: its text goes to the string copy
            // only, and scanning resumes after the delimiter.
            size_t close = line.find(rawDelimiter);
            size_t end = close == std::string::npos ? line.size() : close + rawDelimiter.size();
            for (size_t k = 0; k < end; ++k) codeAndStrings[k] = line[k];
            if (close == std::string::npos) return;
            rawDelimiter.clear();
            start = end;
        }
        for (size_t i = start; i < line.size(); ++i) {
            char c = line[i];
            if (inBlockComment) {
                if (c == '*' && i + 1 < line.size() && line[i + 1] == '/') {
                    inBlockComment = false;
                    // Steps over the slash, so that it cannot begin another comment.
                    ++i;
                }
                continue;
            }
            if (quote) {
                codeAndStrings[i] = c;
                // The escaped character is copied and skipped, so `\"` does not close the literal.
                if (c == '\\' && i + 1 < line.size()) {
                    codeAndStrings[i + 1] = line[i + 1];
                    ++i;
                } else if (c == quote) {
                    quote = 0;
                    code[i] = c;
                }
                continue;
            }
            if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
            if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
                inBlockComment = true;
                ++i;
                continue;
            }
            // A raw string literal: skip it whole when it closes on this line.
            if (c == 'R' && i + 1 < line.size() && line[i + 1] == '"') {
                size_t open = line.find('(', i + 2);
                if (open != std::string::npos) {
                    // `R"x(abc)x"` gives the delimiter `)x"`, and quotes or backslashes before it
                    // have no meaning.
                    std::string delim = ")" + line.substr(i + 2, open - i - 2) + "\"";
                    size_t close = line.find(delim, open);
                    if (close != std::string::npos) {
                        for (size_t k = i; k < close + delim.size(); ++k) codeAndStrings[k] = line[k];
                        // One short of the end, since the loop's own increment adds the last step.
                        i = close + delim.size() - 1;
                        continue;
                    }
                    for (size_t k = i; k < line.size(); ++k) codeAndStrings[k] = line[k];
                    rawDelimiter = delim;
                    return;
                }
            }
            // An opening quote reaches `code` too, although the content will not. The wide literal
            // rule depends on this to see `L"`.
            code[i] = c;
            codeAndStrings[i] = c;
            // A single quote between two hex digits, as in 1'000, is a digit separator and opens
            // nothing. The casts are needed because isxdigit is undefined for negative values.
            if ((c == '"' || c == '\'') && !(c == '\'' && i > 0 && std::isxdigit((unsigned char)line[i - 1]) &&
                                             i + 1 < line.size() && std::isxdigit((unsigned char)line[i + 1])))
                quote = c;
        }
    }
};

bool IsSource(const fs::path& p)
{
    auto ext = p.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".hpp" || ext == ".cc" || ext == ".c" || ext == ".inl";
}

int LintFile(const fs::path& path, const fs::path& root)
{
    std::ifstream in(path);
    std::string line, code, all;
    // One per file, so an unclosed comment or raw string cannot affect the next file.
    Stripper stripper;
    int hits = 0;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        stripper.Strip(line, code, all);
        for (const Rule& rule : Rules()) {
            // Counts a rule once for a line, however often it matches there, but a line can count
            // for several rules.
            if (std::regex_search(rule.inStrings ? all : code, rule.pattern)) {
                std::printf("%s:%d: %s\n    %s\n", fs::relative(path, root).c_str(), lineNo, rule.what,
                            line.c_str());
                ++hits;
            }
        }
    }
    return hits;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: portability_lint ROOT [DIR...]\n");
        return 2;
    }
    fs::path root = argv[1];
    int hits = 0;
    for (int i = 2; i < argc; ++i) {
        fs::path dir = root / argv[i];
        // A directory that does not exist is passed over, as iterating it would throw.
        if (!fs::exists(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            // The lint's own rule texts name what they flag.
            if (entry.is_regular_file() && IsSource(entry.path()) && entry.path().filename() != "portability_lint.cpp")
                hits += LintFile(entry.path(), root);
        }
    }
    // Exit codes tell the outcomes apart: 0 for no findings, 1 for findings, 2 for a missing ROOT.
    if (hits) {
        std::printf("portability lint: %d finding(s)\n", hits);
        return 1;
    }
    return 0;
}
