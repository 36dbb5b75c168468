/*
 * Checks when a linked module is attached and what runs, in which order, while a process ends. The
 * scenarios run in child processes, because each needs a process where the linked library is not
 * attached yet and which may exit in its own way. Parent and child keep in step through lines of
 * text, and the order of the exit steps is read back from exit.log in AppData, to which the
 * libraries' detach hooks append.
 */
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "module_test_support.h"
#include "platform/base/errors.h"
#include "platform/module/library_loader.h"
#include "platform/module/module_entry.h"
#include "platform/module/process_exit.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"

extern "C" int LinkedUse();
extern "C" int LinkedAttachesSoFar();

namespace {

using kp::testing::Child;
using kp::testing::ChildSay;
using kp::testing::Sandbox;

// Loads the worker and waits (bounded) for the thread its attach started.
bool LoadWorkerAndSeeItsThread()
{
    HMODULE worker = LoadLibraryA("kpmod_worker.dll");
    if (!worker) return false;
    auto ticks = reinterpret_cast<int (*)()>(GetProcAddress(worker, "WorkerTicks"));
    if (!ticks) return false;
    // At most 10000 waits of 1 ms, so a thread that never ticks costs about ten seconds instead of
    // a hang.
    for (int i = 0; i < 10000 && ticks() == 0; ++i) usleep(1000);
    return ticks() > 0;
}

KP_TEST_CHILD(WorkerThenExit)
{
    // LinkedUse comes first, so the worker is the newer attach and must be detached first. 90
    // marks a failed setup, distinct from the expected codes 7, 3 and 5.
    if (LinkedUse() != 1 || !LoadWorkerAndSeeItsThread()) return 90;
    ChildSay("ticking");
    const std::string how = args.at(0);
    if (how == "return") return 7;
    if (how == "ProcessExit") kp::ProcessExit(5);
    // exit() from a thread other than main, while main waits for the parent.
    std::thread([] { std::exit(3); }).detach();
    // Keeps main busy so that the other thread's exit(3) ends the process; 91 would show that main
    // got past the wait.
    kp::testing::ChildHear();
    return 91;
}

TEST(ProcessExit, DetachHooksRunWhileThreadsRunAndNoStaticDestructorFollows)
{
    struct Case {
        const char* how;
        int code;
    } cases[] = {{"return", 7}, {"exit-from-thread", 3}, {"ProcessExit", 5}};
    for (const auto& c : cases) {
        std::string log = Sandbox::AppDataDir() + "/exit.log";
        // The hooks append, so lines left by the previous case would spoil the exact comparison
        // below.
        unlink(log.c_str());
        Child child = Child::Start("WorkerThenExit", {c.how});
        child.ExpectLine("ticking");
        EXPECT_EQ(c.code, child.Wait()) << c.how;
        // Newest attach first: the worker, then the library linked at start.
        EXPECT_EQ("worker detach ticking=yes\nlinked detach\n", kp::moduletest::ReadText(log)) << c.how;
    }
}

KP_TEST_CHILD(LinkedFirstUse)
{
    // LinkedAttachesSoFar has no KP_MODULE_USE, so asking for the count does not itself attach the
    // library.
    ChildSay("before " + std::to_string(LinkedAttachesSoFar()));
    if (args.at(0) == "threads") {
        std::vector<int> seen(8);
        std::vector<std::thread> threads;
        // Each thread writes an element of its own, and the joins come before the reads, so no
        // lock is needed.
        for (auto& s : seen) threads.emplace_back([&s] { s = LinkedUse(); });
        for (auto& t : threads) t.join();
        std::string line = "seen";
        for (int s : seen) line += " " + std::to_string(s);
        ChildSay(line);
        LinkedUse();
    } else {
        GetModuleHandleA(nullptr);  // attaches what waits
    }
    ChildSay("after " + std::to_string(LinkedAttachesSoFar()));
    return 0;
}

TEST(ModuleEntry, LinkedModuleAttachesOnceOnFirstUse)
{
    Child racing = Child::Start("LinkedFirstUse", {"threads"});
    racing.ExpectLine("before 0");
    racing.ExpectLine("seen 1 1 1 1 1 1 1 1");  // every caller waited for the one attach
    racing.ExpectLine("after 1");
    EXPECT_EQ(0, racing.Wait());

    Child viaHandle = Child::Start("LinkedFirstUse", {"handle"});
    viaHandle.ExpectLine("before 0");
    viaHandle.ExpectLine("after 1");
    EXPECT_EQ(0, viaHandle.Wait());
}

TEST(ProcessExit, ExitHooksRunAfterDetach)
{
    std::string log = Sandbox::AppDataDir() + "/exit.log";
    Child child = Child::Start("ExitHookAfterDetach");
    child.ExpectLine("ready");
    EXPECT_EQ(0, child.Wait());
    EXPECT_EQ("linked detach\nexit hook\n", kp::moduletest::ReadText(log));
}

KP_TEST_CHILD(ExitHookAfterDetach)
{
    // WriteText truncates, so the hook reads the log first and writes it back with its own line
    // added.
    kp::module::AddExitHook([] {
        kp::moduletest::WriteText(Sandbox::AppDataDir() + "/exit.log",
                                  kp::moduletest::ReadText(Sandbox::AppDataDir() + "/exit.log") + "exit hook\n");
    });
    LinkedUse();
    ChildSay("ready");
    return 0;
}

}  // namespace
