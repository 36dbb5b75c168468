// The server program in real processes: its command line, registration and service mode,
// activation by a client, the ends of a local server, and the client watch.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/process.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/runtime/apartment.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/testing/child_process.h"
#include "platform/testing/registry_dump.h"
#include "platform/testing/sandbox.h"
#include "tests/integration/agile_sink.h"
#include "tests/integration/lock_client.h"
#include "tests/integration/server_program_support.h"
#include "tests/platform/service/service_test_support.h"

namespace {

namespace fs = std::filesystem;
using kp::testing::Child;
using kp::testing::Sandbox;

constexpr HRESULT kUnavailable = HRESULT(0x800706BAu);
const char kDevicesClassKey[] = "CLSID\\{157B7E07-2353-4448-8C70-633A925FABB8}";

bool KeyExists(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::string DefaultValue(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
    char text[4096] = {};
    DWORD size = sizeof text;
    const LONG r = RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? text : "";
}

class ServerProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Started from a test, never by the service manager.
        unsetenv("INVOCATION_ID");
        unsetenv("NOTIFY_SOCKET");
        kp::testing::PrepareServerSandbox();
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    }
    void TearDown() override
    {
        CoUninitialize();
        EXPECT_TRUE(kp::testing::LetTheServersEnd()) << "the server did not end after its clients let go";
    }

    static void Register() { ASSERT_EQ(0, kp::testing::RunServer({"-RegServer"})); }

    // Slot 0 of a fresh collection, with the collection.
    static void Activate(CComPtr<IKavroQxDevices>& devices, CComPtr<IKavroQxDevice>& device)
    {
        HRESULT hr = E_FAIL;
        devices.p = kp::testing::ActivateDevices(&hr);
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(S_OK, devices->get_Item(0, &device));
    }
};

TEST_F(ServerProgram, TheCommandLineRegistersUnregistersOrStartsTheServer)
{
    // The keys every machine has.
    for (const char* root : {"AppID", "CLSID", "TypeLib"}) {
        HKEY key = nullptr;
        ASSERT_EQ(LONG(ERROR_SUCCESS), RegCreateKeyExA(HKEY_CLASSES_ROOT, root, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                       &key, nullptr));
        RegCloseKey(key);
    }
    const std::string empty = kp::testing::DumpKey(HKEY_CLASSES_ROOT, "");

    // An option followed by anything is no option: the server starts, finds no AppID key and
    // ends with the registry's error.
    EXPECT_EQ(int(ERROR_FILE_NOT_FOUND), kp::testing::RunServer({"-RegServer", "x"}));
    EXPECT_EQ(int(ERROR_FILE_NOT_FOUND), kp::testing::RunServer({"-RegServer "}));
    EXPECT_EQ(int(ERROR_FILE_NOT_FOUND), kp::testing::RunServer({"-Embedding"}));
    EXPECT_EQ(empty, kp::testing::DumpKey(HKEY_CLASSES_ROOT, ""));

    EXPECT_EQ(0, kp::testing::RunServer({"-regserver"}));
    const std::string program = fs::canonical(KP_SERVER_PROGRAM).string();
    for (const char* clsid : {"{20EE0B1C-CAF5-4D07-A2C3-F35310E2C762}", "{157B7E07-2353-4448-8C70-633A925FABB8}",
                              "{F4C5F142-920D-441F-89B7-CAE6927B7579}", "{9BFCA202-32B6-4729-ADF8-64DB42FC75E3}"}) {
        const std::string key = std::string("CLSID\\") + clsid;
        EXPECT_EQ(program, DefaultValue(key + "\\LocalServer32")) << clsid;
        EXPECT_EQ("{1FF129F4-F96A-4291-9B4B-AE007FFAD85D}", DefaultValue(key + "\\TypeLib")) << clsid;
        EXPECT_TRUE(KeyExists(key + "\\Programmable")) << clsid;
    }
    EXPECT_EQ("KavroQxDevices Class", DefaultValue(kDevicesClassKey));
    EXPECT_EQ("Kavro.KavroQxS.KavroQxDevices.1", DefaultValue(std::string(kDevicesClassKey) + "\\ProgID"));
    EXPECT_EQ("Kavro.KavroQxS.KavroQxDevices.1", DefaultValue("Kavro.KavroQxS.KavroQxDevices\\CurVer"));
    EXPECT_EQ("{157B7E07-2353-4448-8C70-633A925FABB8}", DefaultValue("Kavro.KavroQxS.KavroQxDevices.1\\CLSID"));
    EXPECT_EQ("KavroQxS", DefaultValue("AppID\\{45AAE65F-8978-44c2-8B4B-73E776347CDB}"));
    EXPECT_TRUE(KeyExists("AppID\\KavroQxS.EXE"));
    EXPECT_TRUE(KeyExists("TypeLib\\{1FF129F4-F96A-4291-9B4B-AE007FFAD85D}"));
    EXPECT_EQ("", kp::testing::AppIdValue("LocalService"));

    EXPECT_EQ(0, kp::testing::RunServer({"/UnregServer"}));
    EXPECT_EQ(empty, kp::testing::DumpKey(HKEY_CLASSES_ROOT, ""));
}

