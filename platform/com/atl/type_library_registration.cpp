/*
 * Writes and removes the HKEY_CLASSES_ROOT\TypeLib entries for one version of a type library.
 * Registration and removal build the same version key from LIBID, major and minor, so a library
 * must be unregistered with the numbers it was registered with. Registration is a chain of
 * default-value writes that stops at the first failure and leaves the keys written before it in
 * place.
 */
#include "platform/com/atl/type_library_registration.h"

#include <cstdio>
#include <string>

#include "platform/registry/registry.h"

namespace {

std::string VersionKey(REFGUID libid, WORD major, WORD minor)
{
    char version[16];
    // Both parts are hexadecimal, so version 10.1 becomes "a.1".
    std::snprintf(version, sizeof version, "%x.%x", unsigned(major), unsigned(minor));
    return "TypeLib\\" + kp::guid::ToString(libid) + "\\" + version;
}

LONG SetDefault(HKEY parent, const std::string& sub, const std::string& value)
{
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(parent, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != LONG(ERROR_SUCCESS)) return rc;
    // The size counts the terminating null, as REG_SZ data needs.
    rc = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    LONG closeRc = RegCloseKey(key);
    return rc != LONG(ERROR_SUCCESS) ? rc : closeRc;
}

}  // namespace

HRESULT RegisterTypeLib(const kp::com::LibraryDesc& library, const char* fullPath, const char* helpDir)
{
    if (!fullPath || !*fullPath) return E_INVALIDARG;
    std::string path = fullPath;
    // "/opt/a/lib.so" yields "/opt/a"; a path with no slash yields an empty folder.
    std::string dir = helpDir ? std::string(helpDir) : path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    std::string base = VersionKey(library.libid, library.majorVersion, library.minorVersion);
    std::string help = library.help && *library.help ? library.help : library.name;
    LONG rc = SetDefault(HKEY_CLASSES_ROOT, base, help);
    if (rc == LONG(ERROR_SUCCESS)) rc = SetDefault(HKEY_CLASSES_ROOT, base + "\\0\\linux64", path);
    if (rc == LONG(ERROR_SUCCESS)) rc = SetDefault(HKEY_CLASSES_ROOT, base + "\\FLAGS", "0");
    if (rc == LONG(ERROR_SUCCESS)) rc = SetDefault(HKEY_CLASSES_ROOT, base + "\\HELPDIR", dir);
    return rc == LONG(ERROR_SUCCESS) ? S_OK : HRESULT_FROM_WIN32(DWORD(rc));
}

HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID)
{
    std::string base = VersionKey(libID, wVerMajor, wVerMinor);
    LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, base.c_str());
    if (rc == LONG(ERROR_FILE_NOT_FOUND)) return TYPE_E_REGISTRYACCESS;
    if (rc != LONG(ERROR_SUCCESS)) return HRESULT_FROM_WIN32(DWORD(rc));
    // The LIBID key goes with its last version; other versions keep it.
    std::string libKey = "TypeLib\\" + kp::guid::ToString(libID);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, libKey.c_str(), 0, KEY_READ, &key) == LONG(ERROR_SUCCESS)) {
        char name[64];
        DWORD cch = sizeof name;
        // Asks for the first subkey only. Another status, such as a name too long for the buffer,
        // counts as not empty, so the LIBID key goes only when it surely has no subkeys.
        bool empty = RegEnumKeyExA(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr) == LONG(ERROR_NO_MORE_ITEMS);
        RegCloseKey(key);
        if (empty) RegDeleteKeyA(HKEY_CLASSES_ROOT, libKey.c_str());
    }
    return S_OK;
}
