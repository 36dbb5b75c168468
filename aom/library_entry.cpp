// libFotelyn.so: the in-process server of NiCardControl, its registry scripts (the module's
// AppID, then the class) and its type library.
#include "aom/ni_card_control.h"
#include "platform/com/atl/inproc_server_exports.h"
#include "platform/com/atl/registry_resources.h"
#include "platform/module/library_loader.h"
#include "platform/module/module_entry.h"
#include "platform/module/version_marker.h"

KP_DECLARE_VERSION();

namespace {

// These ids tie the scripts below to the UpdateRegistryFromResource calls; both ends must change
// together.
constexpr UINT kAppIdScript = 100;
constexpr UINT kClassScript = 101;
constexpr const char* kAppId = "{7C19BDE5-5D56-4284-A5C5-090605615312}";

// %APPID% is filled in from kAppIdMap. NoRemove protects the shared AppID and CLSID keys when the
// scripts are run for removal, while ForceRemove deletes an old class key before writing the new
// one. The class id is spelled out here and has to agree with CLSID_NiCardControl. ThreadingModel
// Free means calls can arrive on several threads at once, which the object's mutex_ has to
// serialise.
KP_REGISTRY_SCRIPTS(
    {kAppIdScript, R"(HKCR
{
    NoRemove AppID
    {
        '%APPID%' = s 'FotelynSDK'
        'FotelynSDK.DLL'
        {
            val AppID = s '%APPID%'
        }
    }
})"},
    {kClassScript, R"(HKCR
{
    FotelynSDK.NiCardContro.1 = s 'NiCardControl Class'
    {
        CLSID = s '{9BF3F651-4AF6-4F2A-8230-344E8DE4BF5E}'
    }
    FotelynSDK.NiCardControl = s 'NiCardControl Class'
    {
        CLSID = s '{9BF3F651-4AF6-4F2A-8230-344E8DE4BF5E}'
        CurVer = s 'FotelynSDK.NiCardContro.1'
    }
    NoRemove CLSID
    {
        ForceRemove {9BF3F651-4AF6-4F2A-8230-344E8DE4BF5E} = s 'NiCardControl Class'
        {
            ProgID = s 'FotelynSDK.NiCardContro.1'
            VersionIndependentProgID = s 'FotelynSDK.NiCardControl'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Free'
            }
            val AppID = s '%APPID%'
            'TypeLib' = s '{656A365C-AE08-4E5C-B81E-25D3AB937A36}'
        }
    }
})"});

const _ATL_REGMAP_ENTRY kAppIdMap[] = {{"APPID", kAppId}, {nullptr, nullptr}};

BEGIN_OBJECT_MAP(ObjectMap)
    OBJECT_ENTRY(CLSID_NiCardControl, fotelyn::CNiCardControl)
END_OBJECT_MAP()

CComModule* const g_module = new CComModule;  // immortal: objects may outlive static destructors

// Init must come before g_module serves class objects or registration. Nothing is torn down on
// detach, since the module object is never deleted.
BOOL Entry(HMODULE self, DWORD reason)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module->Init(ObjectMap, self, &LIBID_FotelynSDKLib);
        DisableThreadLibraryCalls(self);
    }
    return TRUE;
}
KP_MODULE_ENTRY(Entry);

}  // namespace

namespace fotelyn {

// ATL calls this for the class in the object map when RegisterServer or UnregisterServer runs,
// which is how the class script gets executed.
HRESULT CNiCardControl::UpdateRegistry(BOOL bRegister)
{
    return g_module->UpdateRegistryFromResource(kClassScript, bRegister, kAppIdMap);
}

UINT CNiCardControl::GetRegistryResourceID() { return kClassScript; }

}  // namespace fotelyn

KP_INPROC_CLASS_OBJECT_EXPORTS(g_module)

// The AppID first, then the class and the type library; removal in the opposite order.
extern "C" KP_API HRESULT DllRegisterServer()
{
    KP_MODULE_USE();
    HRESULT hr = g_module->UpdateRegistryFromResource(kAppIdScript, TRUE, kAppIdMap);
    // A failed AppID script ends registration before the class is written.
    return FAILED(hr) ? hr : g_module->RegisterServer(TRUE);
}

extern "C" KP_API HRESULT DllUnregisterServer()
{
    KP_MODULE_USE();
    HRESULT hr = g_module->UnregisterServer(TRUE);
    HRESULT appId = g_module->UpdateRegistryFromResource(kAppIdScript, FALSE, kAppIdMap);
    // Removal of the AppID is tried even when the class step failed; the first failure is the one
    // returned.
    return FAILED(hr) ? hr : appId;
}
