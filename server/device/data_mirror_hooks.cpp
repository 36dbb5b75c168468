#include "server/device/data_mirror_hooks.h"

#include "server/device/device_calls.h"

namespace qxs {

DataMirrorHooks& DataMirrorHooks::Defaults()
{
    static DataMirrorHooks& hooks = *new DataMirrorHooks;
    return hooks;
}

int DataMirrorHooks::GetZPosition(CKavroQxDevice& device)
{
    std::string reply;
    GetStringWithCookie(device, "29AB", "400000,1,1,1", reply);
    return ToInt(NumberAt(reply.c_str()));
}

}  // namespace qxs
