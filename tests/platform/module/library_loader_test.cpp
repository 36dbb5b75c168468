/*
 * Checks how Windows-style module names are turned into shared objects, which folders are searched
 * in which order, and how loads and frees lead to attach and detach. Small test libraries are
 * copied into sandbox folders, and the path that FileNameOf returns tells which copy was chosen.
 * Other test libraries count their own attaches and detaches, and the tests read these counters
 * through exports. One test needs a child process, because the loader path only takes effect when
 * a program starts.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "module_test_support.h"
#include "platform/base/errors.h"
#include "platform/module/library_loader.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"

namespace {

using kp::testing::Sandbox;
using namespace kp::moduletest;

// A null module means the program itself. Failure gives an empty string.
std::string FileNameOf(HMODULE module)
{
    char path[4096];
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    return n ? std::string(path, n) : std::string();
}

// The cast is unchecked, so the caller must name the export's real signature. A missing export
// comes back as null and has to be tested before the call.
template <typename Fn>
Fn Export(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

// Finds the runtime library through the address of one of its own functions, without using its
// name. The result is compared with module handles, so a handle is the address the library is
// loaded at.
HMODULE BaseOfRuntime()
{
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&LoadLibraryA), &info);
    return info.dli_fbase;
}

TEST(LoadLibrary, MapsWindowsNamesAndAgreesWithGetModuleHandle)
{
    HMODULE worker = LoadLibraryA("kpmod_worker.dll");
    ASSERT_NE(nullptr, worker);
    EXPECT_EQ(BinDir() + "/libkpmod_worker.so", FileNameOf(worker));
    // Letter case does not matter: the second spelling gives the same module and not a second
    // copy.
    EXPECT_EQ(worker, LoadLibraryA("KPMOD_WORKER.DLL"));
    EXPECT_EQ(worker, GetModuleHandleA("kpmod_worker.dll"));

    std::string program = FileNameOf(nullptr);
    std::string programName = program.substr(program.rfind('/') + 1);
    struct Case {
        std::string name;
        HMODULE expected;
    } cases[] = {
        {"kplat.dll", BaseOfRuntime()},
        {"KPLAT.DLL", BaseOfRuntime()},
        {"libkplat.so", BaseOfRuntime()},  // loaded by its versioned name, libkplat.so.1
        {"libkplat.so.1", BaseOfRuntime()},
        {"libkplat", nullptr},  // only a version may follow the name
        {"libkplat.so.", nullptr},
        {programName + ".exe", GetModuleHandleA(nullptr)},
        {"kplat", nullptr},  // no suffix, no mapping
        {"nosuch.dll", nullptr},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(c.expected, GetModuleHandleA(c.name.c_str())) << c.name;
        if (!c.expected) {
            EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError()) << c.name;
        }
    }
    // Also holds for a library that was linked at start and never loaded by name.
    EXPECT_EQ(BaseOfRuntime(), LoadLibraryA("kplat.dll"));
}

TEST(LoadLibrary, MissingLibraryAndBadNames)
{
    for (const char* name : {"nosuch.dll", "/no/such/libx.so", ""}) {
        SetLastError(0);
        EXPECT_EQ(nullptr, LoadLibraryA(name)) << name;
        // The empty name is a bad argument; the other two are proper names that lead to no file.
        EXPECT_EQ(*name ? ERROR_MOD_NOT_FOUND : ERROR_INVALID_PARAMETER, GetLastError()) << name;
    }
    EXPECT_EQ(nullptr, LoadLibraryA(nullptr));
}

TEST(LoadLibrary, ProgramFolderComesBeforeInstallBin)
{
    // The same library now lies in both folders, so only the returned path can show which one was
    // taken.
    CopyLibrary("libkpmod_plain.so", Sandbox::InstallBinDir(), "libkpmod_plain.so");
    HMODULE plain = LoadLibraryA("kpmod_plain.dll");
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(BinDir() + "/libkpmod_plain.so", FileNameOf(plain));
}

TEST(LoadLibrary, InstallBinWhenNoEarlierFolderHoldsIt)
{
    // The copy gets a new name, which the folders searched earlier do not hold, so the search
    // reaches the install folder.
    std::string copy = CopyLibrary("libkpmod_plain.so", Sandbox::InstallBinDir(), "libkpmod_copy.so");
    HMODULE module = LoadLibraryA("kpmod_copy.dll");
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(copy, FileNameOf(module));
    auto answer = Export<int (*)()>(module, "PlainAnswer");
    ASSERT_NE(nullptr, answer);
    EXPECT_EQ(42, answer());
}

TEST(LoadLibrary, FolderOfTheCallingModuleComesFirst)
{
    std::string dir = Sandbox::Root() + "/modules";
    std::string loaderPath = CopyLibrary("libkpmod_loader.so", dir, "libkpmod_loader.so");
    std::string near = CopyLibrary("libkpmod_plain.so", dir, "libkpmod_copy.so");
    // A second candidate in the install folder. Without it, finding the near copy would say
    // nothing about the order.
    CopyLibrary("libkpmod_plain.so", Sandbox::InstallBinDir(), "libkpmod_copy.so");
    HMODULE loader = LoadLibraryA(loaderPath.c_str());  // a path is used as it is
    ASSERT_NE(nullptr, loader);
    EXPECT_EQ(loaderPath, FileNameOf(loader));
    // The load has to be made from inside the copied library, because the folder searched first is
    // that of the module that calls.
    auto load = Export<HMODULE (*)(const char*)>(loader, "LoaderLoad");
    ASSERT_NE(nullptr, load);
    HMODULE copy = load("kpmod_copy.dll");
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(near, FileNameOf(copy));
}

TEST(LoadLibrary, NeverLoadsFromTheCurrentDirectory)
{
    std::string planted = Sandbox::Root() + "/planted";
    CopyLibrary("libkpmod_plain.so", planted, "libkpmod_copy.so");
    WorkingDirectory cwd(planted);
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadLibraryA("kpmod_copy.dll"));
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());
    EXPECT_EQ(nullptr, GetModuleHandleA("kpmod_copy.dll"));

    // The same file under the same name loads from the install folder, so the refusal above was
    // due to the folder and not to the file.
    std::string installed = CopyLibrary("libkpmod_plain.so", Sandbox::InstallBinDir(), "libkpmod_copy.so");
    HMODULE module = LoadLibraryA("kpmod_copy.dll");
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(installed, FileNameOf(module));
}

// With "." on the loader path, a plain dlopen would take the planted file.
KP_TEST_CHILD(PlantedWithDotOnLoaderPath)
{
    kp::moduletest::WorkingDirectory cwd(args.at(0));
    HMODULE module = LoadLibraryA("kpmod_copy.dll");
    kp::testing::ChildSay(module ? "loaded" : "refused " + std::to_string(GetLastError()));
    // The counter-check: the planted file can be reached and loaded, so the refusal above is the
    // work of LoadLibraryA. It comes second so that the file is not yet mapped when LoadLibraryA
    // is tried.
    void* raw = dlopen("libkpmod_copy.so", RTLD_NOW);
    kp::testing::ChildSay(raw ? "plain dlopen takes it" : "plain dlopen misses it");
    return 0;
}

TEST(LoadLibrary, NeverLoadsFromTheCurrentDirectoryEvenWhenTheLoaderPathLeadsThere)
{
    std::string planted = Sandbox::Root() + "/planted";
    CopyLibrary("libkpmod_plain.so", planted, "libkpmod_copy.so");
    const char* old = std::getenv("LD_LIBRARY_PATH");
    // Copied at once, because setenv may invalidate the text that getenv returned. Afterwards the
    // old pointer only tells whether the variable was set.
    std::string saved = old ? old : "";
    // Set before the child starts, since the dynamic linker reads the variable at program start.
    // The former folders stay behind the dot so that the child still finds its own libraries.
    setenv("LD_LIBRARY_PATH", old ? (".:" + saved).c_str() : ".", 1);
    auto child = kp::testing::Child::Start("PlantedWithDotOnLoaderPath", {planted});
    if (old) {
        setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    } else {
        unsetenv("LD_LIBRARY_PATH");
    }
    // 126 is ERROR_MOD_NOT_FOUND.
    child.ExpectLine("refused 126");
    child.ExpectLine("plain dlopen takes it");
    EXPECT_EQ(0, child.Wait());
}

TEST(GetProcAddress, FindsOnlyTheModulesOwnExports)
{
    HMODULE worker = LoadLibraryA("kpmod_worker.dll");
    ASSERT_NE(nullptr, worker);
    EXPECT_NE(nullptr, GetProcAddress(worker, "WorkerTicks"));
    // A plain dlsym on the module's handle would also search its dependencies and find
    // LoadLibraryA there; GetProcAddress must not.
    for (const char* name : {"NoSuchExport", "LoadLibraryA" /* a dependency's */}) {
        SetLastError(0);
        EXPECT_EQ(nullptr, GetProcAddress(worker, name)) << name;
        EXPECT_EQ(ERROR_PROC_NOT_FOUND, GetLastError()) << name;
    }
    EXPECT_NE(nullptr, GetProcAddress(BaseOfRuntime(), "LoadLibraryA"));  // linked at start
    // The address of a local variable lies in no loaded module, which makes it a handle that is
    // sure to be wrong.
    int local = 0;
    SetLastError(0);
    EXPECT_EQ(nullptr, GetProcAddress(&local, "WorkerTicks"));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

