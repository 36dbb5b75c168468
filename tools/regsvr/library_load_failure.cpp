#include "tools/regsvr/library_load_failure.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/base/errors.h"
#include "platform/fs/known_folders.h"
#include "platform/module/library_loader.h"

namespace kp::regsvr {

namespace {

bool IsFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file LoadLibraryA tried: a path as is; a plain name ("X.dll" is "libX.so") next to
// this program, then in the install folder. "" when there is no such file.
std::string FileTried(const std::string& library)
{
    if (library.find('/') != std::string::npos) return IsFile(library) ? library : "";
    std::string file = library;
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".dll") == 0)
        file = "lib" + file.substr(0, file.size() - 4) + ".so";
    char program[4096] = {};
    GetModuleFileNameA(nullptr, program, sizeof program);
    std::string programFolder = program;
    programFolder.resize(programFolder.rfind('/') == std::string::npos ? 0 : programFolder.rfind('/'));
    for (const std::string& folder : {programFolder, kp::fs::InstallBinDir()})
        if (!folder.empty() && IsFile(folder + "/" + file)) return folder + "/" + file;
    return "";
}

}  // namespace

std::string DescribeLoadFailure(const std::string& library, DWORD error)
{
    const std::string prefix = "LoadLibrary(\"" + library + "\") failed: ";
    const std::string file = FileTried(library);
    if (file.empty()) return prefix + "The specified module could not be found.";
    if (error == ERROR_DLL_INIT_FAILED) return prefix + file + " was loaded, but its initialisation failed.";
    // The loader's own reason: a second attempt fails the same way and runs nothing.
    void* dl = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* why = dl ? nullptr : dlerror();
    if (dl) dlclose(dl);
    return prefix + file + " is not a loadable library" + (why ? std::string(": ") + why : std::string(".")) ;
}

}  // namespace kp::regsvr
