// An in-process server of two classes, registered through its own scripts and type library.
#include <atomic>

#include "idl/AtlTest.h"
#include "platform/com/atl/atlcom.h"
#include "platform/module/module_entry.h"

namespace {

// Raised on each DllGetClassObject call, failing ones included, because the increment comes before
// the lookup. It is atomic so that requests from several threads are all counted.
std::atomic<int> g_classObjectRequests{0};

// The full-featured class: its name can be changed, Add sums, and Fail leaves an error text
// behind. Its map also has the agile entry, which CServerOther lacks.
class CServerCounter : public CComObjectRootEx<CComMultiThreadModel>,
                       public CComCoClass<CServerCounter, &CLSID_AtlServerCounter>,
                       public IDispatchImpl<IAtlCounter, &IID_IAtlCounter, &LIBID_ATLTESTLib> {
public:
    // The number must be that of this class's script in KP_REGISTRY_SCRIPTS below, here 301.
    DECLARE_REGISTRY_RESOURCEID(301)
    BEGIN_COM_MAP(CServerCounter)
        COM_INTERFACE_ENTRY(IAtlCounter)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    HRESULT get_Name(BSTR* pVal) override { return m_name.CopyTo(pVal); }
    // The comma runs the assignment first and then yields S_OK as the result.
    HRESULT put_Name(BSTR newVal) override { return m_name = newVal, S_OK; }
    HRESULT Add(LONG a, LONG b, LONG* sum) override { return *sum = a + b, S_OK; }
    // Stores the caller's text as the thread's error information, with this class and IAtlCounter
    // as its origin, and returns E_FAIL.
    HRESULT Fail(BSTR why) override { return AtlReportError(GetObjectCLSID(), why, IID_IAtlCounter, E_FAIL); }

private:
    CComBSTR m_name{"server"};
};

// Differs from CServerCounter in each method, so a caller can tell which class it got: the name is
// fixed, Add(5, 3) gives 2 instead of 8, and Fail returns its code without an error text.
class CServerOther : public CComObjectRootEx<CComMultiThreadModel>,
                     public CComCoClass<CServerOther, &CLSID_AtlServerOther>,
                     public IDispatchImpl<IAtlCounter, &IID_IAtlCounter, &LIBID_ATLTESTLib> {
public:
    DECLARE_REGISTRY_RESOURCEID(302)
    DECLARE_NOT_AGGREGATABLE(CServerOther)
    BEGIN_COM_MAP(CServerOther)
        COM_INTERFACE_ENTRY(IAtlCounter)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT get_Name(BSTR* pVal) override { return CComBSTR("other").CopyTo(pVal); }
    HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
    HRESULT Add(LONG a, LONG b, LONG* sum) override { return *sum = a - b, S_OK; }
    HRESULT Fail(BSTR) override { return E_FAIL; }
};

// Each script is found by its number. NoRemove keeps the shared CLSID parent when the server is
// unregistered, and ForceRemove empties an old class key before it is written anew. The round-trip
// test reads these keys by their literal class ids and texts, so a change here needs one there.
KP_REGISTRY_SCRIPTS(
    {301, R"(HKCR
{
    KpAtl.ServerCounter.1 = s 'ServerCounter Class'
    {
        CLSID = s '{6B0B6C1E-3D2A-4C55-9E61-0A1B2C3D4E20}'
    }
    KpAtl.ServerCounter = s 'ServerCounter Class'
    {
        CLSID = s '{6B0B6C1E-3D2A-4C55-9E61-0A1B2C3D4E20}'
        CurVer = s 'KpAtl.ServerCounter.1'
    }
    NoRemove CLSID
    {
        ForceRemove {6B0B6C1E-3D2A-4C55-9E61-0A1B2C3D4E20} = s 'ServerCounter Class'
        {
            ProgID = s 'KpAtl.ServerCounter.1'
            VersionIndependentProgID = s 'KpAtl.ServerCounter'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{6B0B6C1E-3D2A-4C55-9E61-0A1B2C3D4E00}'
        }
    }
})"},
    {302, R"(HKCR
{
    NoRemove CLSID
    {
        ForceRemove {6B0B6C1E-3D2A-4C55-9E61-0A1B2C3D4E21} = s 'ServerOther Class'
        {
            ProgID = s 'KpAtl.ServerOther.1'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Free'
            }
        }
    }
})"});

// The module goes through this map both to find a class object and to register, so a class without
// an entry can be neither created nor registered.
BEGIN_OBJECT_MAP(ObjectMap)
    OBJECT_ENTRY(CLSID_AtlServerCounter, CServerCounter)
    OBJECT_ENTRY(CLSID_AtlServerOther, CServerOther)
END_OBJECT_MAP()

CComModule _Module;

BOOL Entry(HMODULE self, DWORD reason)
{
    // The exports below all work through _Module, so it gets its map, handle and type library as
    // the library loads. Other reasons, such as thread attach, must not initialise it again.
    if (reason == DLL_PROCESS_ATTACH) _Module.Init(ObjectMap, self, &LIBID_ATLTESTLib);
    return TRUE;
}
KP_MODULE_ENTRY(Entry);

}  // namespace

extern "C" KP_API HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    ++g_classObjectRequests;
    return _Module.GetClassObject(rclsid, riid, ppv);
}
// S_FALSE keeps the library loaded for as long as the module's lock count is above zero.
extern "C" KP_API HRESULT DllCanUnloadNow() { return _Module.GetLockCount() == 0 ? S_OK : S_FALSE; }
// TRUE includes the type library along with the scripts of the mapped classes; DllUnregisterServer
// passes the same so that both are removed.
extern "C" KP_API HRESULT DllRegisterServer() { return _Module.RegisterServer(TRUE); }
extern "C" KP_API HRESULT DllUnregisterServer() { return _Module.UnregisterServer(TRUE); }
// How often DllGetClassObject was asked, for the class cache test.
extern "C" KP_API int KpAtlServerClassObjectRequests() { return g_classObjectRequests.load(); }
