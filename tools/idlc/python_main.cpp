// idlc_python: the interface compiler's Python output. Reads one .idl file and writes its
// enumerations and records as a Python module and its typing stub.
//
// usage: idlc_python INPUT.idl OUT.py OUT.pyi

#include <cstdio>
#include <string>

#include "tools/idlc/compile_file.h"
#include "tools/idlc/python_writer.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: idlc_python INPUT.idl OUT.py OUT.pyi\n");
        return 2;
    }
    const std::string python = argv[2], stub = argv[3];
    return kp::idlc::CompileFile("idlc_python", argv[1], [&](const kp::idlc::ResolvedFile& file) {
        return std::vector<kp::idlc::Output>{{python, kp::idlc::WritePythonEnums(file)},
                                             {stub, kp::idlc::WritePythonStub(file)}};
    });
}
