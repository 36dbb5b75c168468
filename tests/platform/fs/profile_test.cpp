/*
 * Pins down how the Win32 profile calls read and write INI files: the text dialect, what a write
 * may change, bad input, and use by several processes at once. The read tests share one dialect
 * text, and the write tests compare the whole file byte by byte. A kp::profile::Batch gathers the
 * writes of its thread and puts them into the file at Commit() or at the end of its scope. Child
 * processes play the other reader or writer and are kept in step by lines of text sent both ways.
 */
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fs_test_util.h"
#include "platform/base/errors.h"
#include "platform/fs/file_info.h"
#include "platform/fs/profile.h"
#include "platform/testing/capture.h"
#include "platform/testing/child_process.h"

namespace {

using fstest::At;

// Feeds both read tests. [Settings] and [settings2] differ by more than case, so they must stay
// two sections, and the line behind ";" must not count as a key.
const char* kDialect =
    "; settings of the last run\n"
    "[Settings]\n"
    "Plain=hello\n"
    "  Spaced  =   padded value   \n"
    "Quoted=\"  inside  \"\n"
    "Single='x'\n"
    "HalfQuote=\"abc\n"
    "Empty=\n"
    "Eq=a=b\n"
    "Long=0123456789ABCDEF\n"
    "Utf=ab\xC3\xA9\n"
    ";Hidden=comment\n"
    "[settings2]\n"
    "Key=second\n"
    "[Ints]\n"
    "Hex=0x1F\n"
    "NegHex=-0x10\n"
    "Neg=-12\n"
    "Plus=+7\n"
    "Trail=12a\n"
    "Junk=abc\n"
    "Upper=0X1F\n"
    "Empty=\n"
    "Blank=   \n"
    "Big=4294967295\n";

TEST(ProfileRead, StringDialect)
{
    std::string f = At("dialect.ini");
    fstest::Put(f, kDialect);
    // A null file stands for dialect.ini. The size is what the call is told and includes the
    // terminator: "Long" with 5 gives "0123", and with 1 just the empty string. "Utf" with 4 has
    // room for 3 bytes, but the third would be the first half of a two-byte character, so 2
    // remain. Defaults are cut in the same way and lose their trailing blanks.
    struct Case {
        const char* file;
        const char* section;
        const char* key;
        const char* def;
        DWORD size;
        const char* expected;
    } cases[] = {
        {"missing.ini", "Settings", "Plain", "def", 64, "def"},
        {nullptr, "Nope", "Plain", "def", 64, "def"},
        {nullptr, "Settings", "Nope", "def", 64, "def"},
        {nullptr, "Settings", "Nope", nullptr, 64, ""},
        {nullptr, "Settings", "Nope", "d  ", 64, "d"},
        {nullptr, "Settings", "Plain", "def", 64, "hello"},
        {nullptr, "SETTINGS", "plain", "def", 64, "hello"},
        {nullptr, " Settings ", " Plain ", "def", 64, "hello"},
        {nullptr, "Settings", "Spaced", "def", 64, "padded value"},
        {nullptr, "Settings", "Quoted", "def", 64, "  inside  "},
        {nullptr, "Settings", "Single", "def", 64, "x"},
        {nullptr, "Settings", "HalfQuote", "def", 64, "\"abc"},
        {nullptr, "Settings", "Empty", "def", 64, ""},  // an empty value is not a missing key
        {nullptr, "Settings", "Eq", "def", 64, "a=b"},
        {nullptr, "Settings", "Long", "def", 5, "0123"},
        {nullptr, "Settings", "Long", "def", 1, ""},
        {nullptr, "Settings", "Nope", "default", 4, "def"},
        {nullptr, "Settings", "Utf", "def", 4, "ab"},  // never half a character
        {nullptr, "Settings", "Hidden", "def", 64, "def"},
        {nullptr, "Settings2", "Key", "def", 64, "second"},
        {nullptr, "settings2", "Plain", "def", 64, "def"},
    };
    for (const auto& c : cases) {
        std::string file = c.file ? At(c.file) : f;
        char buf[64];
        // Filled with a visible character, so that text the call did not write or terminate itself
        // cannot pass for a result.
        std::memset(buf, '#', sizeof buf);
        DWORD n = GetPrivateProfileStringA(c.section, c.key, c.def, buf, c.size, file.c_str());
        EXPECT_STREQ(c.expected, buf) << c.section << "/" << c.key;
        // The count leaves out the terminator and, after a cut, is the length that was stored.
        EXPECT_EQ(std::strlen(c.expected), n) << c.section << "/" << c.key;
    }
}

TEST(ProfileRead, IntegerDialect)
{
    std::string f = At("dialect.ini");
    fstest::Put(f, kDialect);
    // Reading stops at the first character that does not fit: "12a" gives 12, and "0X1F" gives 0
    // because just the small x marks hex. Text without digits gives 0, while an empty or blank
    // value gives the default 99. Negative values wrap, so -16 comes back as 4294967280.
    struct Case {
        const char* key;
        UINT expected;
    } cases[] = {
        {"Hex", 31u},       {"NegHex", (UINT)-16}, {"Neg", (UINT)-12},     {"Plus", 7u},
        {"Trail", 12u},     {"Junk", 0u},          {"Upper", 0u},          {"Empty", 99u},
        {"Blank", 99u},     {"Missing", 99u},      {"Big", 4294967295u},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, GetPrivateProfileIntA("ints", c.key, 99, f.c_str())) << c.key;
    // The default is returned through the same unsigned type, so -5 comes back wrapped.
    EXPECT_EQ((UINT)-5, GetPrivateProfileIntA("Ints", "Hex", -5, At("missing.ini").c_str()));
}

TEST(ProfileRead, CrLfAndByteOrderMark)
{
    std::string f = At("crlf.ini");
    // The mark sits directly before "[A]", so a reader that did not skip it would miss the
    // section.
    fstest::Put(f, "\xEF\xBB\xBF[A]\r\nk=v \r\nq=\"quoted\"\r\n");
    char buf[16];
    EXPECT_EQ(1u, GetPrivateProfileStringA("A", "k", "", buf, sizeof buf, f.c_str()));
    EXPECT_STREQ("v", buf);
    GetPrivateProfileStringA("A", "q", "", buf, sizeof buf, f.c_str());
    EXPECT_STREQ("quoted", buf);

    ASSERT_TRUE(WritePrivateProfileStringA("A", "k", "w", f.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("A", "new", "1", f.c_str()));
    // Mark and line ends survive, the added line gets the file's CR LF, and the blank behind the
    // old value goes with that value.
    EXPECT_EQ("\xEF\xBB\xBF[A]\r\nk=w\r\nq=\"quoted\"\r\nnew=1\r\n", fstest::Get(f));
}

TEST(ProfileWrite, ChangesOnlyWhatItMust)
{
    const std::string base = "; top\n[S]\nk=1\n; note\nother = 2 \n\n[T]\nx=1\n";
    struct Write {
        const char* section;
        const char* key;
        const char* value;
    };
    // The writes of a case run in order on one file. A replaced line keeps the file's own spelling
    // of the key and the blanks around "=". A new key goes behind the last pair of its section,
    // before the blank line that parts it from the next, and a new section goes to the end.
    struct Case {
        const char* name;
        const char* initial;  // nullptr: no file
        std::vector<Write> writes;
        std::string expected;
    } cases[] = {
        {"create", nullptr, {{"S", "k", "v"}}, "[S]\nk=v\n"},
        {"replace in place", base.c_str(), {{"s", "K", "5"}}, "; top\n[S]\nk=5\n; note\nother = 2 \n\n[T]\nx=1\n"},
        {"keep spacing", base.c_str(), {{"S", "other", "3"}}, "; top\n[S]\nk=1\n; note\nother = 3\n\n[T]\nx=1\n"},
        {"append key", base.c_str(), {{"S", "new", "3"}}, "; top\n[S]\nk=1\n; note\nother = 2 \nnew=3\n\n[T]\nx=1\n"},
        {"append section", base.c_str(), {{"U", "z", "9"}}, base + "[U]\nz=9\n"},
        {"empty section", "[S]\n", {{"S", "k", ""}}, "[S]\nk=\n"},
        {"odd lines kept", "garbage\n[S]\nnot a pair\nk=1\n[broken\n", {{"S", "k", "2"}, {"S", "j", "3"}},
         "garbage\n[S]\nnot a pair\nk=2\nj=3\n[broken\n"},
        {"no final newline", "[S]\nk=1", {{"S", "j", "2"}}, "[S]\nk=1\nj=2\n"},
    };
    for (const auto& c : cases) {
        std::string f = At("write.ini");
        // Removes the previous case's file, since a case with a null initial text must start with
        // none.
        unlink(f.c_str());
        if (c.initial) fstest::Put(f, c.initial);
        for (const auto& w : c.writes) EXPECT_TRUE(WritePrivateProfileStringA(w.section, w.key, w.value, f.c_str())) << c.name;
        EXPECT_EQ(c.expected, fstest::Get(f)) << c.name;
    }
}

TEST(ProfileWrite, RefusesWhatWouldNotReadBack)
{
    std::string f = At("refuse.ini");
    fstest::Put(f, "[S]\nk=1\n");
    // Each text would break the line format: "a\nb=c" would read back as a second key b, "a=b" as
    // key a, ";k" as a comment and "S]" as a section that ends early. Null keys and values, which
    // Windows takes as a request to delete, are refused too.
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"S", "k", nullptr}, {"S", nullptr, "v"}, {nullptr, "k", "v"}, {"S", "k", "a\nb=c"}, {"S", "k", "a\r"},
        {"S", "a=b", "v"},   {"S]", "k", "v"},    {"S\n[T", "k", "v"}, {"S", ";k", "v"},     {"S", " [k]", "v"},
    };
    for (const auto& c : cases) {
        // Cleared so that the code of the previous case cannot satisfy the check.
        SetLastError(0);
        EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, f.c_str()));
        EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    }
    EXPECT_EQ("[S]\nk=1\n", fstest::Get(f));
    // A missing folder is not made for the file.
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", At("no/such/folder.ini").c_str()));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
}