TEST_F(ServerProgram, UnregisteringWhatWasNeverRegisteredFailsWithStatusOne)
{
    EXPECT_EQ(1, kp::testing::RunServer({"-UnregServer"}));
}

// The server program as a shell starts it, with its standard output on the pipe.
KP_TEST_CHILD(ServerFromAShell)
{
    execl(KP_SERVER_PROGRAM, KP_SERVER_PROGRAM, static_cast<char*>(nullptr));
    return 127;
}

TEST_F(ServerProgram, ServiceTwiceLeavesOneUnitAndAShellStillGetsALocalServer)
{
    ASSERT_EQ(0, kp::testing::RunServer({"-Service"}));
    ASSERT_EQ(0, kp::testing::RunServer({"/service"}));
    std::vector<std::string> units;
    for (const auto& e : fs::directory_iterator(Sandbox::Root() + "/config/systemd/user"))
        units.push_back(e.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"KavroQxS.service"}, units);
    EXPECT_EQ("KavroQxS", kp::testing::AppIdValue("LocalService"));
    EXPECT_EQ("-Service", kp::testing::AppIdValue("ServiceParameters"));

    // Not started by the service manager: it runs as a local server and ends with its last
    // object.
    Child server = Child::Start("ServerFromAShell");
    server.ExpectLine("Service started", 20000);
    CComPtr<IKavroQxDevices> devices;
    CComPtr<IKavroQxDevice> device;
    Activate(devices, device);
    EXPECT_EQ(server.Pid(), kp::testing::FindServer());
    device.Release();
    devices.Release();
    EXPECT_EQ(0, server.Wait(20000));

    // A later registration without "Service" drops the service choice.
    ASSERT_EQ(0, kp::testing::RunServer({"-RegServer"}));
    EXPECT_EQ("", kp::testing::AppIdValue("LocalService"));
    EXPECT_FALSE(fs::exists(Sandbox::Root() + "/config/systemd/user/KavroQxS.service"));
}

TEST_F(ServerProgram, AsAServiceItOutlivesItsClientsAndStopsInOrderOnSigterm)
{
    ASSERT_EQ(0, kp::testing::RunServer({"-Service"}));
    // Started as the service manager starts it.
    kp::testing::NotifyListener manager(false);
    setenv("INVOCATION_ID", "0123456789abcdef", 1);
    Child server = Child::Start("ServerFromAShell");
    unsetenv("INVOCATION_ID");
    unsetenv("NOTIFY_SOCKET");
    EXPECT_EQ("STATUS=starting", manager.Next(20000));
    EXPECT_EQ("READY=1", manager.Next(20000));

    CComPtr<IKavroQxDevices> devices;
    CComPtr<IKavroQxDevice> device;
    Activate(devices, device);
    EXPECT_EQ(server.Pid(), kp::testing::FindServer());
    device.Release();
    devices.Release();
    EXPECT_FALSE(kp::testing::Gone(server.Pid(), 500));

    ASSERT_EQ(0, kill(server.Pid(), SIGTERM));
    EXPECT_EQ("STOPPING=1", manager.Next(20000));
    EXPECT_EQ(0, server.Wait(20000));
    const std::string last = kp::testing::LastLogLine();
    EXPECT_NE(std::string::npos, last.find("Qx[A] DoDED Terminate:<0>")) << last;
}

TEST_F(ServerProgram, AClientGetsTheSimulatorAndItsLastReleaseEndsTheServer)
{
    Register();
    CComPtr<IKavroQxDevices> devices;
    CComPtr<IKavroQxDevice> device;
    Activate(devices, device);
    const pid_t server = kp::testing::FindServer();
    ASSERT_NE(0, server);
    LONG count = 0;
    EXPECT_EQ(S_OK, devices->get_Count(&count));
    EXPECT_GE(count, 1);
    CComBSTR address;
    EXPECT_EQ(S_OK, device->get_Address(&address));
    EXPECT_EQ("Qx DEMO", kp::bstr::ToUtf8(address));

    device.Release();
    devices.Release();
    ASSERT_TRUE(kp::testing::Gone(server));
    const std::string last = kp::testing::LastLogLine();
    EXPECT_NE(std::string::npos, last.find("Qx[A] DoDED Terminate:<0>")) << last;
}

TEST_F(ServerProgram, SigtermGivesTheSameOrderedEnd)
{
    Register();
    CComPtr<IKavroQxDevices> devices;
    CComPtr<IKavroQxDevice> device;
    Activate(devices, device);
    const pid_t server = kp::testing::FindServer();
    ASSERT_NE(0, server);
    CComBSTR address;
    ASSERT_EQ(S_OK, device->get_Address(&address));

    ASSERT_EQ(0, kill(server, SIGTERM));
    ASSERT_TRUE(kp::testing::Gone(server));
    const std::string last = kp::testing::LastLogLine();
    EXPECT_NE(std::string::npos, last.find("Qx[A] DoDED Terminate:<0>")) << last;
    LONG count = 0;
    EXPECT_EQ(kUnavailable, devices->get_Count(&count));
}

