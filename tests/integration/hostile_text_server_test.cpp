// The server program against texts no client library would send: each is answered with an error
// or handled, the server keeps serving every other client, and nothing it starts keeps running.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/runtime/apartment.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"
#include "tests/integration/server_program_support.h"

namespace {

namespace fs = std::filesystem;
using kp::testing::Child;

constexpr HRESULT kInvalidArgument = HRESULT(0xE01104BBu);

// Every line of the server's microscope logs that holds `text`, in file order.
int LogLinesWith(const std::string& text)
{
    const std::string folder = kp::testing::Sandbox::AppDataDir() + "/Kavro/Shared/Data";
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().rfind("debugQx_", 0) != 0) continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos) ++count;
    }
    return count;
}

// Waits until `done` holds, at most `ms`.
template <typename Done>
bool WaitFor(Done done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(20);
    }
    return true;
}

class HostileTextServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("INVOCATION_ID");
        unsetenv("NOTIFY_SOCKET");
        kp::testing::PrepareServerSandbox();
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        ASSERT_EQ(0, kp::testing::RunServer({"-RegServer"}));
        HRESULT hr = E_FAIL;
        devices.p = kp::testing::ActivateDevices(&hr);
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(S_OK, devices->get_Item(0, &device));
        server = kp::testing::FindServer();
        ASSERT_NE(0, server);
    }
    void TearDown() override
    {
        device.Release();
        devices.Release();
        CoUninitialize();
        EXPECT_TRUE(kp::testing::LetTheServersEnd()) << "the server did not end after its clients let go";
    }

    HRESULT Send(const char* command, const char* argument)
    {
        return device->SendStringData(CComBSTR(""), CComBSTR(command), CComBSTR(argument));
    }
    LONG RecipeState()
    {
        LONG state = -1;
        EXPECT_EQ(S_OK, device->GetLongData(CComBSTR(""), CComBSTR("RECIPE:"), &state));
        return state;
    }

    CComPtr<IKavroQxDevices> devices;
    CComPtr<IKavroQxDevice> device;
    pid_t server = 0;
};

// Another client: reads the Z drive whenever told, and says what the read gave.
KP_TEST_CHILD(ZReadingClient)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = E_FAIL;
    IKavroQxDevices* devices = kp::testing::ActivateDevices(&hr);
    IKavroQxDevice* device = nullptr;
    if (FAILED(hr) || FAILED(devices->get_Item(0, &device))) return 1;
    kp::testing::ChildSay("ready");
    while (kp::testing::ChildHear() == "read") {
        CComBSTR reply;
        const ULONGLONG start = GetTickCount64();
        hr = device->GetStringData(CComBSTR(""), CComBSTR("29AB"), &reply);
        char line[48];
        std::snprintf(line, sizeof line, "read 0x%08X %u", unsigned(hr), unsigned(GetTickCount64() - start));
        kp::testing::ChildSay(line);
    }
    device->Release();
    devices->Release();
    return 0;
}

TEST_F(HostileTextServer, AnObjectiveRecordWithoutItsFieldsIsRefusedAndEveryClientIsStillServed)
{
    Child other = Child::Start("ZReadingClient");
    other.ExpectLine("ready", 40000);

    struct Case {
        const char* command;
        const char* argument;
    };
    // Each ends in the digit that asks for a conversion, and none holds a record.
    const Case cases[] = {{"03E0", "0"}, {"03E0,1", "0"}, {"03E0,1,0", ""}, {"03E0", "10"}, {"03E0,3", " 0"}};
    for (const Case& c : cases)
        EXPECT_EQ(kInvalidArgument, Send(c.command, c.argument)) << c.command << " / " << c.argument;
    EXPECT_EQ(kInvalidArgument, device->SendLongData(CComBSTR(""), CComBSTR("03E0"), 10));

    other.Say("read");
    std::string line;
    EXPECT_TRUE(other.ReadLine(line, 20000));
    EXPECT_EQ(0u, line.rfind("read 0x00000000 ", 0)) << line;
    EXPECT_EQ(server, kp::testing::FindServer());
    other.Say("end");
    EXPECT_EQ(0, other.Wait(20000));
}

