/*
 * Tests how registry keys are created, opened, enumerated and deleted, and how open handles behave
 * once their key changes or goes. Keys are made through the shared CreateKey helper and looked at
 * again through fresh opens, Subkeys or QueryBytes, which turns a failure into text such as
 * "<error 2>". The last test runs a second process that changes a key this process holds open,
 * with a request and a "done" answer keeping the two in step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "registry_test_support.h"

using namespace kp::testing;

namespace {

using namespace std::string_literals;

std::vector<std::string> Subkeys(HKEY key)
{
    // Walks the indexes from 0 until the call fails. An end other than ERROR_NO_MORE_ITEMS is
    // recorded as a test failure, and the names gathered so far are still returned.
    std::vector<std::string> names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        // Reset on each pass, because the call replaces the buffer size with the length of the
        // name it found.
        DWORD cch = sizeof name;
        LONG rc = RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) {
            EXPECT_EQ(LONG(ERROR_NO_MORE_ITEMS), rc);
            return names;
        }
        names.push_back(name);
    }
}

TEST(RegistryKeys, CreateOpenAndSeparateHives)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(LONG(ERROR_SUCCESS), RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", 0,
                                                   nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition));
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(key, "Where", "machine\0"s));

    // Starts as a non-null value so that the check below proves a failed open sets the handle to
    // null.
    HKEY missing = reinterpret_cast<HKEY>(uintptr_t(1));
    EXPECT_EQ(LONG(ERROR_FILE_NOT_FOUND),
              RegOpenKeyExA(HKEY_CURRENT_USER, "SYSTEM\\CurrentControlSet", 0, KEY_READ, &missing));
    EXPECT_EQ(nullptr, missing);
    // SYSTEM was created under HKEY_LOCAL_MACHINE alone, so neither of the other two roots may
    // show it.
    EXPECT_EQ(LONG(ERROR_FILE_NOT_FOUND), RegOpenKeyExA(HKEY_CLASSES_ROOT, "SYSTEM", 0, KEY_READ, &missing));

    HKEY classes = CreateKey(HKEY_CLASSES_ROOT, "AppID\\{45AAE65F-8978-44c2-8B4B-73E776347CDB}");
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(classes, "LocalService", "KavroQxS\0"s));
    HKEY appId = nullptr;
    ASSERT_EQ(LONG(ERROR_SUCCESS), RegOpenKeyExA(HKEY_CLASSES_ROOT, "AppID", 0, KEY_READ, &appId));
    HKEY entry = nullptr;
    // The same GUID with its letters in other cases must reach the key made above.
    ASSERT_EQ(LONG(ERROR_SUCCESS),
              RegOpenKeyExA(appId, "{45aae65f-8978-44C2-8b4b-73e776347cdb}", 0, KEY_READ, &entry));
    EXPECT_EQ("KavroQxS\0"s, QueryBytes(entry, "LocalService"));

    // The default value goes by a null or an empty name.
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(entry, nullptr, "KavroQxS\0"s));
    EXPECT_EQ("KavroQxS\0"s, QueryBytes(entry, ""));
    for (HKEY k : {key, classes, appId, entry}) EXPECT_EQ(LONG(ERROR_SUCCESS), RegCloseKey(k));
}

TEST(RegistryKeys, DeleteKeyRefusesSubkeysDeleteTreeRemovesAll)
{
    HKEY lamp = CreateKey(HKEY_CURRENT_USER, "Software\\Kavro\\DoZud\\LampData");
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(lamp, "VAL0", "1.000000\0"s));
    HKEY inner = CreateKey(lamp, "Inner\\Deeper");
    HKEY dozud = CreateKey(HKEY_CURRENT_USER, "Software\\Kavro\\DoZud");

    // LampData still holds Inner, so the plain delete is refused; only RegDeleteTreeA takes a key
    // together with its subkeys.
    EXPECT_EQ(LONG(ERROR_ACCESS_DENIED), RegDeleteKeyA(dozud, "LampData"));
    EXPECT_EQ("1.000000\0"s, QueryBytes(lamp, "VAL0"));  // nothing lost
    EXPECT_EQ(LONG(ERROR_FILE_NOT_FOUND), RegDeleteKeyA(dozud, "NoSuchKey"));
    EXPECT_EQ(LONG(ERROR_FILE_NOT_FOUND), RegDeleteTreeA(dozud, "NoSuchKey"));
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegDeleteKeyA(lamp, "Inner\\Deeper"));  // a leaf goes
    EXPECT_EQ(LONG(ERROR_KEY_DELETED), SetBytes(inner, "x", "y"));       // its handle now fails
    // Makes the second level below LampData again, so the tree delete that follows has more than
    // one level to remove.
    HKEY again = CreateKey(lamp, "Inner\\Deeper");

    EXPECT_EQ(LONG(ERROR_SUCCESS), RegDeleteTreeA(dozud, "lampdata"));
    HKEY gone = nullptr;
    EXPECT_EQ(LONG(ERROR_FILE_NOT_FOUND), RegOpenKeyExA(dozud, "LampData", 0, KEY_READ, &gone));
    // 1018 is ERROR_KEY_DELETED: a handle opened before the delete reports that its key is gone
    // and does not read old data.
    EXPECT_EQ("<error 1018>", QueryBytes(lamp, "VAL0"));
    EXPECT_TRUE(Subkeys(dozud).empty());

    // Without a subkey, the tree below the key goes and the key stays.
    HKEY a = CreateKey(dozud, "A\\B");
    ASSERT_EQ(LONG(ERROR_SUCCESS), SetBytes(dozud, "V", "v"));
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegDeleteTreeA(dozud, nullptr));
    EXPECT_TRUE(Subkeys(dozud).empty());
    // The key's own values go with the tree. The handle still works, so the answer is 2,
    // ERROR_FILE_NOT_FOUND, and not 1018.
    EXPECT_EQ("<error 2>", QueryBytes(dozud, "V"));
    EXPECT_EQ(LONG(ERROR_ACCESS_DENIED), RegDeleteKeyA(HKEY_CURRENT_USER, ""));  // a root stays
    // Handles whose keys were deleted, such as lamp and inner, must still be closed and do so
    // without error.
    for (HKEY k : {lamp, inner, dozud, again, a}) EXPECT_EQ(LONG(ERROR_SUCCESS), RegCloseKey(k));
}

TEST(RegistryKeys, SubkeysEnumerateInInsertionOrderWithShortBuffers)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Order");
    for (const char* n : {"Zulu", "alpha", "Mike"}) RegCloseKey(CreateKey(key, n));
    EXPECT_EQ((std::vector<std::string>{"Zulu", "alpha", "Mike"}), Subkeys(key));
    char name[5];
    // "Zulu" has four characters and needs five with its terminator, so 4 is refused and 5 is
    // enough. The length reported on success leaves the terminator out.
    DWORD cch = 4;
    EXPECT_EQ(LONG(ERROR_MORE_DATA), RegEnumKeyExA(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
    cch = 5;
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegEnumKeyExA(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(4u, cch);
    RegCloseKey(key);
}

// Sets "Counter" to each text it hears, answering "done"; "delete" removes the key.
KP_TEST_CHILD(SetOnRequest)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)) return 1;
    // An empty line ends the loop.
    for (std::string line = ChildHear(); !line.empty(); line = ChildHear()) {
        if (line == "delete") RegDeleteKeyA(HKEY_CURRENT_USER, "Shared");
        // Two versions per request, so the reader skips one: the file it cached is gone
        // and its inode number free for the next one.
        else if (SetBytes(key, "Counter", std::string(line.size(), '-')) || SetBytes(key, "Counter", line))
            return 2;
        // Sent after the change has returned, so the parent reads only once the new state is in
        // place.
        ChildSay("done");
    }
    return 0;
}

TEST(RegistryKeys, OpenHandleSeesEveryChangeOfAnotherProcess)
{
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Shared");
    EXPECT_EQ("<error 2>", QueryBytes(key, "Counter"));
    auto child = Child::Start("SetOnRequest");
    // Same length each time, in quick succession: a cache keyed on size and a coarse
    // timestamp alone would miss these.
    for (int i = 100; i < 160; ++i) {
        child.Say(std::to_string(i));
        child.ExpectLine("done");
        ASSERT_EQ(std::to_string(i), QueryBytes(key, "Counter"));
    }
    child.Say("delete");
    child.ExpectLine("done");
    EXPECT_EQ("<error 1018>", QueryBytes(key, "Counter"));
    child.Say("200");
    // The write of "200" fails on the deleted key, which makes the child leave with 2 before it
    // can answer.
    EXPECT_EQ(2, child.Wait());  // its own handle's key is gone as well
    RegCloseKey(key);
}

}  // namespace