TEST_F(ServerProgram, StatusAllAndAStatusUpdateAfterANosepieceMove)
{
    Register();
    CComPtr<IKavroQxDevices> devices;
    CComPtr<IKavroQxDevice> device;
    Activate(devices, device);
    // Never freed: the server may give back its reference after the test has ended.
    static auto* const kept = new kp::testing::StatusSink;
    kp::testing::StatusSink& sink = *kept;
    CComQIPtr<IConnectionPointContainer> container(device);
    ASSERT_TRUE(container);
    CComPtr<IConnectionPoint> point;
    ASSERT_EQ(S_OK, container->FindConnectionPoint(DIID__IDeviceEvents, &point));
    DWORD adviseCookie = 0;
    ASSERT_EQ(S_OK, point->Advise(static_cast<IDispatch*>(&sink), &adviseCookie));

    const CComBSTR cookie("");
    const HRESULT moved = device->SendStringData(cookie, CComBSTR("21A0"), CComBSTR("2,0,0"));
    EXPECT_EQ(S_OK, moved);
    bool seen = false;
    for (int i = 0; i < 1000 && !(seen = sink.Saw("STATUS UPDATE")); ++i) Sleep(10);
    EXPECT_TRUE(seen);

    // The page of the move, as text: S_FALSE while no new page is there.
    CComBSTR status;
    HRESULT hr = S_FALSE;
    for (int i = 0; i < 500 && hr == S_FALSE; ++i) {
        EXPECT_EQ(S_OK, device->SendStringData(cookie, CComBSTR("21A0"), CComBSTR(i % 2 ? "2,0,0" : "1,0,0")));
        status.Empty();
        hr = device->GetStringData(cookie, CComBSTR("STATUS_ALL"), &status);
    }
    ASSERT_EQ(S_OK, hr);
    const std::string text = kp::bstr::ToUtf8(status);
    ASSERT_EQ(0u, text.rfind("STATUS UPDATE ", 0)) << text;
    EXPECT_EQ(14u + 10u + 1u + 128u, text.size()) << text;
    EXPECT_EQ("40", text.substr(25, 2)) << text;
    EXPECT_EQ(S_OK, point->Unadvise(adviseCookie));

    // The program gives its devices the element database mirror: the open port made the
    // user's copies.
    EXPECT_TRUE(std::filesystem::exists(Sandbox::AppDataDir() + "/Kavro/Shared/Data/Qx/Initialize.txt"));
}

// A sink that, once armed, holds the next status update it gets until told to answer, so the
// test can let go of the server's objects while the server waits for this answer.
class HoldingSink final : public kp::testing::AgileSink {
public:
    enum class State { Idle, Armed, Holding, Answer };

    HoldingSink() : AgileSink(DIID__IDeviceEvents) {}
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (id != 1 || !params || params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR) return DISP_E_MEMBERNOTFOUND;
        if (kp::bstr::ToUtf8(params->rgvarg[0].bstrVal).rfind("STATUS UPDATE", 0) != 0) return S_OK;
        std::unique_lock<std::mutex> hold(lock);
        if (state != State::Armed) return S_OK;
        state = State::Holding;
        changed.notify_all();
        changed.wait(hold, [this] { return state == State::Answer; });
        return S_OK;
    }

    std::mutex lock;
    std::condition_variable changed;
    State state = State::Idle;
};

// A client that lets go of its last references while the server fires a status text to it
// (the server serves the releases while it waits for the sink's answer): the server finishes
// the firing on objects that are still there, then ends as usual.
TEST_F(ServerProgram, AClientLettingGoWhileAStatusTextIsFiredEndsTheServerCleanly)
{
    Register();
    static auto* const sink = new HoldingSink;  // the server may release it late
    pid_t server = 0;
    {
        CComPtr<IKavroQxDevices> devices;
        CComPtr<IKavroQxDevice> device;
        Activate(devices, device);
        server = kp::testing::FindServer();
        ASSERT_NE(0, server);
        CComQIPtr<IConnectionPointContainer> container(device);
        ASSERT_TRUE(container);
        CComPtr<IConnectionPoint> point;
        ASSERT_EQ(S_OK, container->FindConnectionPoint(DIID__IDeviceEvents, &point));
        DWORD adviseCookie = 0;
        ASSERT_EQ(S_OK, point->Advise(static_cast<IDispatch*>(sink), &adviseCookie));

        // The sink is armed only between calls: a text held during a call would hold this
        // thread too. Each move makes a new page, which the server fires on its own.
        bool holding = false;
        for (int i = 0; i < 20 && !holding; ++i) {
            ASSERT_EQ(S_OK, device->SendStringData(CComBSTR(""), CComBSTR("21A0"), CComBSTR(i % 2 ? "1,0,0" : "2,0,0")));
            std::unique_lock<std::mutex> hold(sink->lock);
            sink->state = HoldingSink::State::Armed;
            holding = sink->changed.wait_for(hold, std::chrono::seconds(10),
                                             [] { return sink->state == HoldingSink::State::Holding; });
            if (!holding) sink->state = HoldingSink::State::Idle;
        }
        ASSERT_TRUE(holding) << "no status update reached the sink";
    }
    // Every reference went while the server waits for the answer; a server that freed its
    // objects then ends their status thread before the answer, which the log shows.
    for (int i = 0; i < 300 && kp::testing::LogText().find("Status Event Thread end") == std::string::npos; ++i)
        Sleep(10);
    {
        std::lock_guard<std::mutex> hold(sink->lock);
        sink->state = HoldingSink::State::Answer;
    }
    sink->changed.notify_all();
    ASSERT_TRUE(kp::testing::Gone(server));
    const std::string last = kp::testing::LastLogLine();
    EXPECT_NE(std::string::npos, last.find("Qx[A] DoDED Terminate:<0>")) << last;
}

