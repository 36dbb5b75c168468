// The per-user window table across processes: handles, owners, dead owners and a damaged file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/process.h"
#include "platform/testing/child_process.h"
#include "platform/testing/full_tmpfs.h"
#include "platform/testing/sandbox.h"
#include "platform/user/messages.h"
#include "platform/user/shared_window_table.h"
#include "platform/user/windows.h"

using kp::testing::Child;
using kp::user::Charset;
using kp::user::SharedWindowTable;
using kp::user::WindowOwner;

namespace {

LRESULT Quiet(HWND, UINT, WPARAM, LPARAM) { return 0; }

KP_TEST_CHILD(OwnAnsiWindow)
{
    HWND w = kp::user::CreateWindowFor(Charset::Ansi, &Quiet, nullptr, nullptr, nullptr);
    if (!w) return 1;
    kp::testing::ChildSay(std::to_string(reinterpret_cast<uintptr_t>(w)) + " " + std::to_string(GetCurrentThreadId()));
    kp::testing::ChildHear();  // killed while waiting here
    return 0;
}

KP_TEST_CHILD(FillWindowTable)
{
    while (SharedWindowTable::Get().Allocate(GetCurrentThreadId(), Charset::Wide) != 0) {
    }
    kp::testing::ChildSay(GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? "full" : "odd error");
    kp::testing::ChildHear();
    return 0;
}

// Copies the first page of the sandbox's table to `path` and gives the copy the table's size:
// a table as one made by a process that wrote only its header, the rest holes.
bool CopyFirstPageOfTable(const std::string& path)
{
    std::string table = kp::testing::Sandbox::RuntimeDir() + "/windows-v1.tab";
    std::error_code ec;
    auto size = std::filesystem::file_size(table, ec);
    char page[4096];
    std::ifstream in(table, std::ios::binary);
    if (ec || !in.read(page, sizeof page)) return false;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, page, sizeof page) == ssize_t(sizeof page) && ftruncate(fd, off_t(size)) == 0;
    close(fd);
    return ok;
}

// args: "fresh" (no table yet) or "holes" (a copy of the sandbox's table with holes past its
// first page). Creates a window with the runtime folder on a full tmpfs and says whether it
// works and the table file's size then.
KP_TEST_CHILD(CreateWindowOnAFullDisk)
{
    std::string why;
    std::string rt = kp::testing::MountTinyRuntimeDir(why);
    if (rt.empty()) {
        kp::testing::ChildSay(why);
        return 0;
    }
    std::string table = rt + "/windows-v1.tab";
    if (args.at(0) == "holes" && !CopyFirstPageOfTable(table)) {
        kp::testing::ChildSay("error: cannot copy the table");
        return 0;
    }
    if (!kp::testing::FillUp(rt, why)) {
        kp::testing::ChildSay(why);
        return 0;
    }
    setenv("KAVRO_RUNTIME_DIR", rt.c_str(), 1);
    HWND w = kp::user::CreateWindowFor(Charset::Wide, &Quiet, nullptr, nullptr, nullptr);
    uint32_t handle = uint32_t(reinterpret_cast<uintptr_t>(w));
    WindowOwner owner;
    bool works = w && IsWindow(w) && SharedWindowTable::Get().Lookup(handle, owner) && owner.pid == getpid();
    kp::testing::ChildSay(works ? "window" : "no window");
    std::error_code ec;
    kp::testing::ChildSay("table bytes " + std::to_string(std::filesystem::file_size(table, ec)));
    kp::testing::ChildSay(w && DestroyWindow(w) ? "destroyed" : "not destroyed");
    return 0;
}

// A full disk, with no table yet or with one that has holes (made before the blocks were taken
// up front, or by a process killed meanwhile): windows still work, private to the process,
// instead of a SIGBUS at the first write to a page without a block.
TEST(SharedWindowTable, OnAFullDiskWindowsStayPrivateToTheProcess)
{
    // Live entries of this process past the table's first page: in a copy that has only that
    // page, a new entry lands on a hole.
    for (int i = 0; i < 400; ++i) ASSERT_NE(0u, SharedWindowTable::Get().Allocate(GetCurrentThreadId(), Charset::Wide));
    auto tableBytes = std::filesystem::file_size(kp::testing::Sandbox::RuntimeDir() + "/windows-v1.tab");
    struct Case {
        const char* table;
        uintmax_t bytesAfter;
    } cases[] = {
        {"fresh", 0},           // no table made
        {"holes", tableBytes},  // left as it is for the processes that map it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        Child child = Child::Start("CreateWindowOnAFullDisk", {c.table});
        std::string line;
        ASSERT_TRUE(child.ReadLine(line)) << "the child ended with " << child.Wait();
        if (line.rfind("skip: ", 0) == 0) GTEST_SKIP() << line.substr(6);
        EXPECT_EQ("window", line);
        child.ExpectLine("table bytes " + std::to_string(c.bytesAfter));
        child.ExpectLine("destroyed");
        EXPECT_EQ(0, child.Wait());
    }
}

