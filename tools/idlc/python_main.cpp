// idlc_python: the interface compiler's Python output. Reads one .idl file and writes its
// enumerations as a Python module and its typing stub.
//
// usage: idlc_python INPUT.idl OUT.py OUT.pyi

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/idlc/idl_error.h"
#include "tools/idlc/idl_parser.h"
#include "tools/idlc/idl_resolver.h"
#include "tools/idlc/python_writer.h"

namespace {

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
    if (argc != 4) {
        std::fprintf(stderr, "usage: idlc_python INPUT.idl OUT.py OUT.pyi\n");
        return 2;
    }
    const std::string input = argv[1], python = argv[2], stub = argv[3];
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: error: cannot open the file\n", input.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        kp::idlc::ResolvedFile file = kp::idlc::Resolve(kp::idlc::Parse(text.str(), input));
        if (!WriteFile(python, kp::idlc::WritePythonEnums(file)) || !WriteFile(stub, kp::idlc::WritePythonStub(file))) {
            std::fprintf(stderr, "idlc_python: error: cannot write %s / %s\n", python.c_str(), stub.c_str());
            return 1;
        }
    } catch (const kp::idlc::IdlError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
