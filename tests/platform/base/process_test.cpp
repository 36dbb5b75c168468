/*
 * Checks what a process can learn about itself: command line, program path, ids and memory use.
 * The command line is tested from outside, by starting a child with awkward arguments and reading
 * back the lines it prints. The other tests compare with the operating system's own answers or
 * with a second thread.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/base/process.h"
#include "platform/testing/child_process.h"

namespace {

// The parent expects these four lines in this order, so a change here needs the same change in its
// ExpectLine calls.
KP_TEST_CHILD(PrintProcessFacts)
{
    kp::testing::ChildSay(GetCommandLineA());
    kp::testing::ChildSay(kp::Argv0());
    kp::testing::ChildSay(kp::ProgramPath());
    kp::testing::ChildSay(std::to_string(GetCurrentProcessId()));
    return 0;
}

TEST(Process, CommandLineQuotesArgumentsTheSplitterWouldBreak)
{
    auto child = kp::testing::Child::Start(
        "PrintProcessFacts", {"-plain", "two words", "", "tab\there", "say \"hi\"", "dir\\ end\\", "C:\\x\\y", "/RegServer"});
    child.ExpectLine(
        "/proc/self/exe --kp-child=PrintProcessFacts -plain \"two words\" \"\" \"tab\there\" "
        "\"say \\\"hi\\\"\" \"dir\\ end\\\\\" C:\\x\\y /RegServer");
    child.ExpectLine("/proc/self/exe");  // argv[0] as the program was started
    child.ExpectLine(kp::ProgramPath());
    child.ExpectLine(std::to_string(child.Pid()));
    EXPECT_EQ(0, child.Wait());
}

TEST(Process, IdsAndProgramPath)
{
    EXPECT_EQ(DWORD(getpid()), GetCurrentProcessId());
    EXPECT_EQ(GetCurrentProcessId(), GetCurrentThreadId());  // this is the main thread
    DWORD other = 0;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(0u, other);
    EXPECT_NE(GetCurrentThreadId(), other);

    std::string path = kp::ProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ('/', path[0]);
    EXPECT_EQ(0, access(path.c_str(), X_OK));
    // One text for the life of the process, the same from every thread, starting with argv[0].
    const char* line = GetCommandLineA();
    const char* fromThread = nullptr;
    std::thread([&] { fromThread = GetCommandLineA(); }).join();
    // Compares the pointers, not the characters: both threads must get the same storage.
    EXPECT_EQ(line, fromThread);
    std::string argv0(kp::Argv0());
    EXPECT_EQ(0, std::strncmp(line, argv0.c_str(), argv0.size())) << line;
}

TEST(Process, WorkingSetGrowsWithTouchedMemory)
{
    const size_t size = 64u << 20;
    uint64_t before = kp::WorkingSetBytes();
    EXPECT_GT(before, 0u);
    auto* block = static_cast<char*>(std::malloc(size));
    ASSERT_NE(nullptr, block);
    // malloc alone may just reserve addresses; writing each page makes it resident. The check asks
    // for half of the 64 MB, leaving room for other memory to be given back meanwhile.
    std::memset(block, 1, size);
    uint64_t after = kp::WorkingSetBytes();
    EXPECT_GE(after, before + size / 2);
    std::free(block);
}

}  // namespace
