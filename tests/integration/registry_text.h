// A text value under HKEY_CLASSES_ROOT, for tests that register classes in the sandbox.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry.h"

namespace kp::testing {

inline void SetRegistryText(const std::string& key, const char* name, const std::string& value)
{
    HKEY h = nullptr;
    ASSERT_EQ(LONG(ERROR_SUCCESS), RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                   nullptr, &h, nullptr));
    ASSERT_EQ(LONG(ERROR_SUCCESS), RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                                  DWORD(value.size() + 1)));
    RegCloseKey(h);
}

}  // namespace kp::testing