// Failed reads hand their documented values to a client in another process, whatever it
// preset: -1 for a controller read the simulator refuses, 0 for a status field beyond the
// page, StatusUnknown for a status read that fails.
TEST_F(ServerProgram, FailedReadsHandTheirValuesToTheClient)
{
    Register();
    CComPtr<IKavroQxDevices> devices;
    CComPtr<IKavroQxDevice> device;
    Activate(devices, device);
    const CComBSTR cookie("");
    LONG value = 55;
    EXPECT_EQ(HRESULT(0xE01104B6u), device->GetLongData(cookie, CComBSTR("3FA0"), &value));
    EXPECT_EQ(-1, value);
    value = 55;
    EXPECT_EQ(HRESULT(0xE01104BBu), device->GetLongData(cookie, CComBSTR("STL:64"), &value));
    EXPECT_EQ(0, value);
    EnumStatus status = StatusTrue;
    EXPECT_EQ(HRESULT(0xE01104B6u), device->GetStatusData(cookie, CComBSTR("3FA0"), &status));
    EXPECT_EQ(StatusUnknown, status);
}

// A client that proves it lives: asks whether to, owns its mutex and confirms. Then it is
// killed, or releases its mutex when told.
KP_TEST_CHILD(ClientWithLivenessMutex)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = E_FAIL;
    IKavroQxDevices* devices = kp::testing::ActivateDevices(&hr);
    IKavroQxDevice* device = nullptr;
    if (FAILED(hr) || FAILED(devices->get_Item(0, &device))) return 1;
    char name[64];
    std::snprintf(name, sizeof name, "Global\\KavroQxSClientCheck-%d_%d", int(getpid()), int(GetCurrentThreadId()));
    LONG isNew = -1;
    hr = device->GetLongData(CComBSTR(""), CComBSTR(name), &isNew);
    kp::testing::ChildSay("new " + std::to_string(isNew) + " " + name);
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name);
    if (!mutex || FAILED(device->SendLongData(CComBSTR(""), CComBSTR(name), 0))) return 2;
    kp::testing::ChildSay("watched");
    if (kp::testing::ChildHear() == "release") {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        kp::testing::ChildSay("released");
        kp::testing::ChildHear();
    }
    return 0;
}

// Starts the client, reads its mutex name and waits until the server watches it (the bound is
// a watchdog only).
bool StartWatchedClient(Child& client, std::string& name, pid_t server)
{
    std::string line;
    EXPECT_TRUE(client.ReadLine(line, 40000));
    EXPECT_EQ(0u, line.rfind("new 1 ", 0)) << line;
    name = line.substr(6);
    client.ExpectLine("watched", 20000);
    if (kp::testing::WaitUntilServerWatches(server, name)) return true;
    ADD_FAILURE() << "the server never opened " << name;
    return false;
}

TEST_F(ServerProgram, AClientKilledOwningItsLivenessMutexStopsTheServer)
{
    Register();
    CComPtr<IKavroQxDevices> devices;
    CComPtr<IKavroQxDevice> device;
    Activate(devices, device);  // this client alone would keep the server running
    const pid_t server = kp::testing::FindServer();
    Child client = Child::Start("ClientWithLivenessMutex");
    std::string name;
    ASSERT_TRUE(StartWatchedClient(client, name, server));

    const auto killedAt = std::chrono::steady_clock::now();
    client.Kill(SIGKILL);
    client.Wait();
    ASSERT_TRUE(kp::testing::Gone(server));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killedAt).count();
    std::printf("from the kill to the server's end: %d ms\n", int(ms));
    EXPECT_NE(std::string::npos, kp::testing::LastLogLine().find("DoDED Terminate:<0>"));
}

