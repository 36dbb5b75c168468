/*
 * Prepares the calling thread to run client COM objects: the sandbox comes first, so that the
 * libraries register inside it, then the apartment, then each library's DllRegisterServer.
 */
#include "tests/fuzz/support/client_setup.h"

#include <cstdlib>
#include <initializer_list>

#include "platform/module/library_loader.h"
#include "platform/objbase.h"
#include "platform/user/user.h"
#include "tests/fuzz/support/fuzz_sandbox.h"

namespace kp::fuzz {

std::string BuiltLibrary(const char* fileName) { return std::string(KP_FUZZ_BIN_DIR) + "/" + fileName; }

void EnterClientApartment(std::initializer_list<const char*> libraries)
{
    EnterSandbox();
    // S_FALSE, meaning COM was already initialised on this thread, aborts too, so call this once
    // per thread.
    if (CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) != S_OK) std::abort();
    for (const char* name : libraries) {
        HMODULE module = LoadLibraryA(BuiltLibrary(name).c_str());
        auto entry = module ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer")) : nullptr;
        if (!entry || entry() != S_OK) std::abort();
    }
}

void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

}  // namespace kp::fuzz
