// idlc_python: the interface compiler's Python output. Reads type libraries in order and
// writes, for each, a module of the kavroqx package, its typing stub and its reference page,
// and the ProgIDs' stub of Dispatch for all. A definition an earlier library already has
// (same name and uuid) stays that library's.
//
// usage: idlc_python PACKAGE_DIR REFERENCE_DIR MODULE:PROGID_PREFIX:INPUT.idl...

#include <cstdio>
#include <list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/idlc/compile_file.h"
#include "tools/idlc/python_writer.h"

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: idlc_python PACKAGE_DIR REFERENCE_DIR MODULE:PROGID_PREFIX:INPUT.idl...\n");
        return 2;
    }
    const std::string package = argv[1], reference = argv[2];
    std::vector<kp::idlc::PythonLibrary> libraries;
    for (int i = 3; i < argc; ++i) {
        std::string argument = argv[i];
        size_t a = argument.find(':'), b = a == std::string::npos ? a : argument.find(':', a + 1);
        if (b == std::string::npos) {
            std::fprintf(stderr, "idlc_python: error: '%s' is not MODULE:PROGID_PREFIX:INPUT.idl\n", argument.c_str());
            return 2;
        }
        std::optional<kp::idlc::ResolvedFile> file = kp::idlc::ReadResolved(argument.substr(b + 1));
        if (!file) return 1;
        libraries.push_back({argument.substr(0, a), argument.substr(a + 1, b - a - 1), std::move(*file)});
    }
    std::vector<kp::idlc::Output> outputs;
    std::vector<const kp::idlc::PythonLibrary*> earlier;
    std::list<kp::idlc::PythonView> views;
    std::vector<const kp::idlc::PythonView*> earlierViews;
    for (const kp::idlc::PythonLibrary& library : libraries) {
        const kp::idlc::PythonView& view = views.emplace_back(library, earlier);
        const std::string base = package + "/" + library.module;
        outputs.push_back({base + ".py", kp::idlc::WritePythonModule(view)});
        outputs.push_back({base + ".pyi", kp::idlc::WritePythonStub(view)});
        outputs.push_back(
            {reference + "/" + library.module + ".rst", kp::idlc::WriteReferencePage(view, earlierViews)});
        earlier.push_back(&library);
        earlierViews.push_back(&view);
    }
    outputs.push_back({package + "/_dispatch.pyi", kp::idlc::WriteDispatchStub(libraries)});
    return kp::idlc::WriteOutputs("idlc_python", outputs);
}