TEST_F(ServerProgram, AClientReleasingItsLivenessMutexOnlyLeavesTheWatch)
{
    Register();
    CComPtr<IKavroQxDevices> devices;
    CComPtr<IKavroQxDevice> device;
    Activate(devices, device);
    const pid_t server = kp::testing::FindServer();
    Child client = Child::Start("ClientWithLivenessMutex");
    std::string name;
    ASSERT_TRUE(StartWatchedClient(client, name, server));

    LONG isNew = -1;
    EXPECT_EQ(S_OK, device->GetLongData(CComBSTR(""), CComBSTR(name.c_str()), &isNew));
    EXPECT_EQ(0, isNew);
    client.Say("release");
    client.ExpectLine("released");
    for (int i = 0; i < 3000 && isNew != 1; ++i) {
        Sleep(10);
        EXPECT_EQ(S_OK, device->GetLongData(CComBSTR(""), CComBSTR(name.c_str()), &isNew));
    }
    EXPECT_EQ(1, isNew);
    client.Say("end");
    EXPECT_EQ(0, client.Wait());
    // The watch goes on: it takes the next client in hand, and the server still runs.
    Child next = Child::Start("ClientWithLivenessMutex");
    std::string nextName;
    ASSERT_TRUE(StartWatchedClient(next, nextName, server));
    EXPECT_FALSE(kp::testing::Gone(server, 0));
    next.Say("release");
    next.ExpectLine("released");
    next.Say("end");
    EXPECT_EQ(0, next.Wait());
    // A malformed name is neither new nor watched.
    isNew = -1;
    EXPECT_EQ(S_OK, device->GetLongData(CComBSTR(""), CComBSTR("Global\\KavroQxSClientCheck-x"), &isNew));
    EXPECT_EQ(0, isNew);
}

// A client that takes the device's write lock and keeps it alive with refreshes every 100 ms
// until it is killed, or falls silent (and lives on) when told; told "cookie", it says the
// held cookie it reads from the device, and told "refresh", refreshes once and says to how many
// sinks. An argument is the write bound of the server it starts.
KP_TEST_CHILD(LockHolder)
{
    if (!args.empty()) setenv("KAVRO_WRITE_TIMEOUT_MS", args[0].c_str(), 1);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = E_FAIL;
    IKavroQxDevices* devices = kp::testing::ActivateDevices(&hr);
    IKavroQxDevice* device = nullptr;
    if (FAILED(hr) || FAILED(devices->get_Item(0, &device))) return 1;
    CComObject<kp::testing::CLockClient>* object = nullptr;
    IDeviceClient* client = kp::testing::NewLockClient(&object);
    const CComBSTR cookie("cookie-of-the-holder");
    if (!client || FAILED(device->_LockDevice(cookie, client))) return 2;
    kp::testing::ChildSay("locked " + std::to_string(object->FireRefresh(cookie)));
    std::atomic<bool> silent{false};
    std::thread([&silent, device, object, &cookie] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        for (std::string line; !(line = kp::testing::ChildHear()).empty();) {
            if (line == "silent") {
                silent = true;
                kp::testing::ChildSay("silent");
            } else if (line == "cookie") {
                CComBSTR held;
                const HRESULT read = device->get__LockCookie(&held);
                kp::testing::ChildSay(SUCCEEDED(read) ? "cookie " + kp::bstr::ToUtf8(held) : "failed");
            } else if (line == "refresh") {
                kp::testing::ChildSay("refreshed " + std::to_string(object->FireRefresh(cookie)));
            }
        }
    }).detach();
    for (;;) {
        Sleep(100);
        if (!silent) object->FireRefresh(cookie);
    }
}

// A client that takes the device's write lock with no client object of its own, so no refresh
// ever comes, and waits to be killed.
KP_TEST_CHILD(RawLockHolder)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = E_FAIL;
    IKavroQxDevices* devices = kp::testing::ActivateDevices(&hr);
    IKavroQxDevice* device = nullptr;
    if (FAILED(hr) || FAILED(devices->get_Item(0, &device))) return 1;
    if (FAILED(device->_LockDevice(CComBSTR("cookie-of-the-holder"), nullptr))) return 2;
    kp::testing::ChildSay("locked 1");
    kp::testing::ChildHear();  // killed while waiting here
    return 0;
}

// The holder (a child named by the test) locked, another client (this process) watching the
// device's status texts and refused the lock.
class LockHolderGone : public ServerProgram {
protected:
    void SetUp() override
    {
        ServerProgram::SetUp();
        Register();
    }
    void Begin(const char* holderChild, const std::vector<std::string>& args = {})
    {
        holder.emplace(Child::Start(holderChild, args));
        holder->ExpectLine("locked 1", 40000);  // the device's refresh sink is advised on the holder
        server = kp::testing::FindServer();
        ASSERT_NE(0, server);
        Activate(devices, device);
        CComQIPtr<IConnectionPointContainer> container(device);
        ASSERT_TRUE(container);
        ASSERT_EQ(S_OK, container->FindConnectionPoint(DIID__IDeviceEvents, &point));
        ASSERT_EQ(S_OK, point->Advise(static_cast<IDispatch*>(&sink), &adviseCookie));
        client.p = kp::testing::NewLockClient();
        ASSERT_TRUE(client);
        EXPECT_EQ(HRESULT(QXS_ERROR_BUSY), device->_LockDevice(mine, client));
    }