TEST(ProfileWrite, ReadOnlyFileIsRefusedUntilCleared)
{
    std::string f = At("QxMemory.ini");
    fstest::Put(f, "[ALF]\nZDrive=1\n");
    ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(WritePrivateProfileStringA("ALF", "ZDrive", "2", f.c_str()));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_EQ("[ALF]\nZDrive=1\n", fstest::Get(f));
    {
        kp::profile::Batch batch;  // refused when made, not only at the end
        EXPECT_FALSE(WritePrivateProfileStringA("ALF", "ZDrive", "2", f.c_str()));
        EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    }
    // The same clear idiom as for plain file attributes; after it the write goes through.
    ASSERT_TRUE(SetFileAttributesA(f.c_str(), GetFileAttributesA(f.c_str()) & ~FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(WritePrivateProfileStringA("ALF", "ZDrive", "2", f.c_str()));
    EXPECT_EQ(2u, GetPrivateProfileIntA("ALF", "ZDrive", 0, f.c_str()));
}

TEST(ProfileBadInput, BinaryFileIsNeverRewritten)
{
    std::string f = At("garbage.ini");
    // The length is given because the text holds zero bytes, at which a plain literal would end: 8
    // + 4 + 8 + 1 = 21.
    const std::string junk("[S]\nk=1\n\x00\x01\xFF\xFE garbage\x00", 21);
    fstest::Put(f, junk);
    kp::testing::DebugCapture capture;
    char buf[16];
    // The first two lines are well formed, yet k is not taken from them: the file is refused as a
    // whole and the default comes back.
    EXPECT_EQ(3u, GetPrivateProfileStringA("S", "k", "def", buf, sizeof buf, f.c_str()));
    EXPECT_STREQ("def", buf);
    EXPECT_EQ(7u, GetPrivateProfileIntA("S", "k", 7, f.c_str()));
    EXPECT_TRUE(capture.Contains(f));

    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "2", f.c_str()));
    EXPECT_EQ(ERROR_INVALID_DATA, GetLastError());
    EXPECT_EQ(junk, fstest::Get(f));
}

