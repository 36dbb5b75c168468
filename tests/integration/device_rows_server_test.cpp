// Commands as clients send them, through the server program into the shipped simulator, read
// back by the simulator's own report through the server.
#include <string>

#include "platform/base/text.h"
#include "tests/integration/library_server_fixture.h"

namespace {

using DeviceRowsServer = kp::testing::LibraryServerTest;

// The root's device and cookie, for what a client sends past the root's own commands.
struct DeviceCall {
    explicit DeviceCall(IKavroQx* root)
    {
        EXPECT_EQ(S_OK, root->get__Device(&device));
        EXPECT_EQ(S_OK, root->get__LockCookie(&cookie));
    }
    HRESULT Send(const char16_t* command, const char16_t* argument = nullptr)
    {
        return device->SendStringData(cookie, CComBSTR(command), argument ? CComBSTR(argument) : CComBSTR());
    }
    std::string Get(const char16_t* command)
    {
        CComBSTR reply(u"");
        if (device->GetStringData(cookie, CComBSTR(command), &reply) != S_OK) return "error";
        return reply.m_str ? kp::text::ToUtf8(reply) : std::string();
    }
    CComPtr<IDevice> device;
    CComBSTR cookie;
};

TEST_F(DeviceRowsServer, TheTurretTorqueIsKeptAsSent)
{
    DeviceCall call(root);
    for (const char16_t* value : {u"1", u"0", u"1"}) {
        ASSERT_EQ(S_OK, call.Send((u"0500_TURRET_TORQUE," + std::u16string(value)).c_str()));
        EXPECT_EQ(kp::text::ToUtf8(value), call.Get(u"0500_TURRET_TORQUE"));
    }
}

TEST_F(DeviceRowsServer, EachBuzzerIsSetAndReadBack)
{
    CComPtr<IMainController> main;
    ASSERT_EQ(S_OK, root->get_MainController(&main));
    CComPtr<IRemoteController> remote;
    ASSERT_EQ(S_OK, root->get_RemoteController(&remote));
    struct Case {
        EnumStatus main, remote;
    };
    for (const Case c : {Case{StatusTrue, StatusFalse}, Case{StatusFalse, StatusTrue}, Case{StatusTrue, StatusTrue}}) {
        ASSERT_EQ(S_OK, main->put__IsBuzzerEnabled(c.main));
        ASSERT_EQ(S_OK, remote->put__IsBuzzerEnabled(c.remote));
        EnumStatus on = StatusUnknown;
        EXPECT_EQ(S_OK, main->get__IsBuzzerEnabled(&on));
        EXPECT_EQ(c.main, on);
        EXPECT_EQ(S_OK, remote->get__IsBuzzerEnabled(&on));
        EXPECT_EQ(c.remote, on);
    }
    // The remote pad is sent what the caller gives: a value that is neither state is refused
    // and leaves the buzzer as it was.
    EXPECT_TRUE(FAILED(remote->put__IsBuzzerEnabled(EnumStatus(3))));
    EnumStatus on = StatusUnknown;
    EXPECT_EQ(S_OK, remote->get__IsBuzzerEnabled(&on));
    EXPECT_EQ(StatusTrue, on);
}

TEST_F(DeviceRowsServer, ControllerNineHasItsVersionRecord)
{
    CComBSTR version, checksum, program;
    ASSERT_EQ(S_OK, root->ReadVersion(9, &version));
    ASSERT_EQ(S_OK, root->ReadChecksum(9, &checksum));
    ASSERT_EQ(S_OK, root->ReadProgramName(9, &program));
    ASSERT_TRUE(version.m_str && checksum.m_str && program.m_str) << "a controller read failed";
    EXPECT_EQ("V5.00", kp::text::ToUtf8(version));
    EXPECT_EQ("0", kp::text::ToUtf8(checksum));
    EXPECT_EQ("ABA", kp::text::ToUtf8(program));
}

// The focus hold switched with its state apart from the command, as SendStringData lets a
// client send it, does what the joined text does.
TEST_F(DeviceRowsServer, AFocusHoldSwitchWithItsArgumentApartIsTheJoinedCommand)
{
    DeviceCall call(root);
    auto state = [&] { return call.Get(u"29B0").substr(0, 1); };
    ASSERT_EQ(S_OK, call.Send(u"21A0,5,0,0"));  // an objective the focus hold works with
    ASSERT_EQ(S_OK, call.Send(u"21B0", u"1,0,0"));
    EXPECT_EQ("1", state());
    ASSERT_EQ(S_OK, call.Send(u"21B0", u"2,0,0"));
    EXPECT_EQ("2", state());
    ASSERT_EQ(S_OK, call.Send(u"21B0,1,0,0"));
    EXPECT_EQ("1", state());
    ASSERT_EQ(S_OK, call.Send(u"21B0,2", u"0,0"));
    EXPECT_EQ("2", state());
}

// Commands whose fields come apart from the head mean what the joined text means: each row sent
// split, then read back through the server.
TEST_F(DeviceRowsServer, CommandsWithTheirArgumentApartAreTheJoinedCommands)
{
    DeviceCall call(root);
    struct Row {
        const char16_t* head;
        const char16_t* argument;
        const char16_t* report;
        std::string expected;
    };
    const Row rows[] = {
        // Keep-Z on with interval 2 and tolerance 5 (the speed kept), then off.
        {u"21BC", u"1,2,5,-1,", u"0500_ZDRIVE_KEEP_POS", "1,5,2"},
        {u"21BC", u"0,-1,-1,-1,", u"0500_ZDRIVE_KEEP_POS", "0,5,2"},
    };
    for (const Row& row : rows) {
        const std::string name = kp::text::ToUtf8(row.head) + "|" + kp::text::ToUtf8(row.argument);
        EXPECT_EQ(S_OK, call.Send(row.head, row.argument)) << name;
        std::string reply;
        // The hold arms on the device's window: its state settles after the call.
        EXPECT_TRUE(PumpUntil(
            [&] {
                reply = call.Get(row.report);
                return reply.compare(0, row.expected.size(), row.expected) == 0;
            },
            20000))
            << name << " -> " << reply;
    }
}

// The shipped simulator stands in for a current controller: keep-Z and the focus hold's
// signals work out of the box, also as a client's first commands.
TEST_F(DeviceRowsServer, KeepZAndTheFocusHoldLedWorkOnTheShippedSimulator)
{
    ASSERT_EQ(S_OK, root->SendData(CComBSTR(u"0500_ZDRIVE_KEEP_POS,1,5,100")));
    ASSERT_TRUE(PumpUntil([&] { return Reply("0500_ZDRIVE_KEEP_POS") == "1,5,100"; }, 20000))
        << Reply("0500_ZDRIVE_KEEP_POS");
    ASSERT_EQ(S_OK, root->SendData(CComBSTR(u"0500_ZDRIVE_KEEP_POS,0,-1,-1")));
    EXPECT_EQ("0,5,100", Reply("0500_ZDRIVE_KEEP_POS"));

    for (const char* led : {"123", "4095", "0"}) {
        ASSERT_EQ(S_OK, root->SendData(CComBSTR(kp::text::ToUtf16(std::string("0500_LYRA_SIGNAL_LED,") + led).c_str())));
        EXPECT_EQ(led, Reply("0500_LYRA_SIGNAL_LED"));
    }
}

}  // namespace
