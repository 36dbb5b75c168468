/*
 * Builds a mutex name for the calling thread and offers it to the server under the caller's lock
 * cookie. The mutex is taken on the keeper thread, not on the caller's.
 */
#include "client/link/client_check.h"

#include <cstdio>

#include "client/link/client_check_keeper.h"
#include "platform/base/bstr.h"
#include "platform/base/process.h"
#include "platform/com/atl/com_bstr.h"

namespace kavroqx {

std::string MakeClientCheckName()
{
    char name[96];
    std::snprintf(name, sizeof name, "Global\\KavroQxSClientCheck-%d_%d", int(GetCurrentProcessId()),
                  int(GetCurrentThreadId()));
    return name;
}

HANDLE RegisterClientCheck(IDevice* device, const std::string& cookie, const std::string& name)
{
    if (!device) return nullptr;
    CComBSTR cookieText;
    cookieText.Attach(kp::bstr::FromUtf8(cookie));
    CComBSTR nameText;
    nameText.Attach(kp::bstr::FromUtf8(name));
    LONG isNew = 0;
    // isNew starts at 0, so a call that succeeds without writing an answer counts as a refusal.
    if (device->GetLongData(cookieText, nameText, &isNew) != S_OK || isNew != 1) return nullptr;
    // Ownership comes before SendLongData, so the mutex is already held when the server learns
    // that the name is registered.
    HANDLE mutex = AcquireClientCheckMutex(name);
    device->SendLongData(cookieText, nameText, isNew);
    return mutex;
}

}  // namespace kavroqx