TEST(ProfileBadInput, OddLinesAreReportedAndReadsGoOn)
{
    std::string f = At("odd.ini");
    fstest::Put(f, "[S]\nthis is no key\nk=1\n");
    kp::testing::DebugCapture capture;
    EXPECT_EQ(1u, GetPrivateProfileIntA("S", "k", 0, f.c_str()));
    EXPECT_TRUE(capture.Contains(f));
    EXPECT_TRUE(capture.Contains("line 2"));
}

TEST(ProfileCache, SeesChangesMadeBehindItsBack)
{
    std::string f = At("edit.ini");
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "1", f.c_str()));
    EXPECT_EQ(1u, GetPrivateProfileIntA("S", "k", 0, f.c_str()));
    // An editor writing in place, same size, at once: same inode and maybe the same time stamp.
    fstest::Put(f, "[S]\nk=2\n");
    // Both texts are 8 bytes long, so a cache that trusted size, inode and time stamp could still
    // answer 1.
    EXPECT_EQ(2u, GetPrivateProfileIntA("S", "k", 0, f.c_str()));
    // The write must start from the edited file; from stale content it would bring back k=1.
    ASSERT_TRUE(WritePrivateProfileStringA("S", "j", "3", f.c_str()));
    EXPECT_EQ("[S]\nk=2\nj=3\n", fstest::Get(f));

    // A value written again unchanged leaves the file alone.
    ino_t before = fstest::Inode(f);
    ASSERT_TRUE(WritePrivateProfileStringA("s", "J", "3", f.c_str()));
    EXPECT_EQ(before, fstest::Inode(f));
}

