/*
 * Works on an object map, an array that ends at the entry whose pclsid is null. Init stores the
 * map, and the other calls walk it. GetClassObject makes class objects on demand and keeps them in
 * the entries' pCF slots, which Term empties again, both under m_csObjMap. Registration runs the
 * entries' registry functions inside a write batch, while UpdateRegistryFromResource turns a
 * script plus replacements into registry changes.
 */
#include "platform/com/atl/com_module.h"

#include "platform/base/debug.h"
#include "platform/com/atl/registry_resources.h"
#include "platform/com/atl/type_library_registration.h"
#include "platform/kernel/interlocked.h"
#include "platform/module/library_loader.h"
#include "platform/registry/hive_store.h"
#include "platform/registry/registrar.h"

// The map is kept by pointer and its pCF slots are written later, so the array must outlive the
// module's use of it. The library id is copied; a null plibid becomes GUID_NULL, which the type
// library methods refuse.
HRESULT CComModule::Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const GUID* plibid)
{
    m_pObjMap = p;
    m_hInst = h;
    m_libid = plibid ? *plibid : GUID_NULL;
    return S_OK;
}

void CComModule::Term()
{
    if (!m_pObjMap) return;
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid; ++e) {
        // The slot is emptied under the lock but released outside it, because Release can run a
        // destructor. No other thread can fetch the pointer once the slot is null, and a second
        // Term finds nothing to release.
        m_csObjMap.Lock();
        IUnknown* cf = e->pCF;
        e->pCF = nullptr;
        m_csObjMap.Unlock();
        if (cf) cf->Release();
    }
}

LONG CComModule::Lock() { return InterlockedIncrement(&m_nLockCnt); }

LONG CComModule::Unlock() { return InterlockedDecrement(&m_nLockCnt); }

HRESULT CComModule::GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!m_pObjMap) return CLASS_E_CLASSNOTAVAILABLE;
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e->pclsid; ++e) {
        if (*e->pclsid != rclsid) continue;
        if (!e->pfnGetClassObject) return CLASS_E_CLASSNOTAVAILABLE;
        HRESULT hr = S_OK;
        m_csObjMap.Lock();
        // Creation stays under the lock so that two first requests cannot make two class objects.
        // The map owns this reference until Term. The entry's pfnCreateInstance travels as the
        // creator's pv argument.
        if (!e->pCF) hr = e->pfnGetClassObject(reinterpret_cast<void*>(e->pfnCreateInstance), IID_IUnknown,
                                               reinterpret_cast<void**>(&e->pCF));
        // The caller's own reference is taken before the lock is dropped, so Term cannot release
        // the object in between.
        if (e->pCF) hr = e->pCF->QueryInterface(riid, ppv);
        m_csObjMap.Unlock();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CComModule::RegisterServer(BOOL bRegTypeLib, const CLSID* pCLSID)
{
    // Every key of the registration in one rewrite of each hive.
    kp::registry::WriteBatch batch;
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
        if (pCLSID && *pCLSID != *e->pclsid) continue;
        HRESULT hr = e->pfnUpdateRegistry(TRUE);
        if (FAILED(hr)) return hr;
    }
    const HRESULT hr = bRegTypeLib ? RegisterTypeLib() : S_OK;
    const LONG written = batch.End();
    // A type library failure takes precedence; the batch's write error is returned only when
    // everything before it succeeded.
    return FAILED(hr) || written == ERROR_SUCCESS ? hr : HRESULT_FROM_WIN32(written);
}

HRESULT CComModule::UnregisterServer(BOOL bUnRegTypeLib, const CLSID* pCLSID)
{
    kp::registry::WriteBatch batch;
    HRESULT first = S_OK;
    if (bUnRegTypeLib) first = UnRegisterTypeLib();
    if (!m_pObjMap) return first;
    _ATL_OBJMAP_ENTRY* end = m_pObjMap;
    while (end->pclsid) ++end;
    // Starts at the terminator and steps back before each use, so with three entries it visits 2,
    // 1, 0, and an empty map gives no pass.
    for (_ATL_OBJMAP_ENTRY* e = end; e != m_pObjMap;) {
        --e;
        if (pCLSID && *pCLSID != *e->pclsid) continue;
        HRESULT hr = e->pfnUpdateRegistry(FALSE);
        if (SUCCEEDED(first) && FAILED(hr)) first = hr;
    }
    const LONG written = batch.End();
    return FAILED(first) || written == ERROR_SUCCESS ? first : HRESULT_FROM_WIN32(written);
}

std::string CComModule::ModulePath() const
{
    char path[4096];
    DWORD n = GetModuleFileNameA(m_hInst, path, sizeof path);
    // A full buffer means the path was cut short, so it counts as a failure just like 0.
    if (n == 0 || n >= sizeof path) return "";
    return std::string(path, n);
}

HRESULT CComModule::UpdateRegistryFromResource(UINT nResID, BOOL bRegister, const _ATL_REGMAP_ENTRY* pMapEntries)
{
    const char* script = kp::atl::FindRegistryScript(m_hInst, nResID);
    if (!script) {
        kp::debug::Printf("no registry script %u in this module\n", nResID);
        return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
    }
    std::string path = ModulePath();
    if (path.empty()) return kp::HResultFromLastError();
    CRegObject ro;
    ro.AddReplacement("MODULE", path.c_str());
    for (const _ATL_REGMAP_ENTRY* m = pMapEntries; m && m->szKey; ++m) {
        HRESULT hr = ro.AddReplacement(m->szKey, m->szData);
        if (FAILED(hr)) return hr;
    }
    return bRegister ? ro.StringRegister(script) : ro.StringUnregister(script);
}

HRESULT CComModule::RegisterTypeLib()
{
    const kp::com::LibraryDesc* lib = kp::com::FindLibrary(m_libid);
    // A library id is required: RegisterServer(TRUE) on a module without one fails here, after the
    // class scripts have already run.
    if (m_libid == GUID_NULL || !lib) return TYPE_E_LIBNOTREGISTERED;
    std::string path = ModulePath();
    if (path.empty()) return kp::HResultFromLastError();
    // The leading :: is needed, as the plain name would find this member, which takes no
    // arguments.
    return ::RegisterTypeLib(*lib, path.c_str(), nullptr);
}

HRESULT CComModule::UnRegisterTypeLib()
{
    const kp::com::LibraryDesc* lib = kp::com::FindLibrary(m_libid);
    if (m_libid == GUID_NULL || !lib) return TYPE_E_LIBNOTREGISTERED;
    return ::UnRegisterTypeLib(lib->libid, lib->majorVersion, lib->minorVersion, 0);
}

bool CComModule::FindProgID(REFCLSID clsid, std::string& progId) const
{
    for (const _ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
        if (*e->pclsid != clsid || !e->pfnGetRegistryResourceID) continue;
        const char* script = kp::atl::FindRegistryScript(m_hInst, e->pfnGetRegistryResourceID());
        // The first matching entry decides; later entries are not tried even if its script yields
        // no ProgID.
        return script && kp::registry::ScriptProgId(script, clsid, progId);
    }
    return false;
}
