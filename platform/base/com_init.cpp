#include "platform/base/com_init.h"

namespace {

struct ThreadCom {
    int count = 0;
    DWORD model = COINIT_MULTITHREADED;
};

thread_local ThreadCom t_com;

}  // namespace

extern "C" {

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit)
{
    if (reserved || (coInit & ~COINIT_APARTMENTTHREADED) != 0) return E_INVALIDARG;
    if (t_com.count > 0) {
        if (t_com.model != coInit) return RPC_E_CHANGED_MODE;
        ++t_com.count;
        return S_FALSE;
    }
    t_com.model = coInit;
    t_com.count = 1;
    return S_OK;
}

void CoUninitialize()
{
    // An unbalanced call is ignored rather than driving the count negative.
    if (t_com.count > 0) --t_com.count;
}

}  // extern "C"

namespace kp::com {

int ThreadInitCount() { return t_com.count; }

}  // namespace kp::com