TEST(SharedWindowTable, HandlesAre31BitNumbersAndAFreedOneStaysInvalid)
{
    SharedWindowTable& t = SharedWindowTable::Get();
    std::vector<uint32_t> handles;
    for (int i = 0; i < 3; ++i) {
        uint32_t h = t.Allocate(GetCurrentThreadId(), Charset::Ansi);
        ASSERT_NE(0u, h);
        EXPECT_EQ(0u, h & 0x80000000u);
        handles.push_back(h);
    }
    EXPECT_NE(handles[0], handles[1]);
    WindowOwner owner;
    ASSERT_TRUE(t.Lookup(handles[1], owner));
    EXPECT_EQ(pid_t(getpid()), owner.pid);
    EXPECT_EQ(GetCurrentThreadId(), owner.threadId);
    EXPECT_EQ(Charset::Ansi, owner.charset);

    t.Free(handles[1]);
    EXPECT_FALSE(t.Lookup(handles[1], owner));
    EXPECT_TRUE(t.Lookup(handles[0], owner));
    // The same slot with another generation, and numbers nobody gave out.
    for (uint32_t bogus : {handles[0] + 0x10000u, handles[0] & 0xFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu})
        EXPECT_FALSE(t.Lookup(bogus, owner)) << std::hex << bogus;
}

TEST(SharedWindowTable, AnotherProcessSeesTheOwnerUntilItDies)
{
    Child c = Child::Start("OwnAnsiWindow");
    std::string line;
    ASSERT_TRUE(c.ReadLine(line));
    uint32_t handle = 0;
    DWORD tid = 0;
    ASSERT_EQ(2, std::sscanf(line.c_str(), "%u %u", &handle, &tid));

    WindowOwner owner;
    ASSERT_TRUE(SharedWindowTable::Get().Lookup(handle, owner));
    EXPECT_EQ(c.Pid(), owner.pid);
    EXPECT_EQ(tid, owner.threadId);
    EXPECT_EQ(Charset::Ansi, owner.charset);
    HWND hwnd = reinterpret_cast<HWND>(uintptr_t(handle));
    // No connection with that process: its window is not one for us.
    EXPECT_FALSE(IsWindow(hwnd));
    SetLastError(0);
    EXPECT_EQ(0, SendMessageA(hwnd, WM_USER, 1, 2));
    EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, GetLastError());

    c.Kill();
    EXPECT_FALSE(SharedWindowTable::Get().Lookup(handle, owner));
    c.Wait();
}

TEST(SharedWindowTable, EntriesOfADeadProcessAreTakenOver)
{
    Child c = Child::Start("FillWindowTable");
    c.ExpectLine("full", 60000);
    SetLastError(0);
    EXPECT_EQ(0u, SharedWindowTable::Get().Allocate(GetCurrentThreadId(), Charset::Wide));
    EXPECT_EQ(ERROR_NOT_ENOUGH_MEMORY, GetLastError());
    c.Kill();
    c.Wait();
    uint32_t h = SharedWindowTable::Get().Allocate(GetCurrentThreadId(), Charset::Wide);
    EXPECT_NE(0u, h);
    WindowOwner owner;
    EXPECT_TRUE(SharedWindowTable::Get().Lookup(h, owner));
}

TEST(SharedWindowTable, ADamagedFileIsReplaced)
{
    // Before this process maps the table.
    std::ofstream(kp::testing::Sandbox::RuntimeDir() + "/windows-v1.tab") << "not a window table";
    HWND w = kp::user::CreateWindowFor(Charset::Wide, &Quiet, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, w);
    EXPECT_TRUE(IsWindow(w));
    WindowOwner owner;
    EXPECT_TRUE(SharedWindowTable::Get().Lookup(uint32_t(reinterpret_cast<uintptr_t>(w)), owner));
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(SharedWindowTable::Get().Lookup(uint32_t(reinterpret_cast<uintptr_t>(w)), owner));
}

// Tables of other layouts (an older version's, a newer one's) may be mapped by running
// processes of that version: they are left exactly as they are.
TEST(SharedWindowTable, TablesOfOtherLayoutsAreLeftAlone)
{
    std::string rt = kp::testing::Sandbox::RuntimeDir();
    std::ofstream(rt + "/windows.tab") << "a table of the first layout";
    std::ofstream(rt + "/windows-v2.tab") << "a table of a later layout";
    HWND w = kp::user::CreateWindowFor(Charset::Wide, &Quiet, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, w);
    WindowOwner owner;
    EXPECT_TRUE(SharedWindowTable::Get().Lookup(uint32_t(reinterpret_cast<uintptr_t>(w)), owner));
    EXPECT_TRUE(std::filesystem::exists(rt + "/windows-v1.tab"));
    auto text = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ("a table of the first layout", text(rt + "/windows.tab"));
    EXPECT_EQ("a table of a later layout", text(rt + "/windows-v2.tab"));
    EXPECT_TRUE(DestroyWindow(w));
}

}  // namespace