// Answers each "read" with both values as "ZDrive,Nosepiece"; another line ends the loop. The
// process lives on between reads, so a cache of its own has to notice the change too.
KP_TEST_CHILD(ReadOnRequest)
{
    const std::string file = args.at(0);
    kp::testing::ChildSay("ready");
    for (std::string cmd; (cmd = kp::testing::ChildHear()) == "read";) {
        char a[32], b[32];
        GetPrivateProfileStringA("Position", "ZDrive", "", a, sizeof a, file.c_str());
        GetPrivateProfileStringA("Position", "Nosepiece", "", b, sizeof b, file.c_str());
        kp::testing::ChildSay(std::string(a) + "," + b);
    }
    return 0;
}

// Events on `name` in the watched folder since the last call.
std::vector<uint32_t> Events(int ino, const std::string& name)
{
    std::vector<uint32_t> out;
    // Aligned because the bytes are read as inotify_event records below.
    alignas(inotify_event) char buf[8192];
    pollfd p{ino, POLLIN, 0};
    // A timeout of 0 takes what is already queued and returns without waiting.
    while (poll(&p, 1, 0) > 0) {
        ssize_t n = read(ino, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n;) {
            auto* e = reinterpret_cast<inotify_event*>(buf + i);
            // The length is 0 for events on the folder itself, which carry no name.
            if (e->len && name == e->name) out.push_back(e->mask);
            // Records vary in size: the header is followed by len bytes for the name and its
            // padding.
            i += (ssize_t)sizeof(inotify_event) + e->len;
        }
    }
    return out;
}

