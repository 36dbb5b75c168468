/*
 * Builds the log text for a failed library load. It looks for the file in the program's folder and
 * then in the install folder, and asks the dynamic loader for its reason unless the error already
 * says that start-up failed.
 */
#include "server/transport/qx_dummy_binding_failure.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/base/errors.h"
#include "platform/fs/known_folders.h"
#include "platform/module/library_loader.h"

namespace qxs {

namespace {

bool IsFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // "/opt/app/server" gives "/opt/app"; a path without a slash gives an empty string, which the
    // search skips.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// "X.dll" is the file "libX.so".
std::string FileName(const char* name)
{
    std::string base = name;
    // The ending is compared case-sensitively, so "X.DLL" would become "libX.DLL.so".
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0) base.resize(base.size() - 4);
    return "lib" + base + ".so";
}

}  // namespace

std::string DescribeLoadFailure(const char* name, DWORD error)
{
    const std::string file = FileName(name);
    char program[4096] = {};
    GetModuleFileNameA(nullptr, program, sizeof program);
    std::string found;
    for (const std::string& folder : {FolderOf(program), kp::fs::InstallBinDir()}) {
        if (!folder.empty() && IsFile(folder + "/" + file)) {
            found = folder + "/" + file;
            break;
        }
    }
    // Here the file itself was loaded, so the loader has no reason to add and the second attempt
    // is skipped.
    if (error == ERROR_DLL_INIT_FAILED)
        return "the simulator library " + (found.empty() ? file : found) + " was loaded but its start-up failed";
    // The loader's own words: loading it once more fails the same way and runs nothing.
    void* dl = dlopen(found.empty() ? file.c_str() : found.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The text belongs to the loader and lasts only until its next call, so it is fetched right
    // after the failure and copied into `text` with no such call in between.
    const char* why = dl ? nullptr : dlerror();
    if (dl) dlclose(dl);
    std::string text = "the simulator library " + file + " could not be loaded";
    if (found.empty())
        text += " (not in " + FolderOf(program) + " nor in the install folder " + kp::fs::InstallBinDir() + ")";
    if (why) text += std::string(": ") + why;
    return text;
}

}  // namespace qxs
