// regsvr32: registers or unregisters a library by calling its DllRegisterServer or
// DllUnregisterServer. Without "/s" the outcome goes to standard error.
//
// Exit codes: 0 the entry point returned S_OK; 1 bad command line; 3 the library could not
// be loaded; 4 it lacks the entry point; 5 the entry point failed.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/com/runtime/apartment.h"
#include "platform/module/library_loader.h"
#include "tools/regsvr/library_load_failure.h"
#include "tools/regsvr/registration_command.h"
#include "tools/regsvr/registration_failure_text.h"

namespace {

enum ExitCode { kOk = 0, kBadArguments = 1, kLoadFailed = 3, kNoEntryPoint = 4, kEntryPointFailed = 5 };

int Run(const kp::regsvr::RegistrationCommand& command)
{
    auto say = [&](const std::string& line) {
        if (!command.silent) std::fprintf(stderr, "%s\n", line.c_str());
    };
    const char* entryName = command.unregister ? "DllUnregisterServer" : "DllRegisterServer";
    HMODULE module = LoadLibraryA(command.library.c_str());
    if (!module) {
        say(kp::regsvr::DescribeLoadFailure(command.library, GetLastError()));
        return kLoadFailed;
    }
    using EntryPoint = HRESULT (*)();
    auto entry = reinterpret_cast<EntryPoint>(GetProcAddress(module, entryName));
    if (!entry) {
        say(command.library + " was loaded, but the " + entryName + " entry point was not found.");
        return kNoEntryPoint;
    }
    HRESULT initialized = CoInitialize(nullptr);
    HRESULT hr = entry();
    if (SUCCEEDED(initialized)) CoUninitialize();
    if (hr != S_OK) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
        std::string text = kp::regsvr::RegistrationFailureText(hr, command.unregister);
        say(std::string(entryName) + " in " + command.library + " failed. Return code was: " + code +
            (text.empty() ? "" : " (" + text + ")"));
        return kEntryPointFailed;
    }
    say(std::string(entryName) + " in " + command.library + " succeeded.");
    return kOk;
}

}  // namespace

int main(int argc, char** argv)
{
    kp::regsvr::RegistrationCommand command;
    if (!kp::regsvr::ParseCommand(std::vector<std::string>(argv + 1, argv + argc), command)) {
        if (!command.silent) std::fprintf(stderr, "Usage: regsvr32 [/u] [/s] <library>\n");
        return kBadArguments;
    }
    return Run(command);
}
