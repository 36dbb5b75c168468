// A library with both registration entry points: each appends its name to the file named by
// KAVRO_PROBE_LOG and returns the HRESULT given in KAVRO_PROBE_RESULT (hex), else S_OK.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
int32_t Record(const char* what)
{
    if (const char* log = std::getenv("KAVRO_PROBE_LOG")) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "%s\n", what);
            std::fclose(f);
        }
    }
    const char* result = std::getenv("KAVRO_PROBE_RESULT");
    return result ? int32_t(std::strtoul(result, nullptr, 16)) : 0;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer() { return Record("register"); }
extern "C" __attribute__((visibility("default"))) int32_t DllUnregisterServer() { return Record("unregister"); }
