/*
 * Answers questions about mapped objects from the dynamic loader's current state and keeps no
 * table of its own. LoadedObjects takes a snapshot of the loader's list, which ProgramBase and
 * FindLoaded search, while BaseOf and PathOf ask dladdr about a single address. Both routes must
 * yield the same base for an object, because bases are compared as plain pointers. SearchFolders
 * chains the pieces: caller address to base, base to path, path to folder.
 */
#include "platform/module/loaded_modules.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/base/process.h"
#include "platform/base/text.h"
#include "platform/fs/known_folders.h"

namespace kp::module::detail {

namespace {

// The suffix alone does not count: ".dll" has no stem, so MapLibraryName leaves it unchanged
// instead of producing "lib.so".
bool EndsWithNoCase(std::string_view s, std::string_view suffix)
{
    return s.size() > suffix.size() && kp::text::EqualNoCase(s.substr(s.size() - suffix.size()), suffix);
}

std::string_view FileNameOf(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A bare name also finds a library the loader took by its versioned name ("libkplat.so"
// finds "libkplat.so.1", which a program linked against it loads).
bool SameLibraryName(std::string_view loaded, std::string_view wanted)
{
    if (kp::text::EqualNoCase(loaded, wanted)) return true;
    // The length test demands a dot plus at least one more character, which also keeps the index
    // below in range.
    if (loaded.size() <= wanted.size() + 1 || !kp::text::EqualNoCase(loaded.substr(0, wanted.size()), wanted) ||
        loaded[wanted.size()] != '.')
        return false;
    // "libX.so.1.2" passes; "libX.so.1a" does not.
    for (char c : loaded.substr(wanted.size() + 1))
        if ((c < '0' || c > '9') && c != '.') return false;
    return true;
}

// Follows symbolic links. When realpath fails, as for a missing file, the input comes back
// unchanged and comparisons fall back to its text.
std::string Resolved(const std::string& path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// Lowest mapped page of an object: the value dladdr reports as its base.
uintptr_t MapStart(const dl_phdr_info* info)
{
    uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t start = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        // Segments need not start on a page boundary: with 4096-byte pages a p_vaddr of 0x1234
        // counts as 0x1000 before the load address is added.
        if (ph.p_type == PT_LOAD) start = std::min<uintptr_t>(start, info->dlpi_addr + (ph.p_vaddr & ~(page - 1)));
    }
    return start == UINTPTR_MAX ? 0 : start;
}

struct LoadedObject {
    uintptr_t base;
    std::string path;  // "" for the program
};

std::vector<LoadedObject> LoadedObjects()
{
    std::vector<LoadedObject> list;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* out = static_cast<std::vector<LoadedObject>*>(data);
            // The name is copied into a string so that the list stays usable after the callback;
            // returning 0 continues the walk.
            out->push_back({MapStart(info), info->dlpi_name ? info->dlpi_name : ""});
            return 0;
        },
        &list);
    return list;
}

}  // namespace

std::string MapLibraryName(std::string_view name)
{
    // Tested first, so "./X.dll" stays a path and gets no "lib" prefix.
    if (name.find('/') != std::string_view::npos) return std::string(name);
    if (EndsWithNoCase(name, ".dll")) return "lib" + std::string(name.substr(0, name.size() - 4)) + ".so";
    if (EndsWithNoCase(name, ".exe")) return std::string(name.substr(0, name.size() - 4));
    return std::string(name);
}

void* BaseOf(const void* address)
{
    Dl_info info;
    if (!address || !dladdr(address, &info)) return nullptr;
    return info.dli_fbase;
}

void* ProgramBase()
{
    // The first object the loader reports is the program.
    for (const auto& o : LoadedObjects()) return reinterpret_cast<void*>(o.base);
    return nullptr;
}


std::string PathOf(void* base)
{
    if (!base) return "";
    if (base == ProgramBase()) return kp::ProgramPath();
    Dl_info info;
    // An address inside an object but not at its base is refused, so only a real module base gets
    // a path.
    if (!dladdr(base, &info) || info.dli_fbase != base || !info.dli_fname || !*info.dli_fname) return "";
    std::string path = info.dli_fname;
    return path[0] == '/' ? path : Resolved(path);
}

void* FindLoaded(std::string_view fileName)
{
    bool whole = fileName.find('/') != std::string_view::npos;
    std::string wanted = whole ? Resolved(std::string(fileName)) : std::string(fileName);
    auto objects = LoadedObjects();
    for (size_t i = 0; i < objects.size(); ++i) {
        // The program comes first in the list with an empty name, so its path is filled in here.
        std::string path = i == 0 ? kp::ProgramPath() : objects[i].path;
        if (path.empty()) continue;
        bool match = whole ? Resolved(path) == wanted : SameLibraryName(FileNameOf(path), wanted);
        if (match) return reinterpret_cast<void*>(objects[i].base);
    }
    return nullptr;
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    // "/X" gives "/", since cutting at the slash would leave an empty name, which SearchFolders
    // drops.
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> SearchFolders(const void* caller, bool installBinFirst)
{
    std::vector<std::string> folders;
    auto add = [&](const std::string& dir) {
        // Also absorbs failures: an unknown caller has no base, hence an empty path and an empty
        // folder.
        if (dir.empty() || dir[0] != '/') return;
        if (std::find(folders.begin(), folders.end(), dir) == folders.end()) folders.push_back(dir);
    };
    std::string installBin = kp::fs::InstallBinDir();
    if (installBinFirst) add(installBin);
    add(FolderOf(PathOf(BaseOf(caller))));
    add(FolderOf(kp::ProgramPath()));
    if (!installBinFirst) add(installBin);
    return folders;
}

}  // namespace kp::module::detail
