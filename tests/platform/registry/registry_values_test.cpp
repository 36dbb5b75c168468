/*
 * Tests registry values: their bytes, types, names, sizes and order, and the arguments the calls
 * refuse. Samples holds data that is awkward to store as text; it is written here, read back
 * through the same handle, and then read by a child process, which has to get it from the stored
 * hive. The child prints one line for each value, with the data in hex so that zeros and line
 * breaks survive the trip. The other tests cover short buffers, names in another case, enumeration
 * after changes, and handles that are closed or were never valid.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "registry_test_support.h"

using namespace kp::testing;

namespace {

using namespace std::string_literals;

// One value to store. The bytes are kept in a string with its own length, because many samples
// contain zeros or lack a terminator.
struct Sample {
    const char* name;
    DWORD type;
    std::string bytes;
};

// Data that must come back byte for byte, also in another process.
const std::vector<Sample>& Samples()
{
    // The s suffix keeps embedded zeros: "2\0"s is two bytes, while a plain literal would stop
    // before the zero. The order matters too, as the child is expected to list the values in it.
    static const std::vector<Sample> samples = {
        {"LogLevel", REG_SZ, "2\0"s},
        {"DeviceType", REG_SZ, "1943\0\0\0\0"s},  // zero-filled fixed buffer
        {"NoTerminator", REG_SZ, "abc"},
        {"Empty", REG_SZ, ""},
        {"Escapes", REG_SZ, "q\"b\\s\n\r\t\x01\x7f end\0"s},
        {"Utf8", REG_SZ, "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5 \xF0\x9F\x94\xAC\0"s},
        {"NotUtf8", REG_SZ, "\xFF\xC3(\xED\xA0\x80\0"s},
        {"Path", REG_EXPAND_SZ, "%ProgramFiles%\\Kavro\\Fotelyn.DLL\0"s},
        {"TypesSupported", REG_DWORD, "\x07\x00\x00\x00"s},
        {"Big", REG_DWORD, "\xEF\xBE\xAD\xDE"s},
        {"", REG_SZ, "default\0"s},
        {"=[odd] @name\\", REG_SZ, "x\0"s},
    };
    return samples;
}

std::string Hex(const std::string& s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, since a byte such as 0xFF in a signed char would be negative and index outside the
    // digits.
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Prints every value of a key as "name|type|hex bytes", in enumeration order.
KP_TEST_CHILD(DumpValues)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, args.at(0).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
    for (DWORD i = 0;; ++i) {
        char name[257];
        DWORD cchName = sizeof name, type = 0, cb = 0;
        // The first call, without a data buffer, learns the type and the size; the second fetches
        // the data.
        LONG rc = RegEnumValueA(key, i, name, &cchName, nullptr, &type, nullptr, &cb);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return 2;
        std::string data(cb, '\0');
        // The first call left the length of the name here, which has no room for the terminator,
        // so the full size is set again.
        cchName = sizeof name;
        if (RegEnumValueA(key, i, name, &cchName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &cb))
            return 3;
        // The LogLevel sample, of type 1 with the bytes "2" and zero, comes out as
        // "LogLevel|1|3200".
        ChildSay(std::string(name) + "|" + std::to_string(type) + "|" + Hex(data));
    }
    ChildSay("end");
    RegCloseKey(key);
    return 0;
}

TEST(RegistryValues, DataComesBackByteForByteInThisAndAnotherProcess)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Kavro\\DoZud\\Samples");
    for (const auto& s : Samples()) ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(key, s.name, s.bytes, s.type)) << s.name;
    for (const auto& s : Samples()) {
        DWORD type = 0;
        // Each query checks the type together with the bytes, so a DWORD that came back as text
        // would be noticed.
        EXPECT_EQ(s.bytes, QueryBytes(key, s.name, &type)) << s.name;
        EXPECT_EQ(s.type, type) << s.name;
    }
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegCloseKey(key));

    auto child = Child::Start("DumpValues", {"Software\\Kavro\\DoZud\\Samples"});
    // The lines are matched in turn, which also checks that the values enumerate in the order they
    // were set.
    for (const auto& s : Samples())
        child.ExpectLine(std::string(s.name) + "|" + std::to_string(s.type) + "|" + Hex(s.bytes));
    child.ExpectLine("end");
    EXPECT_EQ(0, child.Wait());
}

TEST(RegistryValues, SizesAndShortBuffers)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Kavro\\DoZud\\Sizes");
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(key, "Text", "hello\0"s));
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(key, "Bare", "abc"));

    DWORD type = 0, cb = 0;
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &cb));
    // Five letters and the stored zero; a query without a buffer succeeds and only reports the
    // size.
    EXPECT_EQ(6u, cb);
    EXPECT_EQ(REG_SZ, type);

    char buf[16];
    // Filled with X so that a partial copy or a missing terminator would be visible.
    std::memset(buf, 'X', sizeof buf);
    // Three of the six bytes: the call must fail as a whole and not deliver a truncated value.
    cb = 3;
    EXPECT_EQ(LONG(ERROR_MORE_DATA), RegQueryValueExA(key, "Text", nullptr, &type, (BYTE*)buf, &cb));
    EXPECT_EQ(6u, cb);  // the size it needs
    EXPECT_EQ('X', buf[0]);

    cb = 6;
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegQueryValueExA(key, "Text", nullptr, nullptr, (BYTE*)buf, &cb));
    EXPECT_STREQ("hello", buf);

    // Stored without its zero: terminated when there is room, size unchanged.
    std::memset(buf, 'X', sizeof buf);
    // 16 bytes leave room for a zero after "abc", yet the reported size stays 3, the size that was
    // stored.
    cb = sizeof buf;
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegQueryValueExA(key, "Bare", nullptr, nullptr, (BYTE*)buf, &cb));
    EXPECT_EQ(3u, cb);
    EXPECT_STREQ("abc", buf);

    // Enumeration: name buffer counts the terminator; data too small reports its size.
    char name[5];
    DWORD cchName = 4;  // "Text" needs 5
    EXPECT_EQ(LONG(ERROR_MORE_DATA), RegEnumValueA(key, 0, name, &cchName, nullptr, nullptr, nullptr, nullptr));
    cchName = 5;
    // The name now fits but the data does not: 2 bytes are offered and 6 are needed.
    cb = 2;
    EXPECT_EQ(LONG(ERROR_MORE_DATA), RegEnumValueA(key, 0, name, &cchName, nullptr, &type, (BYTE*)buf, &cb));
    EXPECT_EQ(6u, cb);
    cchName = 5;
    cb = sizeof buf;
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegEnumValueA(key, 0, name, &cchName, nullptr, &type, (BYTE*)buf, &cb));
    EXPECT_EQ(4u, cchName);
    EXPECT_STREQ("Text", name);
    cchName = 5;
    // The key holds two values, Text and Bare, so index 2 is the first one past the end.
    EXPECT_EQ(LONG(ERROR_NO_MORE_ITEMS), RegEnumValueA(key, 2, name, &cchName, nullptr, nullptr, nullptr, nullptr));

    EXPECT_EQ(LONG(ERROR_FILE_NOT_FOUND), RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &cb));
    EXPECT_EQ(LONG(ERROR_FILE_NOT_FOUND), RegDeleteValueA(key, "Missing"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    // Deleting finds the name regardless of case, just as reading does.
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegDeleteValueA(key, "TEXT"));
    EXPECT_EQ("<error 2>", QueryBytes(key, "Text"));
    RegCloseKey(key);
}

TEST(RegistryValues, NamesIgnoreCaseAndKeepTheirCase)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Kavro\\DoZud\\LogLevel");
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(key, "LogLevel", "1\0"s));
    // Replaces the data of the value above but not its spelling, so enumeration still gives
    // "LogLevel".
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(key, "LOGLEVEL", "3\0"s));
    EXPECT_EQ("3\0"s, QueryBytes(key, "loglevel"));

    char name[257];
    DWORD cchName = sizeof name;
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegEnumValueA(key, 0, name, &cchName, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("LogLevel", name);
    cchName = sizeof name;
    // Nothing at index 1 proves that the second set did not add another value.
    EXPECT_EQ(LONG(ERROR_NO_MORE_ITEMS), RegEnumValueA(key, 1, name, &cchName, nullptr, nullptr, nullptr, nullptr));

    HKEY again = nullptr;
    DWORD disposition = 0;
    // Key paths follow the same rule: another spelling opens the existing key, and the enumeration
    // below returns the name it was created with.
    ASSERT_EQ(LONG(ERROR_SUCCESS), RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\kavro\\DOZUD\\loglevel", 0, nullptr,
                                                   0, KEY_ALL_ACCESS, nullptr, &again, &disposition));
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
    EXPECT_EQ("3\0"s, QueryBytes(again, "LogLevel"));
    HKEY dozud = nullptr;
    ASSERT_EQ(LONG(ERROR_SUCCESS), RegOpenKeyExA(HKEY_CURRENT_USER, "software\\KAVRO\\dozud", 0, KEY_READ, &dozud));
    cchName = sizeof name;
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegEnumKeyExA(dozud, 0, name, &cchName, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("LogLevel", name);
    for (HKEY k : {key, again, dozud}) RegCloseKey(k);
}

TEST(RegistryValues, EnumerationFollowsInsertionOrder)
{
    // As the observation-mode store reads it: 257-byte buffers, sizes reset before each call.
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Kavro\\DoZud\\ObservationMode\\app.exe\\ModeName2");
    std::string record(256, '\0');
    for (const char* n : {"Zeta", "alpha", "Mid", "beta"}) ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(key, n, record));
    // The text is 20 characters, and 236 zeros bring it to the 256 bytes of the other records.
    // Setting an existing name under another spelling must keep its place in the order.
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(key, "ALPHA", "1.00,2.00,0,0,0,3.00" + std::string(236, '\0')));
    // Deleting gives up the place, so Mid goes to the end when it is set again.
    ASSERT_EQ(LONG(ERROR_SUCCESS), RegDeleteValueA(key, "Mid"));
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(key, "Mid", record));

    std::vector<std::string> names;
    char name[257];
    BYTE data[257];
    for (DWORD i = 0;; ++i) {
        // Both sizes are overwritten by the call, so they start afresh for each index.
        DWORD cchName = sizeof name, cb = sizeof data, type = 0;
        LONG rc = RegEnumValueA(key, i, name, &cchName, nullptr, &type, data, &cb);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(LONG(ERROR_SUCCESS), rc);
        EXPECT_EQ(256u, cb);
        names.push_back(name);
    }
    // "alpha" keeps its second place and first spelling after the overwrite, while Mid has moved
    // from third to last.
    EXPECT_EQ((std::vector<std::string>{"Zeta", "alpha", "beta", "Mid"}), names);
    RegCloseKey(key);
}

TEST(RegistryValues, BadArgumentsAreRefused)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Kavro\\Args");
    DWORD two = 2;
    const BYTE bin[] = {1, 2, 3};
    EXPECT_EQ(LONG(ERROR_INVALID_PARAMETER), RegSetValueExA(key, "Bin", 0, 3 /* binary */, bin, sizeof bin));
    // A DWORD must come with exactly its four bytes; the same variable is accepted with size 4
    // further down.
    EXPECT_EQ(LONG(ERROR_INVALID_PARAMETER), RegSetValueExA(key, "Short", 0, REG_DWORD, (const BYTE*)&two, 2));
    // No data pointer, yet a size of 4: there is nothing to read the bytes from.
    EXPECT_EQ(LONG(ERROR_INVALID_PARAMETER), RegSetValueExA(key, "Null", 0, REG_SZ, nullptr, 4));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    BYTE buf[4];
    // A buffer without a size would leave the call unable to know how much it may write.
    EXPECT_EQ(LONG(ERROR_INVALID_PARAMETER), RegQueryValueExA(key, "x", nullptr, nullptr, buf, nullptr));
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegSetValueExA(key, "Four", 0, REG_DWORD, (const BYTE*)&two, 4));

    HKEY made = nullptr;
    // A leading backslash, an empty part between two backslashes, and a control character in the
    // name.
    for (const char* bad : {"\\Lead", "a\\\\b", "tab\there"})
        EXPECT_EQ(LONG(ERROR_BAD_PATHNAME),
                  RegCreateKeyExA(key, bad, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr))
            << bad;
    // None of the refused paths may hand out a handle.
    EXPECT_EQ(nullptr, made);

    // Closed or made-up handles are refused, never followed.
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegCloseKey(key));
    // The second close of the same handle is an error and not a silent success.
    EXPECT_EQ(LONG(ERROR_INVALID_HANDLE), RegCloseKey(key));
    EXPECT_EQ(LONG(ERROR_INVALID_HANDLE), SetBytes(key, "After", "x"));
    EXPECT_EQ(LONG(ERROR_INVALID_HANDLE), RegQueryValueExA(nullptr, "x", nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(LONG(ERROR_INVALID_HANDLE), RegFlushKey(reinterpret_cast<HKEY>(uintptr_t(0x12345))));
    // The predefined roots can be closed without error, so callers need not treat them apart.
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegCloseKey(HKEY_CURRENT_USER));
}

}  // namespace