    // The server may release a sink late: each test's stays until the process ends.
    static kp::testing::StatusSink& Kept(kp::testing::StatusSink* sink)
    {
        static auto* const all = new std::vector<kp::testing::StatusSink*>;
        all->push_back(sink);
        return *sink;
    }
    size_t TextCount()
    {
        std::lock_guard<std::mutex> hold(sink.lock);
        return sink.texts.size();
    }
    // Whether `text` came after the first `from` texts, waiting for it up to `ms` (0: one look).
    bool SawAfter(size_t from, const std::string& text, int ms = int(kAfterTheDeathMs))
    {
        for (const uint64_t start = GetTickCount64();; Sleep(10)) {
            {
                std::lock_guard<std::mutex> hold(sink.lock);
                for (size_t k = from; k < sink.texts.size(); ++k)
                    if (sink.texts[k] == text) return true;
            }
            if (GetTickCount64() - start >= uint64_t(ms)) return false;
        }
    }
    std::string HeldCookie()
    {
        CComBSTR held;
        EXPECT_EQ(S_OK, device->get__LockCookie(&held));
        return kp::bstr::ToUtf8(held);
    }
    // This client's objects released (its lock given back first), with the server left to
    // the holder.
    void Release(bool unlock)
    {
        if (unlock) {
            EXPECT_EQ(S_OK, device->_UnlockDevice(mine));
        }
        EXPECT_EQ(S_OK, point->Unadvise(adviseCookie));
        point.Release();
        device.Release();
        devices.Release();
        client.Release();
    }
    // What the holder's death starts (its lock's end, the server's end) comes within this, or
    // was held up by the lock timer, whose first tick comes 100 s after the lock: far below
    // that, far above what a loaded machine adds (6 s seen on 2 busy cores).
    static constexpr uint64_t kAfterTheDeathMs = 20000;

    // The server ends once the last client let go (at `lastAt`): its lock timer keeps nothing.
    // Its end is its log's last line; the process is gone soon after.
    void ExpectServerEnds(uint64_t lastAt, size_t logBefore)
    {
        bool ended = false;
        while (!ended && GetTickCount64() - lastAt < kAfterTheDeathMs) {
            ended = kp::testing::LogText().size() > logBefore &&
                    kp::testing::LastLogLine().find("DoDED Terminate:<0>") != std::string::npos;
            if (!ended) Sleep(10);
        }
        const uint64_t took = GetTickCount64() - lastAt;
        std::printf("from the last client to the server's end line: %d ms\n", int(took));
        EXPECT_TRUE(ended) << "the server did not end within " << kAfterTheDeathMs << " ms";
        ASSERT_TRUE(kp::testing::Gone(server));
        std::printf("from the last client to the server process gone: %d ms\n", int(GetTickCount64() - lastAt));
    }
    // Unlocked and released, nothing of the holder keeps the server.
    void LetGo()
    {
        const size_t logBefore = kp::testing::LogText().size();
        Release(true);
        ExpectServerEnds(GetTickCount64(), logBefore);
    }

    std::optional<Child> holder;
    pid_t server = 0;
    CComPtr<IKavroQxDevices> devices;
    CComPtr<IKavroQxDevice> device;
    CComPtr<IConnectionPoint> point;
    DWORD adviseCookie = 0;
    kp::testing::StatusSink& sink = Kept(new kp::testing::StatusSink);
    CComPtr<IDeviceClient> client;
    const CComBSTR mine{"cookie-of-the-next-client"};
};

// Its process ended, the holder can never refresh: its lock goes as the connection closes,
// whether it passed a client object or none; the next client takes it at once, and a server
// whose last client was the holder ends.
TEST_F(LockHolderGone, AKilledHoldersLockGoesAtOnceAndTheServerEndsAfterTheLastClient)
{
    const struct Row {
        const char* holder;
        bool last;  // this client lets go before the kill, leaving the holder the last client
    } rows[] = {{"LockHolder", false}, {"RawLockHolder", false}, {"LockHolder", true}, {"RawLockHolder", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.holder) + (row.last ? ", the last client" : ", another client waits"));
        ASSERT_NO_FATAL_FAILURE(Begin(row.holder));
        const size_t logBefore = kp::testing::LogText().size();  // this server's log, written since it started
        if (row.last) Release(false);
        const size_t before = TextCount();
        holder->Kill(SIGKILL);
        holder->Wait();
        const uint64_t killedAt = GetTickCount64();
        if (row.last) {
            ExpectServerEnds(killedAt, logBefore);
            continue;
        }
        // Announced once nobody holds it (a client that locks first announces its own lock).
        EXPECT_TRUE(SawAfter(before, "DEVICE LOCK STATUS: AVAILABLE"));
        ASSERT_EQ(S_OK, device->_LockDevice(mine, client));
        const uint64_t took = GetTickCount64() - killedAt;
        std::printf("from the kill to the next client's lock: %d ms\n", int(took));
        EXPECT_LT(took, kAfterTheDeathMs);
        EXPECT_EQ("cookie-of-the-next-client", HeldCookie());
        const size_t available = TextCount();
        EXPECT_TRUE(SawAfter(before, "DEVICE LOCK STATUS: LOCKED"));
        EXPECT_FALSE(SawAfter(available, "DEVICE LOCK STATUS: AVAILABLE", 0));
        EXPECT_FALSE(SawAfter(before, "DEVICE LOCK STATUS: TIMEOUT PENDING", 0));
        EXPECT_EQ(server, kp::testing::FindServer());
        LetGo();
    }
}

