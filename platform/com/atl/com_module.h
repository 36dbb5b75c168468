// The module object of a server (one static instance per program or library): its object
// map, lock count, class objects and registration.
//
//   BEGIN_OBJECT_MAP(ObjectMap)
//       OBJECT_ENTRY(CLSID_Thing, CThing)
//   END_OBJECT_MAP()
//   CComModule _Module;                      // or a class derived from it that overrides Unlock
//   _Module.Init(ObjectMap, self, &LIBID_ThingLib);
//
// Objects raise the lock count while they live; a server ends or a library may be unloaded
// when it is back at zero. A local server whose Unlock decides to end calls
// CoSuspendClassObjects before it posts its quit, so an activation that arrives meanwhile is
// sent on to a new server instead of creating an object that dies with this one. A library's exports are GetClassObject (DllGetClassObject),
// GetLockCount() == 0 (DllCanUnloadNow), RegisterServer(TRUE) and UnregisterServer(TRUE).
#pragma once

#include <string>

#include "platform/com/atl/com_critical_section.h"
#include "platform/com/runtime/unknwn.h"

// Creator of an object or class object: pv is the outer object (or the factory's creator).
using _ATL_CREATORFUNC = HRESULT(void* pv, REFIID riid, LPVOID* ppv);

struct _ATL_OBJMAP_ENTRY {
    const CLSID* pclsid;
    HRESULT (*pfnUpdateRegistry)(BOOL bRegister);
    _ATL_CREATORFUNC* pfnGetClassObject;
    _ATL_CREATORFUNC* pfnCreateInstance;
    IUnknown* pCF;  // the class object, made on first request
    UINT (*pfnGetRegistryResourceID)();  // 0: no script
};

// An extra replacement for a registry script: %szKey% becomes szData.
struct _ATL_REGMAP_ENTRY {
    const char* szKey;
    const char* szData;
};

class CComModule;
// The module object of the module (program or library) that includes this header.
__attribute__((visibility("hidden"))) inline CComModule* _pAtlModule = nullptr;

class KP_API CComModule {
public:
    CComModule();
    CComModule(const CComModule&) = delete;
    CComModule& operator=(const CComModule&) = delete;
    virtual ~CComModule() = default;

    // `plibid`: the module's type library (null: none). h: the module's handle (its load base).
    HRESULT Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const GUID* plibid = nullptr);
    // Releases the class objects made so far.
    void Term();

    virtual LONG Lock();
    virtual LONG Unlock();
    LONG GetLockCount() const { return m_nLockCnt; }
    HINSTANCE GetModuleInstance() const { return m_hInst; }

    // DllGetClassObject: CLASS_E_CLASSNOTAVAILABLE for a class not in the map.
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
    // Every class's script (or only pCLSID's) in map order, then the type library when asked.
    // Stops at the first failure.
    HRESULT RegisterServer(BOOL bRegTypeLib = FALSE, const CLSID* pCLSID = nullptr);
    // The same in reverse; goes on after a failure and returns the first one.
    HRESULT UnregisterServer(BOOL bUnRegTypeLib, const CLSID* pCLSID = nullptr);
    // Script `nResID` of this module with %MODULE% = the module's path and the given extras.
    HRESULT UpdateRegistryFromResource(UINT nResID, BOOL bRegister, const _ATL_REGMAP_ENTRY* pMapEntries = nullptr);
    HRESULT RegisterTypeLib();
    HRESULT UnRegisterTypeLib();
    // The ProgID that a mapped class's script gives it (no registry read); false when none.
    bool FindProgID(REFCLSID clsid, std::string& progId) const;
    std::string ModulePath() const;

    _ATL_OBJMAP_ENTRY* m_pObjMap = nullptr;
    HINSTANCE m_hInst = nullptr;
    GUID m_libid{};
    LONG m_nLockCnt = 0;
    CComCriticalSection m_csObjMap;
};

inline CComModule::CComModule()
{
    m_csObjMap.Init();  // never deleted: the module object outlives every thread
    _pAtlModule = this;
}

#define BEGIN_OBJECT_MAP(x) static _ATL_OBJMAP_ENTRY x[] = {
#define OBJECT_ENTRY(clsid, class)                                                                          \
    {&(clsid), &class ::UpdateRegistry, &class ::_ClassFactoryCreatorClass::CreateInstance,                \
     &class ::_CreatorClass::CreateInstance, nullptr, &class ::GetRegistryResourceID},
#define END_OBJECT_MAP() {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
