// The class object and the class-level declarations of a creatable framework class.
//
//   class CThing : public CComObjectRootEx<CComMultiThreadModel>,
//                  public CComCoClass<CThing, &CLSID_Thing>, public IThing {
//   public:
//       DECLARE_REGISTRY_RESOURCEID(101)
//       BEGIN_COM_MAP(CThing) ... END_COM_MAP()
//   };
#pragma once

#include "platform/com/atl/com_module.h"
#include "platform/com/atl/com_object.h"
#include "platform/com/atl/com_object_root.h"

class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComGlobalsThreadModel> {
public:
    BEGIN_COM_MAP(CComClassFactory)
        COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    virtual ~CComClassFactory() = default;

    // An aggregating creation must ask for IUnknown (CLASS_E_NOAGGREGATION otherwise).
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) override
    {
        if (!ppvObj) return E_POINTER;
        *ppvObj = nullptr;
        if (pUnkOuter && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        if (!m_pfnCreateInstance) return E_UNEXPECTED;
        return m_pfnCreateInstance(pUnkOuter, riid, ppvObj);
    }
    HRESULT LockServer(BOOL fLock) override
    {
        if (fLock) kp::atl::ModuleLock();
        else kp::atl::ModuleUnlock();
        return S_OK;
    }
    // The creator passes the class's creator function here.
    void SetVoid(void* pv) { m_pfnCreateInstance = reinterpret_cast<_ATL_CREATORFUNC*>(pv); }

    _ATL_CREATORFUNC* m_pfnCreateInstance = nullptr;
};

#define DECLARE_CLASSFACTORY_EX(cf) using _ClassFactoryCreatorClass = CComCreator<CComObjectNoLock<cf>>;
#define DECLARE_CLASSFACTORY() DECLARE_CLASSFACTORY_EX(CComClassFactory)
#define DECLARE_AGGREGATABLE(x) \
    using _CreatorClass = CComCreator2<CComCreator<CComObject<x>>, CComCreator<CComPolyObject<x>>>;
#define DECLARE_NOT_AGGREGATABLE(x) \
    using _CreatorClass = CComCreator2<CComCreator<CComObject<x>>, CComFailCreator<CLASS_E_NOAGGREGATION>>;
#define DECLARE_POLY_AGGREGATABLE(x) using _CreatorClass = CComCreator<CComPolyObject<x>>;
// FinalConstruct always runs inside a temporary reference here.
#define DECLARE_PROTECT_FINAL_CONSTRUCT()

// The class's registry script is script `id` of the module (see registry_resources.h).
#define DECLARE_REGISTRY_RESOURCEID(id)                                                              \
    static HRESULT UpdateRegistry(BOOL bRegister)                                                    \
    {                                                                                                \
        return _pAtlModule ? _pAtlModule->UpdateRegistryFromResource(id, bRegister) : E_UNEXPECTED; \
    }                                                                                                \
    static UINT GetRegistryResourceID() { return id; }
#define DECLARE_NO_REGISTRY() \
    static HRESULT UpdateRegistry(BOOL) { return S_OK; }

template <class T, const CLSID* pclsid>
class CComCoClass {
public:
    DECLARE_CLASSFACTORY()
    DECLARE_AGGREGATABLE(T)
    static const CLSID& GetObjectCLSID() { return *pclsid; }
    static UINT GetRegistryResourceID() { return 0; }
};