// A holder that lives but falls silent keeps its lock until the lock clock's tick finds it
// silent past the limit; then the next client may take it.
TEST_F(LockHolderGone, ASilentLivingHolderGivesWayAtTheNextTick)
{
    Begin("LockHolder");
    holder->Say("silent");
    holder->ExpectLine("silent");
    const uint64_t silentAt = GetTickCount64();
    // A tick (what the lock timer calls) while the last refresh is recent changes nothing.
    ASSERT_EQ(S_OK, device->_OnTimer());
    EXPECT_FALSE(sink.Saw("DEVICE LOCK STATUS: TIMEOUT PENDING"));
    EXPECT_EQ(HRESULT(QXS_ERROR_BUSY), device->_LockDevice(mine, client));

    // The first tick after the holder's silence passed the 5 s limit makes the lock pending.
    const uint64_t silent = GetTickCount64() - silentAt;
    if (silent < 5300) Sleep(DWORD(5300 - silent));
    EXPECT_EQ("cookie-of-the-holder", HeldCookie());
    EXPECT_FALSE(sink.Saw("DEVICE LOCK STATUS: AVAILABLE"));
    ASSERT_EQ(S_OK, device->_OnTimer());
    EXPECT_TRUE(SawAfter(0, "DEVICE LOCK STATUS: TIMEOUT PENDING"));

    // The next client's lock succeeds and is announced.
    const size_t before = TextCount();
    EXPECT_EQ(S_OK, device->_LockDevice(mine, client));
    EXPECT_EQ("cookie-of-the-next-client", HeldCookie());
    EXPECT_TRUE(SawAfter(before, "DEVICE LOCK STATUS: LOCKED"));
    holder->Kill(SIGKILL);
    holder->Wait();
    LetGo();
}

// A holder stopped (a debugger's breakpoint) after its lock went pending: the next client's lock
// takes it without waiting for the stopped process, and the holder, continued, keeps its
// connection and objects. The server gives up on the stopped holder only after a minute, and
// this client's call after 20 s: a take-over within 10 s waited for neither.
TEST_F(LockHolderGone, TakingOverAStoppedHoldersPendingLockWaitsForNoOne)
{
    constexpr uint64_t kTakeOverMs = 10000;  // far above a loaded machine's lock call
    Begin("LockHolder", {"60000"});
    holder->Say("silent");
    holder->ExpectLine("silent");
    const uint64_t silentAt = GetTickCount64();
    holder->Kill(SIGSTOP);
    const uint64_t silent = GetTickCount64() - silentAt;
    if (silent < 5300) Sleep(DWORD(5300 - silent));
    ASSERT_EQ(S_OK, device->_OnTimer());
    ASSERT_TRUE(SawAfter(0, "DEVICE LOCK STATUS: TIMEOUT PENDING"));

    const size_t before = TextCount();
    const uint64_t lockAt = GetTickCount64();
    EXPECT_EQ(S_OK, device->_LockDevice(mine, client));
    const uint64_t took = GetTickCount64() - lockAt;
    std::printf("the take-over of the stopped holder's lock: %d ms\n", int(took));
    EXPECT_LT(took, kTakeOverMs) << "the take-over waited for the stopped holder";
    EXPECT_EQ("cookie-of-the-next-client", HeldCookie());
    EXPECT_TRUE(SawAfter(before, "DEVICE LOCK STATUS: LOCKED"));
    EXPECT_FALSE(SawAfter(before, "DEVICE LOCK STATUS: AVAILABLE", 0));

    // Its late refreshes change nothing, and the device's old sink leaves it.
    holder->Kill(SIGCONT);
    holder->Say("cookie");
    holder->ExpectLine("cookie cookie-of-the-next-client");
    std::string line;
    for (const uint64_t start = GetTickCount64(); line != "refreshed 0" && GetTickCount64() - start < 20000;) {
        holder->Say("refresh");
        ASSERT_TRUE(holder->ReadLine(line));
    }
    EXPECT_EQ("refreshed 0", line) << "the old sink stayed advised on the holder";
    EXPECT_EQ("cookie-of-the-next-client", HeldCookie());
    EXPECT_EQ(HRESULT(QXS_ERROR_BUSY), device->_LockDevice(CComBSTR("cookie-of-the-holder"), nullptr));
    holder->Kill(SIGKILL);
    holder->Wait();
    LetGo();
}

// A client whose sink takes the first status text and holds it until told to go on.
KP_TEST_CHILD(ClientWithAStuckSink)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Immortal: texts fired before the end may still be coming in as the process exits.
    static auto* const kept = new kp::testing::StatusSink;
    kp::testing::StatusSink& sink = *kept;
    sink.holdFirst = true;
    IKavroQxDevice* device = nullptr;
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (!kp::testing::SubscribeToSlot0(&sink, &device, &point, &cookie)) return 1;
    kp::testing::ChildSay("ready");
    for (std::string line; (line = kp::testing::ChildHear()) != "end" && !line.empty();)
        if (line == "go") sink.released = true;
    return 0;
}

