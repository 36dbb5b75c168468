#include "python/native/apartment.h"

#include "platform/com/runtime/apartment.h"

namespace kavroqx {
namespace {

struct ThreadApartment {
    ThreadApartment() : joined(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ThreadApartment()
    {
        if (joined) CoUninitialize();
    }
    bool joined;
};

}  // namespace

void EnsureApartment() { thread_local ThreadApartment apartment; }

}  // namespace kavroqx
