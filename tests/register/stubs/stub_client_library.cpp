// Stand-in for the client library: DllRegisterServer appends "registered" to the file named
// by KAVRO_STUB_LOG and returns the HRESULT in KAVRO_STUB_CLIENT_RESULT (hex), else S_OK.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer()
{
    if (const char* log = std::getenv("KAVRO_STUB_LOG")) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "registered\n");
            std::fclose(f);
        }
    }
    const char* result = std::getenv("KAVRO_STUB_CLIENT_RESULT");
    return result ? int32_t(std::strtoul(result, nullptr, 16)) : 0;
}
