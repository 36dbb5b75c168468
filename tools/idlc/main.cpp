// idlc: reads one .idl file and writes the C++ header and the description source.
//
// usage: idlc INPUT.idl --header OUT.h --source OUT.cpp --include INCLUDE_PATH_OF_HEADER

#include <cstdio>
#include <string>

#include "tools/idlc/compile_file.h"
#include "tools/idlc/description_writer.h"
#include "tools/idlc/header_writer.h"
#include "tools/idlc/proxy_writer.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: idlc INPUT.idl --header OUT.h --source OUT.cpp --include HEADER_INCLUDE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string input, header, source, include;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option counts only when a value follows it, so a trailing "--header" matches none of
        // the branches and ends in the usage text. A repeated option keeps its last value, while a
        // second plain argument is refused because input is already set.
        if (i + 1 < argc && a == "--header") header = argv[++i];
        else if (i + 1 < argc && a == "--source") source = argv[++i];
        else if (i + 1 < argc && a == "--include") include = argv[++i];
        else if (input.empty() && a.rfind("--", 0) != 0) input = a;
        else return Usage();
    }
    if (input.empty() || header.empty() || source.empty() || include.empty()) return Usage();

    // The proxy text has to follow the description text in the same source, because its methods
    // name the Methods_ tables by identifier.
    return kp::idlc::CompileFile("idlc", input, [&](const kp::idlc::ResolvedFile& file) {
        return std::vector<kp::idlc::Output>{
            {header, kp::idlc::WriteHeader(file)},
            {source, kp::idlc::WriteDescriptions(file, include) + kp::idlc::WriteProxies(file)}};
    });
}