TEST(ProfileBatch, WritesEachFileOnceWhileAnotherProcessReads)
{
    std::string f = At("QxApplication.ini");
    fstest::Put(f, "; state\n[Position]\nZDrive=100\nNosepiece=1\n");
    // Started after Put(), so that making the file does not count as an event.
    int ino = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(ino, 0);
    // The folder is watched and not the file, since a rename puts a new inode under the name.
    ASSERT_GE(inotify_add_watch(ino, fstest::Dir().c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE), 0);

    auto reader = kp::testing::Child::Start("ReadOnRequest", {f});
    reader.ExpectLine("ready");
    {
        kp::profile::Batch batch;
        // The last round leaves ZDrive=500 and Nosepiece=500 % 6 + 1 = 3.
        for (int i = 0; i <= 500; ++i) {
            ASSERT_TRUE(WritePrivateProfileStringA("Position", "ZDrive", std::to_string(i).c_str(), f.c_str()));
            ASSERT_TRUE(WritePrivateProfileStringA("Position", "Nosepiece", std::to_string(i % 6 + 1).c_str(), f.c_str()));
        }
        EXPECT_EQ(500u, GetPrivateProfileIntA("position", "zdrive", 0, f.c_str()));  // this thread sees its writes
        reader.Say("read");
        reader.ExpectLine("100,1");  // others see the file as it was
        EXPECT_TRUE(Events(ino, "QxApplication.ini").empty());
    }
    reader.Say("read");
    reader.ExpectLine("500,3");
    // The 1002 writes end in a single rename onto the name. An IN_MODIFY or IN_CLOSE_WRITE here
    // would mean that the file was written in place, where a reader could meet it half done.
    EXPECT_EQ((std::vector<uint32_t>{IN_MOVED_TO}), Events(ino, "QxApplication.ini"));
    EXPECT_EQ("; state\n[Position]\nZDrive=500\nNosepiece=3\n", fstest::Get(f));
    reader.Say("end");
    EXPECT_EQ(0, reader.Wait());
    close(ino);
}

TEST(ProfileBatch, MergesWithWhatAnotherProcessWroteMeanwhile)
{
    std::string f = At("QxCommand.ini");
    fstest::Put(f, "[A]\nx=1\n");
    kp::profile::Batch batch;
    ASSERT_TRUE(WritePrivateProfileStringA("A", "y", "2", f.c_str()));
    fstest::Put(f, "[A]\nx=9\n[B]\nz=3\n");  // another writer, before the batch ends
    // The batch applies its own key to the file as it is now and does not put back the text it
    // first saw: y=2 is added, while x=9 and [B] stay.
    ASSERT_TRUE(batch.Commit());
    EXPECT_EQ("[A]\nx=9\ny=2\n[B]\nz=3\n", fstest::Get(f));
}

// Returns 1 for a failed write and 2 if the start signal is wrong, so the parent can tell the two
// apart.
KP_TEST_CHILD(WriteKeys)
{
    const std::string file = args.at(0), prefix = args.at(1);
    kp::testing::ChildSay("ready");
    if (kp::testing::ChildHear() != "go") return 2;
    for (int i = 0; i < 150; ++i)
        if (!WritePrivateProfileStringA("Shared", (prefix + std::to_string(i)).c_str(), "1", file.c_str())) return 1;
    return 0;
}

// Each write reads, changes and replaces the whole file. Two processes doing so unguarded would
// drop each other's keys, so all 2 * 150 keys have to be there at the end.
TEST(ProfileWrite, ConcurrentWritersLoseNoUpdate)
{
    std::string f = At("shared.ini");
    auto a = kp::testing::Child::Start("WriteKeys", {f, "a"});
    auto b = kp::testing::Child::Start("WriteKeys", {f, "b"});
    a.ExpectLine("ready");
    b.ExpectLine("ready");
    // Both children are up before either is told to start, so that their writes overlap.
    a.Say("go");
    b.Say("go");
    ASSERT_EQ(0, a.Wait(60000));
    ASSERT_EQ(0, b.Wait(60000));
    for (const char* p : {"a", "b"})
        for (int i = 0; i < 150; ++i)
            EXPECT_EQ(1u, GetPrivateProfileIntA("Shared", (p + std::to_string(i)).c_str(), 0, f.c_str())) << p << i;
}

}  // namespace
