// SIGTERM as the stop request of a server program, in a child process of the test.
#include <gtest/gtest.h>

#include <atomic>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "platform/base/errors.h"
#include "platform/base/process.h"
#include "platform/kernel/kernel.h"
#include "platform/service/service_dispatcher.h"
#include "platform/service/stop_signals.h"
#include "platform/testing/child_process.h"
#include "tests/platform/service/service_test_support.h"

namespace {

// A small server: the stop handler posts its own quit, the main part then shuts down in order.
HANDLE g_quit = nullptr;
DWORD g_mainThread = 0;
std::atomic<SERVICE_STATUS_HANDLE> g_status{nullptr};  // set on the main thread, read by the stop handler
char g_name[] = "KpTestSvc";

void Report(DWORD state)
{
    SERVICE_STATUS s{SERVICE_WIN32_OWN_PROCESS, state, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
    SetServiceStatus(g_status, &s);
}

void Handler(DWORD control)
{
    if (control != SERVICE_CONTROL_STOP) return;
    kp::testing::ChildSay(GetCurrentThreadId() == g_mainThread ? "stop on the main thread"
                                                               : "stop on the signal thread");
    Report(SERVICE_STOP_PENDING);
    SetEvent(g_quit);
}

// Runs until the quit event, then shuts down; "no quit" when it never comes.
void RunUntilQuit()
{
    kp::testing::ChildSay("running");
    if (WaitForSingleObject(g_quit, 60000) != WAIT_OBJECT_0) {
        kp::testing::ChildSay("no quit");
        return;
    }
    kp::testing::ChildSay("shutdown");
}

void ServiceMain(DWORD, LPSTR*)
{
    g_status = RegisterServiceCtrlHandlerA(g_name, Handler);
    if (!g_status) return;
    Report(SERVICE_START_PENDING);
    Report(SERVICE_RUNNING);
    RunUntilQuit();
    Report(SERVICE_STOPPED);
}

// args[0]: "service", "local" (a stop callback) or "none" (no callback).
KP_TEST_CHILD(KpServer)
{
    g_mainThread = GetCurrentThreadId();
    g_quit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::function<void()> localStop;
    if (args.at(0) == "local") localStop = [] {
        kp::testing::ChildSay("local stop");
        SetEvent(g_quit);
    };
    if (!kp::service::HandleStopSignals(localStop)) return 3;
    SERVICE_TABLE_ENTRYA table[] = {{g_name, ServiceMain}, {nullptr, nullptr}};
    if (StartServiceCtrlDispatcherA(table)) {
        kp::testing::ChildSay("stopped");
        return 0;
    }
    if (GetLastError() != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) return 4;
    RunUntilQuit();
    return 0;
}

TEST(StopSignal, SigtermToAServiceGivesTheOrderedShutdown)
{
    kp::testing::NotifyListener listener(true);
    setenv("INVOCATION_ID", "0123456789abcdef", 1);
    auto server = kp::testing::Child::Start("KpServer", {"service"});
    EXPECT_EQ(listener.Next(), "STATUS=starting");
    EXPECT_EQ(listener.Next(), "READY=1");
    server.ExpectLine("running");
    ASSERT_EQ(kill(server.Pid(), SIGTERM), 0);
    server.ExpectLine("stop on the signal thread");
    EXPECT_EQ(listener.Next(), "STOPPING=1");
    server.ExpectLine("shutdown");
    server.ExpectLine("stopped");
    EXPECT_EQ(server.Wait(), 0);
}

TEST(StopSignal, OutsideTheServiceManagerTheServerDecides)
{
    unsetenv("NOTIFY_SOCKET");
    unsetenv("INVOCATION_ID");
    struct Case {
        const char* mode;
        int signal;
        const char* line;  // after the signal, null: none
        int exitCode;
    } cases[] = {
        {"local", SIGTERM, "local stop", 0},
        {"local", SIGINT, "local stop", 0},
        {"none", SIGTERM, nullptr, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.signal));
        auto server = kp::testing::Child::Start("KpServer", {c.mode});
        server.ExpectLine("running");
        ASSERT_EQ(kill(server.Pid(), c.signal), 0);
        if (c.line) {
            server.ExpectLine(c.line);
            server.ExpectLine("shutdown");
        }
        EXPECT_EQ(server.Wait(), c.exitCode);
    }
}

}  // namespace