TEST_F(ServerProgram, AClientSlowToTakeAStatusTextHoldsUpNoOtherClient)
{
    Register();
    // The stuck client is advised first, so it comes first in every firing.
    Child stuck = Child::Start("ClientWithAStuckSink");
    stuck.ExpectLine("ready", 40000);
    CComPtr<IKavroQxDevices> devices;
    CComPtr<IKavroQxDevice> device;
    Activate(devices, device);
    static auto* const kept = new kp::testing::StatusSink;  // the server may release it late
    kp::testing::StatusSink& sink = *kept;
    CComQIPtr<IConnectionPointContainer> container(device);
    ASSERT_TRUE(container);
    CComPtr<IConnectionPoint> point;
    ASSERT_EQ(S_OK, container->FindConnectionPoint(DIID__IDeviceEvents, &point));
    DWORD adviseCookie = 0;
    ASSERT_EQ(S_OK, point->Advise(static_cast<IDispatch*>(&sink), &adviseCookie));

    // The firing call waits for no client; this one has the text while the stuck one holds it.
    HRESULT sent = E_FAIL;
    IKavroQxDevice* raw = device;
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        sent = raw->SendStatusData(CComBSTR(""), CComBSTR("DEVICE DRIVE: TEST TEXT"), StatusTrue);
        returned = true;
    });
    stuck.ExpectLine("holding DEVICE DRIVE: TEST TEXT", 20000);
    bool seen = false;
    for (int i = 0; i < 1000 && !(seen = sink.Saw("DEVICE DRIVE: TEST TEXT")); ++i) Sleep(10);
    EXPECT_TRUE(seen);
    // The sender's call has returned while the stuck client still holds the text (the bound is
    // a watchdog).
    for (int i = 0; i < 1000 && !returned; ++i) Sleep(10);
    EXPECT_TRUE(returned);
    stuck.Say("go");
    sender.join();
    EXPECT_EQ(S_OK, sent);
    stuck.Say("end");
    EXPECT_EQ(0, stuck.Wait());
    EXPECT_EQ(S_OK, point->Unadvise(adviseCookie));
}

// A client with a sink that answers at once: on "list <n>" it waits for n texts that begin
// "DEVICE DRIVE: ORDER" (20 s at most) and tells them in the order they came, then "listed".
KP_TEST_CHILD(ClientWithASink)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Immortal: the server's release of it may come after this returns.
    static auto* const kept = new kp::testing::StatusSink;
    kp::testing::StatusSink& sink = *kept;
    IKavroQxDevice* device = nullptr;
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (!kp::testing::SubscribeToSlot0(&sink, &device, &point, &cookie)) return 1;
    kp::testing::ChildSay("ready");
    auto ordered = [&sink] {
        std::vector<std::string> got;
        std::lock_guard<std::mutex> hold(sink.lock);
        for (const std::string& text : sink.texts)
            if (text.rfind("DEVICE DRIVE: ORDER", 0) == 0) got.push_back(text);
        return got;
    };
    for (std::string line; (line = kp::testing::ChildHear()) != "end" && !line.empty();) {
        if (line.rfind("list ", 0) != 0) continue;
        const size_t want = std::stoul(line.substr(5));
        for (const uint64_t start = GetTickCount64(); ordered().size() < want && GetTickCount64() - start < 20000;)
            Sleep(10);
        for (const std::string& text : ordered()) kp::testing::ChildSay(text);
        kp::testing::ChildSay("listed");
    }
    point->Unadvise(cookie);
    return 0;
}

size_t ThreadsOf(pid_t pid)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) ++n;
    return n;
}

// Texts fired back to back reach every client in the order fired, also beside a client that
// died after it advised; the server writes every client's text itself, with no thread per client.
TEST_F(ServerProgram, StatusTextsReachEveryClientInOrderWithoutAThreadPerClient)
{
    Register();
    CComPtr<IKavroQxDevices> devices;
    CComPtr<IKavroQxDevice> device;
    Activate(devices, device);
    std::vector<Child> clients;
    for (int i = 0; i < 7; ++i) clients.push_back(Child::Start("ClientWithASink"));
    for (Child& c : clients) c.ExpectLine("ready", 40000);
    clients.back().Kill();
    clients.back().Wait();
    clients.pop_back();
    const pid_t server = kp::testing::FindServer();
    ASSERT_NE(0, server);
    const size_t threadsBefore = ThreadsOf(server);

    constexpr int kTexts = 40;
    for (int i = 0; i < kTexts; ++i) {
        const std::string text = "DEVICE DRIVE: ORDER " + std::to_string(i);
        ASSERT_EQ(S_OK, device->SendStatusData(CComBSTR(""), CComBSTR(text.c_str()), StatusTrue)) << text;
    }
    EXPECT_LT(ThreadsOf(server), threadsBefore + 3) << "threads before the texts: " << threadsBefore;
    // The firing call returns at once; every living client gets every text, in order.
    for (Child& c : clients) {
        c.Say("list " + std::to_string(kTexts));
        std::vector<std::string> got;
        for (std::string line; c.ReadLine(line, 20000) && line != "listed";) got.push_back(line);
        std::vector<std::string> expected;
        for (int i = 0; i < kTexts; ++i) expected.push_back("DEVICE DRIVE: ORDER " + std::to_string(i));
        EXPECT_EQ(expected, got) << "client " << c.Pid();
    }
    for (Child& c : clients) {
        c.Say("end");
        EXPECT_EQ(0, c.Wait(20000));
    }
}

}  // namespace
