// Small helpers shared by the registry tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/base/errors.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"

namespace kp::testing {

// The file behind HKEY_CURRENT_USER.
inline std::string UserHivePath() { return Sandbox::RegistryDir() + "/user.hive"; }

inline std::string FileBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty string, not a failure.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void PutFile(const std::string& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // when this returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline HKEY CreateKey(HKEY root, const char* path)
{
    HKEY key = nullptr;
    // A failure is recorded but does not stop the test, and the caller then goes on with the
    // returned handle.
    EXPECT_EQ(LONG(ERROR_SUCCESS),
              RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    return key;
}

inline LONG SetBytes(HKEY key, const char* name, const std::string& bytes, DWORD type = REG_SZ)
{
    // Stores exactly the bytes given: "abc\0"s is four bytes with its terminator, "abc" three
    // without.
    return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
}

// The value's bytes, or "<error N>".
inline std::string QueryBytes(HKEY key, const char* name, DWORD* type = nullptr)
{
    DWORD size = 0;
    // Asks for the size first, with no buffer, and then fetches the data into a string of that
    // size.
    LONG rc = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return "<error " + std::to_string(rc) + ">";
    std::string data(size, '\0');
    rc = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (rc != ERROR_SUCCESS) return "<error " + std::to_string(rc) + ">";
    data.resize(size);
    return data;
}

}  // namespace kp::testing
