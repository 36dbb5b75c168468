// libKolParam2.so: the in-process server of the enumeration list and the extension object,
// with its registration scripts and type library.
#include <atomic>

#include "platform/com/atl/inproc_server_exports.h"
#include "platform/kolparam/param_enum_list.h"
#include "platform/kolparam/param_extension.h"
#include "platform/module/module_entry.h"
#include "platform/module/version_marker.h"

KP_DECLARE_VERSION();

namespace {

// The ids 101 and 102 are the ones the two classes name in DECLARE_REGISTRY_RESOURCEID, so a
// change here must be made there too. In ATL registrar syntax NoRemove keeps the CLSID key, shared
// with other servers, when this one unregisters, while ForceRemove clears the class's own key
// before writing it afresh. %MODULE% stands for this library's path.
KP_REGISTRY_SCRIPTS(
    {101, R"(HKCR
{
    KolParam2.ParamEnumList.1 = s 'Parameter enumeration list'
    {
        CLSID = s '{A5D5C970-1DF8-44A5-9B2A-E9E9428D17D7}'
    }
    KolParam2.ParamEnumList = s 'Parameter enumeration list'
    {
        CLSID = s '{A5D5C970-1DF8-44A5-9B2A-E9E9428D17D7}'
        CurVer = s 'KolParam2.ParamEnumList.1'
    }
    NoRemove CLSID
    {
        ForceRemove {A5D5C970-1DF8-44A5-9B2A-E9E9428D17D7} = s 'Parameter enumeration list'
        {
            ProgID = s 'KolParam2.ParamEnumList.1'
            VersionIndependentProgID = s 'KolParam2.ParamEnumList'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{3C172A85-6C20-44AC-A486-AC3BFECA9371}'
        }
    }
})"},
    {102, R"(HKCR
{
    KolParam2.ParamExtension.1 = s 'Parameter extension object'
    {
        CLSID = s '{A648AA76-BA8E-4CDA-999C-26A77346D0D8}'
    }
    KolParam2.ParamExtension = s 'Parameter extension object'
    {
        CLSID = s '{A648AA76-BA8E-4CDA-999C-26A77346D0D8}'
        CurVer = s 'KolParam2.ParamExtension.1'
    }
    NoRemove CLSID
    {
        ForceRemove {A648AA76-BA8E-4CDA-999C-26A77346D0D8} = s 'Parameter extension object'
        {
            ProgID = s 'KolParam2.ParamExtension.1'
            VersionIndependentProgID = s 'KolParam2.ParamExtension'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{3C172A85-6C20-44AC-A486-AC3BFECA9371}'
        }
    }
})"});

// Ties class ids to the C++ classes behind them. They must agree with the CLSID texts in the
// scripts above, or the registry would lead to a class that the map does not hold.
BEGIN_OBJECT_MAP(ObjectMap)
    OBJECT_ENTRY(CLSID_KolParamEnumList, CKolParamEnumList)
    OBJECT_ENTRY(CLSID_KolParamExtension, CKolParamExtension)
END_OBJECT_MAP()

CComModule* const g_module = new CComModule;  // immortal: objects may outlive static destructors

BOOL Entry(HMODULE self, DWORD reason)
{
    // Init gives g_module the map, the module handle and the type library id. The exports below
    // work through g_module, so this has to come before them; other reasons need no work and still
    // report success.
    if (reason == DLL_PROCESS_ATTACH) g_module->Init(ObjectMap, self, &LIBID_KolParam2Lib);
    return TRUE;
}
KP_MODULE_ENTRY(Entry);

}  // namespace

KP_INPROC_CLASS_OBJECT_EXPORTS(g_module)

extern "C" KP_API HRESULT DllRegisterServer()
{
    KP_MODULE_USE();
    // TRUE includes the type library, which the TypeLib ids in the scripts refer to.
    return g_module->RegisterServer(TRUE);
}

extern "C" KP_API HRESULT DllUnregisterServer()
{
    KP_MODULE_USE();
    return g_module->UnregisterServer(TRUE);
}