TEST_F(HostileTextServer, EntryNumbersThatNameNoEntryAreRefusedBeforeTheyBecomeSlots)
{
    struct Case {
        const char* command;
        const char* argument;
    };
    const Case cases[] = {{"03E8,2147483647", " "}, {"03E6,2147483647", "Name"}, {"03E4,2147483647", " "},
                          {"03E4,2147483353", " "}, {"cFLC,2147483647", "1,2,3"}, {"cFLC,99999999999", "1,2,3"},
                          {"cDMS,21", "Mirror"},    {"03E0,2147483647", "Name,1"}, {"03E0,11", "Name,0"},
                          {"03E8,0", " "},          {"03E6,-2147483648", " "}};
    for (const Case& c : cases)
        EXPECT_EQ(kInvalidArgument, Send(c.command, c.argument)) << c.command << " / " << c.argument;
    EXPECT_EQ(server, kp::testing::FindServer());
    // The entries in range still reach the mirror.
    EXPECT_EQ(S_OK, Send("cFLC,4", "12,305,7"));
    CComBSTR stored;
    ASSERT_EQ(S_OK, device->GetStringData(CComBSTR(""), CComBSTR("FLC,303"), &stored));
    EXPECT_EQ("303:12,305,7", kp::bstr::ToUtf8(stored));
}

TEST_F(HostileTextServer, ARefusedRecipeStartIsReportedAndHoldsUpNoOtherClient)
{
    Child other = Child::Start("ZReadingClient");
    other.ExpectLine("ready", 40000);
    auto otherReads = [&] {
        other.Say("read");
        std::string line;
        EXPECT_TRUE(other.ReadLine(line, 20000));
        EXPECT_EQ(0u, line.rfind("read 0x00000000 ", 0)) << line;
        return line.size() > 16 ? std::atoi(line.c_str() + 16) : -1;
    };

    // The controller keeps recipes 1 to 20. Its refusal comes with the call when a read within
    // the call meets it, else with the next read of anyone.
    const HRESULT start = Send("26EA", "21");
    std::printf("start: 0x%08X\n", unsigned(start));
    if (FAILED(start)) {
        EXPECT_EQ(0, RecipeState());
    }
    EXPECT_TRUE(WaitFor(
        [&] {
            otherReads();
            return RecipeState() == 0;
        },
        20000));
    // The log thread writes what was queued at its next tick.
    EXPECT_TRUE(WaitFor([] { return LogLinesWith("Recipe Command 26EA Refused") > 0; }, 20000));
    EXPECT_EQ(1, LogLinesWith("Recipe Command 26EA Refused"));

    // Status pages after the refusal find no recipe to wait for: the window's thread, which
    // serves every client, is not held in the notification wait.
    // A wait would log its checks while it held the pages (and the reads with them) for
    // seconds: counted once the reads' own lines are in the log.
    const int waits = LogLinesWith("(010F Checking)");
    const int sends = LogLinesWith("SEND[29AB]");
    EXPECT_EQ(S_OK, Send("21A0", "2,0,0"));
    EXPECT_EQ(S_OK, Send("21A0", "1,0,0"));
    for (int i = 0; i < 5; ++i) {
        const int ms = otherReads();
        std::printf("another client's read: %d ms\n", ms);
    }
    EXPECT_TRUE(WaitFor([&] { return LogLinesWith("SEND[29AB]") >= sends + 5; }, 20000));
    EXPECT_EQ(waits, LogLinesWith("(010F Checking)"));
    EXPECT_EQ(0, RecipeState());
    other.Say("end");
    EXPECT_EQ(0, other.Wait(20000));
}

TEST_F(HostileTextServer, TwoRefusedStartsInARowLeaveNoLoopBehind)
{
    // The second may come while the first still counts as running: it then waits in the restart
    // loop for that run to end, which the refusal ends.
    Send("26EA", "21");
    Send("26EA", "");
    CComBSTR version;
    EXPECT_TRUE(WaitFor(
        [&] {
            version.Empty();
            device->GetStringData(CComBSTR(""), CComBSTR("0801"), &version);
            // The second may be read within the first's refusal or on its own: one line at least.
            return RecipeState() == 0 && LogLinesWith("Recipe Command 26EA Refused") >= 1;
        },
        60000));
    // Whatever the restart started has ended too, and calls cost what they always did.
    EXPECT_TRUE(WaitFor([&] { return RecipeState() == 0; }, 20000));
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(0, RecipeState());
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count();
    std::printf("five state reads: %d ms\n", int(ms));
    EXPECT_EQ(0, LogLinesWith("Restart Loop Abandoned"));
    EXPECT_EQ(server, kp::testing::FindServer());
}

}  // namespace
