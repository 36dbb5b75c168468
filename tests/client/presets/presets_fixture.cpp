/*
 * Gives the preset tests two routes to the same stores: raw registry access under
 * HKEY_CURRENT_USER, and calls through the presets object that spread a 23-element array over its
 * long argument lists. A test can write by one route and check by the other. The calls through the
 * object need the fixture's SetUp to have run, while the raw helpers are static and need no
 * object.
 */
#include "tests/client/presets/presets_fixture.h"

#include "platform/base/errors.h"
#include "platform/registry/registry.h"

namespace kp::testing {

std::vector<BYTE> PresetsTest::Stored(const std::string& key, const std::string& name)
{
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return {};
    // A value larger than this buffer makes the query fail, so it comes back empty, just like a
    // missing one.
    BYTE data[1024];
    DWORD size = sizeof data;
    DWORD type = 0;
    LONG error = RegQueryValueExA(h, name.c_str(), nullptr, &type, data, &size);
    RegCloseKey(h);
    if (error != ERROR_SUCCESS) return {};
    return std::vector<BYTE>(data, data + size);
}

void PresetsTest::Plant(const std::string& key, const std::string& name, const std::string& text)
{
    HKEY h = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr));
    // The extra byte stores the terminator, which counts as part of REG_SZ data.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                            DWORD(text.size() + 1)));
    RegCloseKey(h);
}

HRESULT PresetsTest::Save(const std::string& name, LONG fill, std::vector<std::pair<int, LONG>> set)
{
    LONG f[23];
    for (LONG& v : f) v = fill;
    // Applied after the fill, so a given field replaces it, and the last pair wins if an index is
    // repeated.
    for (auto [index, value] : set) f[index] = value;
    return presets->SaveObservationMode(Name(name), f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9],
                                        f[10], f[11], f[12], f[13], f[14], f[15], f[16], f[17], f[18], f[19], f[20],
                                        f[21], f[22]);
}

HRESULT PresetsTest::Read(const std::string& name, LONG (&f)[23])
{
    return presets->ReadObservationMode(Name(name), &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8],
                                        &f[9], &f[10], &f[11], &f[12], &f[13], &f[14], &f[15], &f[16], &f[17],
                                        &f[18], &f[19], &f[20], &f[21], &f[22]);
}

}  // namespace kp::testing
