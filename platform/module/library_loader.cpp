/*
 * Offers the Win32 module calls on top of dlopen. A module handle here is the base address of a
 * loaded object, not the dlopen handle; BaseOfHandle gets one from the other, and KnownBase checks
 * what a caller passes in. LoadLibraryA maps the name, reuses a module already loaded or opens it
 * through Open, and then hands base and dl to AttachForLoad. Plain names are looked for in the
 * folders of SearchFolders before the loader's own search is let in.
 */
#include "platform/module/library_loader.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/module/loaded_modules.h"
#include "platform/module/module_attach.h"

namespace {

using namespace kp::module::detail;

// RTLD_NOW makes an unresolved symbol fail the load instead of a later call, RTLD_LOCAL keeps a
// module's symbols out of the global scope, and RTLD_NODELETE leaves the code mapped after the
// last dlclose, so pointers into it stay valid.
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;

void* OpenWithLoader(const std::string& nameOrPath)
{
    LoadingScope loading;
    void* dl = dlopen(nameOrPath.c_str(), kOpenFlags);
    if (!dl) {
        const char* why = dlerror();
        kp::debug::Printf("LoadLibrary %s: %s\n", nameOrPath.c_str(), why ? why : "failed");
    }
    return dl;
}

void* BaseOfHandle(void* dl)
{
    link_map* map = nullptr;
    if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
    // l_ld points at the dynamic section, an address inside the object, from which BaseOf finds
    // the base.
    return BaseOf(map->l_ld);
}

// The loader's own search for a plain name may pass through folders relative to the current
// directory: empty or relative entries of LD_LIBRARY_PATH or of our RUNPATH (the build tree's
// RUNPATH holds empty entries). True when such a folder holds `fileName`.
bool LoaderPathReachesCurrentDirectory(const std::string& fileName)
{
    // RUNPATH belongs to the object that calls dlopen, so this asks for the search list of the
    // library holding this code. RTLD_NOLOAD only adds a reference, which the dlclose below drops.
    void* self = dlopen(PathOf(BaseOf(reinterpret_cast<const void*>(&LoadLibraryA))).c_str(),
                        RTLD_LAZY | RTLD_NOLOAD);
    if (!self) return true;  // the search cannot be checked: do not risk it
    Dl_serinfo size{};
    // Stays true unless the whole list could be read, so a failed query counts as a hit.
    bool reaches = true;
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0) {
        std::vector<char> storage(size.dls_size);
        auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
        *info = size;
        // The buffer needs its size and count filled in before RTLD_DI_SERINFO may write the
        // folders to it.
        if (dlinfo(self, RTLD_DI_SERINFOSIZE, info) == 0 && dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
            reaches = false;
            for (unsigned i = 0; i < info->dls_cnt && !reaches; ++i) {
                std::string dir = info->dls_serpath[i].dls_name ? info->dls_serpath[i].dls_name : "";
                if (!dir.empty() && dir[0] == '/') continue;
                // An empty entry means the current directory, so the bare name is tested; an entry
                // "lib" gives "lib/" plus the name.
                reaches = IsRegularFile(dir.empty() ? fileName : dir + "/" + fileName);
            }
        }
    }
    dlclose(self);
    return reaches;
}

void* Open(const std::string& fileName, const void* caller)
{
    if (fileName.find('/') != std::string::npos) return OpenWithLoader(fileName);
    for (const auto& dir : SearchFolders(caller, false)) {
        std::string path = dir + "/" + fileName;
        // The path holds a slash, so the loader opens this very file without a search of its own.
        if (IsRegularFile(path)) return OpenWithLoader(path);
    }
    if (LoaderPathReachesCurrentDirectory(fileName)) {
        kp::debug::Printf("LoadLibrary %s: not loaded, the loader path leads to the current directory\n",
                          fileName.c_str());
        return nullptr;
    }
    return OpenWithLoader(fileName);
}

// A base of a loaded object, or null.
void* KnownBase(HMODULE module)
{
    if (!module) return ProgramBase();
    return BaseOf(module) == module ? module : nullptr;
}

}  // namespace

extern "C" {

HMODULE LoadLibraryA(const char* fileName)
{
    // Taken here because in a helper it would point into this library, not at the code that asked;
    // Open passes it to SearchFolders.
    const void* caller = __builtin_return_address(0);
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    AttachPending();
    std::string mapped = MapLibraryName(fileName);
    void* dl = nullptr;
    void* base = nullptr;
    if (mapped.find('/') == std::string::npos) base = FindLoaded(mapped);
    if (base) {
        std::string path = PathOf(base);
        // The module is loaded already, so this only adds a loader reference for the new load. The
        // program gets none and its dl stays null.
        if (base != ProgramBase() && !path.empty()) dl = dlopen(path.c_str(), kOpenFlags | RTLD_NOLOAD);
    } else {
        dl = Open(mapped, caller);
        if (!dl) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        base = BaseOfHandle(dl);
        if (!base) {
            dlclose(dl);
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
    }
    if (!AttachForLoad(base, dl)) return nullptr;
    return base;
}

BOOL FreeLibrary(HMODULE module)
{
    void* base = KnownBase(module);
    // KnownBase turns null into the program, which is not to be freed here, hence the second test.
    if (!base || !module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ReleaseReference(base);  // a module linked at start holds no reference to drop
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, const char* procName)
{
    void* base = KnownBase(module);
    if (!base) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!procName || uintptr_t(procName) < 0x10000) {  // ordinals are not offered
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* dl = LoaderHandle(base);
    bool own = false;
    if (!dl) {
        std::string path = base == ProgramBase() ? std::string() : PathOf(base);
        // Borrows a handle when LoaderHandle has none; RTLD_NOLOAD loads nothing new, and a null
        // path stands for the program. `own` marks it for closing after the lookup, so the
        // reference count ends as it began.
        dl = dlopen(path.empty() ? nullptr : path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        own = dl != nullptr;
    }
    void* symbol = dl ? dlsym(dl, procName) : nullptr;
    if (own) dlclose(dl);
    // dlsym also searches the module's dependencies; only the module's own exports count.
    if (!symbol || BaseOf(symbol) != base) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

HMODULE GetModuleHandleA(const char* moduleName)
{
    AttachPending();
    if (!moduleName) return ProgramBase();
    void* base = *moduleName ? FindLoaded(MapLibraryName(moduleName)) : nullptr;
    // A module that is present but whose attach failed is reported as not found.
    if (!base || AttachFailed(base)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return base;
}

DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size)
{
    void* base = KnownBase(module);
    std::string path = base ? PathOf(base) : std::string();
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A path of 20 characters needs size 21 and returns 20. With size 20 the caller gets a
    // shortened copy and the result 20, so a result equal to size means the path was cut.
    if (path.size() < size) {
        std::memcpy(fileName, path.c_str(), path.size() + 1);
        return DWORD(path.size());
    }
    kp::text::CopyTruncated(fileName, size, path);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }

}
