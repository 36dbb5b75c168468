// The dispatcher and the status reports, in this process, against a NOTIFY_SOCKET the test reads.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/errors.h"
#include "platform/base/process.h"
#include "platform/service/service_dispatcher.h"
#include "platform/testing/sandbox.h"
#include "tests/platform/service/service_test_support.h"

namespace {

// A writable array, because the service table takes a non-const name.
char g_name[] = "KpTestSvc";
int g_mainRuns = 0;
DWORD g_mainThread = 0;
// Kept outside ReportingMain so that the test can try the handle again after the service main has
// returned.
SERVICE_STATUS_HANDLE g_status = nullptr;

void Handler(DWORD) {}

void CountingMain(DWORD, LPSTR*) { ++g_mainRuns; }

// Passes on the result of SetServiceStatus, so callers can check both refusals and successes.
BOOL Report(DWORD state)
{
    SERVICE_STATUS s{SERVICE_WIN32_OWN_PROCESS, state, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
    return SetServiceStatus(g_status, &s);
}

// The status sequence of a service's life, with the misuses in between.
void ReportingMain(DWORD argc, LPSTR* argv)
{
    g_mainThread = GetCurrentThreadId();
    // A failed ASSERT leaves only this function; the dispatcher call in the test still returns and
    // its checks go on.
    ASSERT_EQ(argc, 1u);
    EXPECT_STREQ(argv[0], "KpTestSvc");
    EXPECT_EQ(RegisterServiceCtrlHandlerA("OtherSvc", Handler), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    // The name matches the table entry without regard to case, while "OtherSvc" above is refused.
    g_status = RegisterServiceCtrlHandlerA("kptestsvc", Handler);
    ASSERT_NE(g_status, nullptr);
    EXPECT_TRUE(Report(SERVICE_START_PENDING));
    EXPECT_TRUE(Report(SERVICE_RUNNING));
    // The refused reports send nothing: the listener gets STOPPING=1 directly after READY=1.
    EXPECT_FALSE(Report(7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_FALSE(SetServiceStatus(g_status, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(Report(SERVICE_STOP_PENDING));
    EXPECT_TRUE(Report(SERVICE_STOPPED));
}

TEST(ServiceDispatcher, RefusesOutsideTheServiceManager)
{
    // Both variables must be set and non-empty; each case lacks at least one of them.
    struct Case {
        const char* notifySocket;
        const char* invocationId;
    } cases[] = {{nullptr, nullptr}, {"@kp-x", nullptr}, {nullptr, "abc"}, {"", "abc"}, {"@kp-x", ""}};
    SERVICE_TABLE_ENTRYA table[] = {{g_name, CountingMain}, {nullptr, nullptr}};
    for (const Case& c : cases) {
        c.notifySocket ? setenv("NOTIFY_SOCKET", c.notifySocket, 1) : unsetenv("NOTIFY_SOCKET");
        c.invocationId ? setenv("INVOCATION_ID", c.invocationId, 1) : unsetenv("INVOCATION_ID");
        EXPECT_FALSE(StartServiceCtrlDispatcherA(table));
        EXPECT_EQ(GetLastError(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    }
    EXPECT_EQ(g_mainRuns, 0);
    // Even the right name is unknown while no dispatcher is running its table.
    EXPECT_EQ(RegisterServiceCtrlHandlerA("KpTestSvc", Handler), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);

    // The environment still holds the last refused case, so this error shows that the table is
    // checked before the connection to the service manager.
    SERVICE_TABLE_ENTRYA empty[] = {{nullptr, nullptr}};
    EXPECT_FALSE(StartServiceCtrlDispatcherA(empty));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(ServiceDispatcher, RunsServiceMainAndReportsToTheNotifySocket)
{
    for (bool abstractName : {true, false}) {
        SCOPED_TRACE(abstractName ? "abstract socket" : "socket file");
        // The constructor sets NOTIFY_SOCKET, so the listener must exist before the dispatcher
        // starts.
        kp::testing::NotifyListener listener(abstractName);
        setenv("INVOCATION_ID", "0123456789abcdef", 1);
        SERVICE_TABLE_ENTRYA table[] = {{g_name, ReportingMain}, {nullptr, nullptr}};
        EXPECT_TRUE(StartServiceCtrlDispatcherA(table));
        // ServiceMain runs on the thread that called the dispatcher, not on a new one.
        EXPECT_EQ(g_mainThread, GetCurrentThreadId());
        EXPECT_EQ(listener.Next(), "STATUS=starting");
        EXPECT_EQ(listener.Next(), "READY=1");
        EXPECT_EQ(listener.Next(), "STOPPING=1");
        EXPECT_EQ(listener.Next(200), "");  // STOPPED is the end of the process, not a message
        // Once ServiceMain has returned, its status handle is dead.
        EXPECT_FALSE(Report(SERVICE_RUNNING));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

char g_badName[] = "KpBadSocket";

// Runs as a service main and changes NOTIFY_SOCKET between reports. The differing errors show that
// the address is read anew for each report, not remembered from the dispatcher's start.
void FailingReportMain(DWORD, LPSTR*)
{
    g_status = RegisterServiceCtrlHandlerA("KpBadSocket", Handler);
    ASSERT_NE(g_status, nullptr);
    // The second address has 201 characters, while a Unix socket path on Linux has room for 108
    // bytes. The third is well formed but has no socket behind it.
    struct Case {
        std::string address;
        DWORD error;  // 0: any failure
    } cases[] = {
        {"relative/socket", ERROR_BAD_PATHNAME},
        {"/" + std::string(200, 'x'), ERROR_BAD_PATHNAME},
        {kp::testing::Sandbox::Root() + "/nobody-listens", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        setenv("NOTIFY_SOCKET", c.address.c_str(), 1);
        EXPECT_FALSE(Report(SERVICE_RUNNING));
        DWORD error = GetLastError();
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_NE(error, ERROR_SUCCESS);
    }
    unsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(Report(SERVICE_RUNNING));
    EXPECT_EQ(GetLastError(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
}

TEST(ServiceDispatcher, UndeliverableStatusIsAFailure)
{
    // Nothing listens at this address. The dispatcher only needs the variable to be non-empty and
    // still returns TRUE, so the real checks are those in FailingReportMain.
    setenv("NOTIFY_SOCKET", "@kp-unused", 1);
    setenv("INVOCATION_ID", "0123456789abcdef", 1);
    SERVICE_TABLE_ENTRYA table[] = {{g_badName, FailingReportMain}, {nullptr, nullptr}};
    EXPECT_TRUE(StartServiceCtrlDispatcherA(table));
}

}  // namespace
