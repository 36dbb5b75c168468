/*
 * Drives one compile: the input is parsed and resolved into a ResolvedFile, the caller's `make`
 * turns that into outputs, and those go to disk. A failure to open, parse, resolve, make or write
 * ends as a message on standard error. IdlError is caught here; an exception of another type
 * passes on to the caller.
 */
#include "tools/idlc/compile_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/idlc/idl_error.h"
#include "tools/idlc/idl_parser.h"
#include "tools/idlc/idl_resolver.h"

namespace kp::idlc {

namespace {

bool WriteFile(const std::string& path, const std::string& text)
{
    std::string tmp = path + ".tmp";
    {
        // The inner block closes the stream, so the file is no longer open when it is renamed.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int WriteOutputs(const char* tool, const std::vector<Output>& outputs)
{
    std::string paths;
    bool written = true;
    for (const Output& output : outputs) {
        paths += (paths.empty() ? "" : " / ") + output.path;
        // After the first failure no further output is written, while `paths` still gathers all
        // the names for the message.
        written = written && WriteFile(output.path, output.text);
    }
    if (!written) {
        std::fprintf(stderr, "%s: error: cannot write %s\n", tool, paths.c_str());
        return 1;
    }
    return 0;
}

std::optional<ResolvedFile> ReadResolved(const std::string& input)
{
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: error: cannot open the file\n", input.c_str());
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        return Resolve(Parse(text.str(), input));
    } catch (const IdlError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return std::nullopt;
    }
}

int CompileFile(const char* tool, const std::string& input,
                const std::function<std::vector<Output>(const ResolvedFile&)>& make)
{
    std::optional<ResolvedFile> file = ReadResolved(input);
    if (!file) return 1;
    try {
        return WriteOutputs(tool, make(*file));
    } catch (const IdlError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

}  // namespace kp::idlc
