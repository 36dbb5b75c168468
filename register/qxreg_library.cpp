// libQxReg.so: the registration helper's module object and its four exports. It serves no
// class; its type library only gives the module a LIBID.
#include <string>

#include "idl/QxReg.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/atl/inproc_server_exports.h"
#include "platform/module/library_loader.h"
#include "platform/module/module_entry.h"
#include "platform/module/resource_tables.h"
#include "platform/module/version_marker.h"
#include "register/system_registration.h"

KP_DECLARE_VERSION();

namespace {

KP_STRING_TABLE({100, "QxReg"});

BEGIN_OBJECT_MAP(ObjectMap)
END_OBJECT_MAP()

CComModule* const g_module = new CComModule;  // immortal, like every module object here

BOOL Entry(HMODULE self, DWORD reason)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module->Init(ObjectMap, self, &LIBID_QxRegLib);
        DisableThreadLibraryCalls(self);
    } else if (reason == DLL_PROCESS_DETACH) {
        g_module->Term();
    }
    return TRUE;
}
KP_MODULE_ENTRY(Entry);

std::string HelperFolder()
{
    std::string path = g_module->ModulePath();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

extern "C" KP_API HRESULT DllRegisterServer()
{
    KP_MODULE_USE();
    return kp::qxreg::RegisterSystem(HelperFolder());
}

extern "C" KP_API HRESULT DllUnregisterServer()
{
    KP_MODULE_USE();
    return g_module->UnRegisterTypeLib();
}

KP_INPROC_CLASS_OBJECT_EXPORTS(g_module)
