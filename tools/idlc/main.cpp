// idlc: reads one .idl file and writes the C++ header and the description source.
//
// usage: idlc INPUT.idl --header OUT.h --source OUT.cpp --include INCLUDE_PATH_OF_HEADER

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/idlc/description_writer.h"
#include "tools/idlc/header_writer.h"
#include "tools/idlc/idl_error.h"
#include "tools/idlc/idl_parser.h"
#include "tools/idlc/idl_resolver.h"
#include "tools/idlc/proxy_writer.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: idlc INPUT.idl --header OUT.h --source OUT.cpp --include HEADER_INCLUDE\n");
    return 2;
}

// Writes through a temporary file so a failed run never leaves half an output behind.
bool WriteFile(const std::string& path, const std::string& text)
{
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string input, header, source, include;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 < argc && a == "--header") header = argv[++i];
        else if (i + 1 < argc && a == "--source") source = argv[++i];
        else if (i + 1 < argc && a == "--include") include = argv[++i];
        else if (input.empty() && a.rfind("--", 0) != 0) input = a;
        else return Usage();
    }
    if (input.empty() || header.empty() || source.empty() || include.empty()) return Usage();

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: error: cannot open the file\n", input.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        kp::idlc::ResolvedFile file = kp::idlc::Resolve(kp::idlc::Parse(text.str(), input));
        if (!WriteFile(header, kp::idlc::WriteHeader(file)) ||
            !WriteFile(source, kp::idlc::WriteDescriptions(file, include) + kp::idlc::WriteProxies(file))) {
            std::fprintf(stderr, "idlc: error: cannot write %s / %s\n", header.c_str(), source.c_str());
            return 1;
        }
    } catch (const kp::idlc::IdlError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