TEST(GetModuleFileName, ProgramPathAndShortBuffers)
{
    char resolved[4096];
    ASSERT_NE(nullptr, realpath("/proc/self/exe", resolved));
    EXPECT_EQ(resolved, FileNameOf(nullptr));

    char small[5] = "xxxx";
    SetLastError(0);
    // Five bytes hold four characters and the terminating null. A path that was cut short is
    // reported by returning the buffer size together with the error code.
    EXPECT_EQ(5u, GetModuleFileNameA(nullptr, small, sizeof small));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_EQ(std::string(resolved).substr(0, 4), small);

    int local = 0;
    SetLastError(0);
    // Here an unknown module gives ERROR_MOD_NOT_FOUND, while GetProcAddress and FreeLibrary
    // answer ERROR_INVALID_HANDLE.
    EXPECT_EQ(0u, GetModuleFileNameA(&local, small, sizeof small));
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());
}

TEST(FreeLibrary, LastReferenceDetachesAndALaterLoadAttachesAgain)
{
    HMODULE first = LoadLibraryA("kpmod_worker.dll");
    ASSERT_NE(nullptr, first);
    auto attaches = Export<int (*)()>(first, "WorkerAttaches");
    auto detaches = Export<int (*)()>(first, "WorkerDetaches");
    ASSERT_TRUE(attaches && detaches);
    // A second load only adds a reference: the attach count stays 1, and two frees are needed
    // before the detach.
    EXPECT_EQ(first, LoadLibraryA("kpmod_worker.dll"));
    EXPECT_EQ(1, attaches());
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(0, detaches());
    EXPECT_TRUE(FreeLibrary(first));
    // The export can still be called after the last free because the library stays mapped.
    EXPECT_EQ(1, detaches());
    // Still mapped: the same module comes back and is attached again.
    EXPECT_EQ(first, LoadLibraryA("kpmod_worker.dll"));
    // The counter goes on from 1 to 2: the module's data was kept and not set up anew.
    EXPECT_EQ(2, attaches());

    int local = 0;
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(&local));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_TRUE(FreeLibrary(GetModuleHandleA(nullptr)));  // linked at start: nothing to drop
}

