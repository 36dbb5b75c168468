#include "platform/com/runtime/class_activation.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/com/runtime/apartment.h"
#include "platform/base/debug.h"
#include "platform/com/rpc/class_registration.h"
#include "platform/com/rpc/local_server_activation.h"
#include "platform/module/library_loader.h"
#include "platform/registry/registry.h"

namespace {

// Class objects by CLSID, each holding one reference for the life of the process.
struct ClassCache {
    std::mutex mutex;
    std::unordered_map<CLSID, IUnknown*> factories;
};

ClassCache& Cache()
{
    static ClassCache* c = new ClassCache;
    return *c;
}

// Default value of HKCR\CLSID\{clsid}\<server>; false when the key or value is missing.
bool ServerPath(const std::string& clsidKey, const char* server, std::string& path)
{
    std::string sub = clsidKey + "\\" + server;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, sub.c_str(), 0, KEY_QUERY_VALUE, &key) != LONG(ERROR_SUCCESS)) return false;
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size);
    std::string value(size, '\0');
    if (rc == LONG(ERROR_SUCCESS) && size > 0)
        rc = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(key);
    if (rc != LONG(ERROR_SUCCESS) || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    value.resize(size);
    while (!value.empty() && value.back() == '\0') value.pop_back();
    path = value;
    return true;
}

// A new class object (one reference) from the library registered for the class.
// `localServer`: the class is served by another process instead.
HRESULT LoadClassObject(REFCLSID clsid, DWORD context, IUnknown** factory, bool* localServer)
{
    std::string clsidKey = "CLSID\\" + kp::guid::ToString(clsid);
    std::string path;
    bool inproc = (context & CLSCTX_INPROC_SERVER) && ServerPath(clsidKey, "InprocServer32", path) && !path.empty();
    if (!inproc) {
        std::string local;
        if ((context & CLSCTX_LOCAL_SERVER) && ServerPath(clsidKey, "LocalServer32", local)) {
            *localServer = true;
            return CO_E_SERVER_EXEC_FAILURE;
        }
        return REGDB_E_CLASSNOTREG;
    }
    // Modules stay loaded, and loading one twice gives the same module: no handle to keep.
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        kp::debug::Printf("CoGetClassObject %s: cannot load %s\n", clsidKey.c_str() + 6, path.c_str());
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    }
    auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    if (!get) return CO_E_ERRORINDLL;
    void* out = nullptr;
    HRESULT hr = get(clsid, IID_IUnknown, &out);
    if (FAILED(hr)) return hr;
    if (!out) return CO_E_ERRORINDLL;
    *factory = static_cast<IUnknown*>(out);
    return S_OK;
}

// The class object: one this process registered, else a cached or newly loaded one.
HRESULT FindClassObject(REFCLSID rclsid, DWORD dwClsContext, REFIID riid, LPVOID* ppv, bool* localServer)
{
    *ppv = nullptr;
    *localServer = false;
    if (kp::com::ThreadInitCount() == 0) return CO_E_NOTINITIALIZED;
    if (!(dwClsContext & CLSCTX_ALL)) return E_INVALIDARG;
    // A server's own classes are created in process, so singletons stay single.
    if (dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER))
        if (IUnknown* registered = kp::com::FindRegisteredClassObject(rclsid)) {
            HRESULT hr = registered->QueryInterface(riid, ppv);
            registered->Release();
            return hr;
        }
    IUnknown* factory = nullptr;
    {
        std::lock_guard<std::mutex> lock(Cache().mutex);
        auto it = Cache().factories.find(rclsid);
        if (it != Cache().factories.end()) (factory = it->second)->AddRef();
    }
    if (!factory) {
        // Loaded outside the lock: a library's attach may activate classes itself.
        IUnknown* loaded = nullptr;
        HRESULT hr = LoadClassObject(rclsid, dwClsContext, &loaded, localServer);
        if (FAILED(hr)) return hr;
        bool inserted = false;
        {
            std::lock_guard<std::mutex> lock(Cache().mutex);
            auto it = Cache().factories.emplace(rclsid, loaded);
            inserted = it.second;
            (factory = it.first->second)->AddRef();
        }
        if (!inserted) loaded->Release();  // another thread was first: use its class object
    }
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv)
{
    if (!ppv) return E_INVALIDARG;
    bool localServer = false;
    HRESULT hr = FindClassObject(rclsid, dwClsContext, riid, ppv, &localServer);
    if (localServer)
        kp::debug::Printf("CoGetClassObject %s: the class object of a local server stays in its process\n",
                          kp::guid::ToString(rclsid).c_str());
    return hr;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    bool localServer = false;
    HRESULT hr = FindClassObject(rclsid, dwClsContext, IID_IClassFactory, reinterpret_cast<void**>(&factory),
                                 &localServer);
    if (localServer) return pUnkOuter ? CLASS_E_NOAGGREGATION : kp::com::ActivateLocalServer(rclsid, riid, ppv);
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
    return hr;
}
