// Key names the store cannot hold must fail the script when it is parsed, before a first key
// is written, so a registration never stops half done.
#include <gtest/gtest.h>

#include "platform/registry/registrar.h"
#include "platform/registry/registry.h"

namespace {

bool KeyExists(const char* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

TEST(RegistrarNames, ControlCharacterInKeyNameWritesNothing)
{
    CRegObject ro;
    ASSERT_EQ(S_OK, ro.AddReplacement("BAD", "x\ny"));
    const char* scripts[] = {
        "HKCU { T { A } T { %BAD% } }",  // through a replacement
        "HKCU { T { A } T { 'x\ty' } }",  // quoted
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        EXPECT_EQ(DISP_E_EXCEPTION, ro.StringRegister(script));
        EXPECT_FALSE(KeyExists("T"));
    }
}

}  // namespace