TEST(FreeLibrary, LoadDuringTheLastDetachWaitsForItThenAttachesAgain)
{
    HMODULE module = LoadLibraryA("kpmod_slowdetach.dll");
    ASSERT_NE(nullptr, module);
    auto inDetach = Export<bool (*)()>(module, "SlowInDetach");
    auto overlapped = Export<bool (*)()>(module, "SlowAttachDuringDetach");
    auto attaches = Export<int (*)()>(module, "SlowAttaches");
    ASSERT_TRUE(inDetach && overlapped && attaches);
    // This frees the only reference, so the slow detach runs on the other thread while the test
    // thread goes on.
    std::thread unload([module] { FreeLibrary(module); });
    // Waits up to about five seconds for the detach to begin. A load made earlier could come
    // before the free and would then just add a reference.
    for (int i = 0; i < 5000 && !inDetach(); ++i) usleep(1000);
    ASSERT_TRUE(inDetach());
    EXPECT_EQ(module, LoadLibraryA("kpmod_slowdetach.dll"));
    unload.join();
    // The module records whether an attach ran while its detach was still going on. The load must
    // have waited, and then attached a second time.
    EXPECT_FALSE(overlapped());
    EXPECT_EQ(2, attaches());
}

TEST(LoadLibrary, FailedAttachIsReportedAndNeverHandedOut)
{
    // The second attempt must fail in the same way as the first, though the library is already
    // mapped by then.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SetLastError(0);
        EXPECT_EQ(nullptr, LoadLibraryA("kpmod_failing.dll"));
        EXPECT_EQ(ERROR_DLL_INIT_FAILED, GetLastError());
    }
    EXPECT_EQ(nullptr, GetModuleHandleA("kpmod_failing.dll"));
    // RTLD_NOLOAD gives a handle only if the library is already mapped. Going to dlopen directly
    // is necessary because the loader does not hand this module out.
    void* raw = dlopen((BinDir() + "/libkpmod_failing.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, raw) << "stays mapped";
    auto attaches = reinterpret_cast<int (*)()>(dlsym(raw, "FailingAttaches"));
    ASSERT_NE(nullptr, attaches);
    // One attach for two attempts: the failure is remembered and the entry point is not run again.
    EXPECT_EQ(1, attaches());
}

}  // namespace
