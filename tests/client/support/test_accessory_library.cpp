// libQxTestAccessory.so: the test accessory of the light path drive row, registered in the
// sandbox under the light path drive's class identifier, so that the microscope root hands
// it out in place of the stand-in.
#include <string>

#include "platform/base/guid.h"
#include "platform/module/module_entry.h"
#include "tests/client/support/test_accessory.h"

namespace {

KP_REGISTRY_SCRIPTS({301, R"(HKCR
{
    NoRemove CLSID
    {
        ForceRemove %CLSID% = s 'Test accessory'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
        }
    }
})"});

class CRegisteredLightPathDrive : public kp::testing::TestLightPathDrive {
public:
    DECLARE_AGGREGATABLE(CRegisteredLightPathDrive)

    static HRESULT UpdateRegistry(BOOL bRegister)
    {
        std::string clsid = kp::guid::ToString(CLSID_LightPathDrive);
        const _ATL_REGMAP_ENTRY map[] = {{"CLSID", clsid.c_str()}, {nullptr, nullptr}};
        return _pAtlModule->UpdateRegistryFromResource(301, bRegister, map);
    }
    static UINT GetRegistryResourceID() { return 301; }
};

BEGIN_OBJECT_MAP(ObjectMap)
    OBJECT_ENTRY(CLSID_LightPathDrive, CRegisteredLightPathDrive)
END_OBJECT_MAP()

CComModule* const g_module = new CComModule;

BOOL Entry(HMODULE self, DWORD reason)
{
    if (reason == DLL_PROCESS_ATTACH) g_module->Init(ObjectMap, self, nullptr);
    return TRUE;
}
KP_MODULE_ENTRY(Entry);

}  // namespace

extern "C" KP_API HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    KP_MODULE_USE();
    return g_module->GetClassObject(rclsid, riid, ppv);
}

extern "C" KP_API HRESULT DllCanUnloadNow() { return S_FALSE; }

extern "C" KP_API HRESULT DllRegisterServer()
{
    KP_MODULE_USE();
    return g_module->RegisterServer(FALSE);
}
