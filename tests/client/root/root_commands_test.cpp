// The microscope root's raw commands, controller reads, system type, multi-axis moves and the
// shutter wait times, against a recording fake device and the stand-ins.
#include <gtest/gtest.h>

#include <cstdlib>

#include "client/root/wait_times.h"
#include "platform/base/bstr.h"
#include "platform/module/version_marker.h"
#include "platform/registry/registry.h"
#include "tests/client/root/root_fixture.h"

namespace kp::testing {
namespace {

// What the root hands its caller, not what the device returns: a device that refuses with
// 0xE00004B9 is reported as 0xE01004B9, with bit 0x00100000 added.
constexpr HRESULT kNoDeviceReported = HRESULT(0xE01004B9u);
constexpr HRESULT kBadResponseReported = HRESULT(0xE01004B5u);

CComBSTR DataBstr(const std::string& text)
{
    // Attach takes over the string FromUtf8 allocated. Building the CComBSTR from it would copy it
    // and leave the first one unfreed.
    CComBSTR out;
    out.Attach(kp::bstr::FromUtf8(text));
    return out;
}

std::string Text(BSTR b) { return kp::bstr::ToUtf8(b); }

class RootCommandsTest : public RootTest {
protected:
    // Not done in SetUp, because one test needs a root with no device. The device is served before
    // the root is made, so that the root finds it.
    void Bind()
    {
        ServeDevices({1});
        ASSERT_EQ(S_OK, MakeRoot(root));
        device = devices->items[0];
    }
    // The root and the device are let go before the fixture's own teardown, so this test no longer
    // holds either while the rest is taken down.
    void TearDown() override
    {
        root.Release();
        device.Release();
        RootTest::TearDown();
    }
    // The device's calls that begin with `prefix`.
    std::vector<std::string> DeviceCalls(const std::string& prefix) { return Matching(device->Calls(), prefix); }

    CComPtr<IKavroQx> root;
    CComPtr<CFakeDevice> device;
};

TEST_F(RootCommandsTest, ControllerReads)
{
    // No lock is taken in this test, so the cookie is empty and the recorded lines have two
    // spaces. The brackets show what the root put in the reply before asking. The command is 08,
    // the controller, then 1 for version, 2 for checksum or 3 for program name: controller 11's
    // version is 08111.
    Bind();
    device->replies["0812"] = "1A2B";
    CComBSTR text;
    EXPECT_EQ(S_OK, root->ReadChecksum(1, &text));
    EXPECT_EQ("1A2B", Text(text));
    text.Empty();
    EXPECT_EQ(S_OK, root->ReadProgramName(2, &text));
    text.Empty();
    EXPECT_EQ(S_OK, root->ReadVersion(11, &text));
    EXPECT_EQ((std::vector<std::string>{"GetStringData  0812 [1]", "GetStringData  0823 [101111]",
                                        "GetStringData  08111 [101111]"}),
              DeviceCalls("GetStringData"));

    // A failed read still succeeds, with no text.
    device->failStringData = E_FAIL;
    CComBSTR stale(u"stale");
    // A second pointer to the string that stale still owns and frees. The call must therefore
    // overwrite it without freeing it, or the string would be freed twice.
    BSTR out = stale.m_str;
    EXPECT_EQ(S_OK, root->ReadVersion(1, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, root->ReadVersion(1, nullptr));

    // Controller 10 is the library itself: no command.
    size_t before = DeviceCalls("GetStringData").size();
    text.Empty();
    EXPECT_EQ(S_OK, root->ReadVersion(10, &text));
    std::string expected;
    // The expected version is read from the library file itself, so the test needs no change when
    // the version does. The check for empty text below keeps two empty strings from passing as a
    // match.
    ASSERT_TRUE(kp::ver::Read(std::string(std::getenv("KAVRO_TEST_BIN_DIR")) + "/libKavroQx.so", expected));
    EXPECT_EQ(expected, Text(text));
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(before, DeviceCalls("GetStringData").size());
}

TEST_F(RootCommandsTest, WithoutDeviceReadsAndMovesFail)
{
    ServeDevices({});
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComBSTR text;
    // Controller 10 sends no command, yet it too is refused when no device is bound.
    EXPECT_EQ(kNoDeviceReported, root->ReadVersion(10, &text));
    EXPECT_EQ(kNoDeviceReported, root->SendData(DataBstr("01D1")));
    EXPECT_EQ(kNoDeviceReported, root->SetPosition(1, 2, 3, 4, PositionChangeX));
    EnumSystemType type;
    EXPECT_EQ(kNoDeviceReported, root->get__SystemType(&type));
    // Nothing bound, nothing held: S_FALSE.
    EXPECT_EQ(S_FALSE, root->ShowWindow(0, 1));
}

TEST_F(RootCommandsTest, SystemTypeIsAskedUntilKnown)
{
    Bind();
    EnumSystemType type = SystemTypeUnknown;
    // Three reads but two questions to the device: an unknown type is not kept and is asked for
    // again, while the type 1 found by the second read answers the third.
    EXPECT_EQ(S_OK, root->get__SystemType(&type));
    EXPECT_EQ(SystemTypeUnknown, type);
    device->controllerType = 1;
    EXPECT_EQ(S_OK, root->get__SystemType(&type));
    EXPECT_EQ(EnumSystemType(1), type);
    EXPECT_EQ(S_OK, root->get__SystemType(&type));
    EXPECT_EQ(2u, DeviceCalls("get_ControllerType").size());
}

TEST_F(RootCommandsTest, RawCommandsAndTheLaserPrefix)
{
    Bind();
    // The lock gives the root a cookie, which each command recorded below must carry. Emptying the
    // log afterwards drops what locking wrote to it.
    ASSERT_EQ(S_OK, root->LockDevice(50));
    CComBSTR cookieText;
    ASSERT_EQ(S_OK, root->get__LockCookie(&cookieText));
    const std::string cookie = Text(cookieText);
    TakeLog();

    // The prefix sends the rest of the text to the laser unit, without the prefix. It counts only
    // at the very start: in the next command it comes after 21A0, so the whole text goes to the
    // device.
    EXPECT_EQ(S_OK, root->SendData(DataBstr("0500_QM5R:1140,1")));
    EXPECT_EQ(std::vector<std::string>{"LaserDevice SendStringData " + cookie + " 1140,1"},
              Matching(TakeLog(), "LaserDevice"));
    EXPECT_EQ(S_OK, root->SendData(DataBstr("21A0,0500_QM5R:")));
    EXPECT_EQ(std::vector<std::string>{}, Matching(TakeLog(), "LaserDevice"));
    EXPECT_EQ(std::vector<std::string>{"SendStringData " + cookie + " 21A0,0500_QM5R:"}, DeviceCalls("SendStringData"));

    CComBSTR reply;
    EXPECT_EQ(S_OK, root->GetData(DataBstr("0500_QM5R:1941"), &reply));
    EXPECT_EQ("laser reply", Text(reply));
    EXPECT_EQ(std::vector<std::string>{"LaserDevice GetStringData " + cookie + " 1941"}, Matching(TakeLog(), "LaserDevice"));
    device->replies["1EAB"] = "0,350000";
    reply.Empty();
    EXPECT_EQ(S_OK, root->GetData(DataBstr("1EAB"), &reply));
    EXPECT_EQ("0,350000", Text(reply));
    EXPECT_EQ(std::vector<std::string>{"GetStringData " + cookie + " 1EAB []"}, DeviceCalls("GetStringData"));

    // A null reply pointer sends nothing.
    EXPECT_EQ(E_POINTER, root->GetData(DataBstr("0812"), nullptr));
    // Still only the 1EAB read from above.
    EXPECT_EQ(1u, DeviceCalls("GetStringData").size());

    // A refused command keeps the reply as it was.
    device->failStringData = HRESULT(0xE00004B9u);
    // The fake returns its failure before it touches the reply, so the text kept here shows that
    // the root leaves it alone too.
    reply = u"kept";
    EXPECT_EQ(kNoDeviceReported, root->GetData(DataBstr("0812"), &reply));
    EXPECT_EQ("kept", Text(reply));
    reply.Empty();
    // The same field also makes SendStringData fail, so it has to be reset before Save and
    // ShowWindow.
    device->failStringData = S_OK;

    EXPECT_EQ(S_OK, root->Save());
    EXPECT_EQ(S_OK, root->ShowWindow(5, 1));
    // The device's record is not emptied between checks, so the raw command from earlier comes
    // first.
    EXPECT_EQ((std::vector<std::string>{"SendStringData " + cookie + " 21A0,0500_QM5R:",
                                        "SendStringData " + cookie + " 01D1", "SendStringData " + cookie + " ShowWindow,5,1"}),
              DeviceCalls("SendStringData"));
    ASSERT_EQ(S_OK, root->UnlockDevice());
}

TEST_F(RootCommandsTest, ShowWindowFallsBackToTheLaserUnit)
{
    Bind();
    CComPtr<IQM5RLaser> laser;
    // The root must already hold the laser unit: with nothing held, ShowWindow has nowhere to fall
    // back to.
    ASSERT_EQ(S_OK, root->get_QM5RLaser(&laser));
    device->failStringData = E_FAIL;
    TakeLog();
    EXPECT_EQ(S_OK, root->ShowWindow(7, 0));
    EXPECT_EQ(1u, Matching(TakeLog(), "QM5RLaser#").size());
}

TEST_F(RootCommandsTest, MultiAxisMoves)
{
    Bind();
    // Every drive first, so the log holds the moves alone.
    LONG x, y, z, piezo, offset;
    // Reading the positions and asking for the piezo drive makes the root create its drives now
    // instead of during the first move.
    ASSERT_EQ(S_OK, root->GetPositionEx(&x, &y, &z, &piezo, &offset));
    CComPtr<IPiezoZDrive> piezoDrive;
    ASSERT_EQ(S_OK, root->get_PiezoZDrive(&piezoDrive));
    TakeLog();
    // Gives the moves since the last look, since TakeLog empties the log. The instance number is
    // cut out so that the order of creation does not matter: "XDrive#3 put_Position 1" becomes
    // "XDrive put_Position 1".
    auto moves = [&] {
        std::vector<std::string> out;
        for (const std::string& line : TakeLog()) {
            size_t at = line.find(" put_Position ");
            if (at != std::string::npos) out.push_back(line.substr(0, line.find('#')) + line.substr(at));
        }
        return out;
    };
    // Unlike moves, this reads a record that keeps growing, so each call returns everything since
    // the start of the test.
    auto overlapped = [&] {
        std::vector<std::string> out;
        for (const std::string& line : device->Calls())
            if (line.rfind("put_Overlapped", 0) == 0 || line.rfind("WaitForDevice", 0) == 0) out.push_back(line);
        return out;
    };

    EXPECT_EQ(S_OK, root->SetPositionEx(1, 2, 3, 4, 5, PositionChangeXYZPiezoOffset));
    EXPECT_EQ((std::vector<std::string>{"XDrive put_Position 1", "YDrive put_Position 2", "ZDrive put_Position 3",
                                        "PiezoZDrive put_Position 4", "Lyra put_Position 5"}),
              moves());
    // The moves are started in overlapped mode, which is switched off again before the one wait
    // that covers them all.
    EXPECT_EQ((std::vector<std::string>{"put_Overlapped 1", "put_Overlapped 0", "WaitForDevice 60000"}), overlapped());

    // SetPosition has no offset argument, so it refuses a selection that needs one; SetPositionEx
    // takes the same selection.
    EXPECT_EQ(kBadResponseReported, root->SetPosition(1, 2, 3, 4, PositionChangeOffset));
    EXPECT_EQ(std::vector<std::string>{}, moves());
    EXPECT_EQ(S_OK, root->SetPositionEx(1, 2, 3, 4, 5, PositionChangeOffset));
    EXPECT_EQ(std::vector<std::string>{"Lyra put_Position 5"}, moves());
    // The Z value 3 is passed but not selected, so the Z drive stays where it is.
    EXPECT_EQ(S_OK, root->SetPosition(1, 2, 3, 4, PositionChangeXYPiezo));
    EXPECT_EQ((std::vector<std::string>{"XDrive put_Position 1", "YDrive put_Position 2", "PiezoZDrive put_Position 4"}),
              moves());
    // 14 is not a selection the root knows, and no drive may move on it.
    EXPECT_EQ(kBadResponseReported, root->SetPositionEx(1, 2, 3, 4, 5, EnumPositionChange(14)));
    EXPECT_EQ(std::vector<std::string>{}, moves());
    // Even a refused selection leaves overlapped mode and waits.
    std::vector<std::string> calls = overlapped();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ("WaitForDevice 60000", calls.back());
    // This fits the two SetPosition calls, the refused one included; SetPositionEx waits with a
    // limit of 60000.
    EXPECT_EQ(2u, Matching(calls, "WaitForDevice 450000").size());

    EXPECT_EQ(E_POINTER, root->GetPositionEx(&x, &y, &z, &piezo, nullptr));
}

TEST_F(RootCommandsTest, WaitTimes)
{
    // Values from 10 to 999 are kept as they are. Below and above that, as with 5 and 1000, or
    // with no number at all, the defaults of 340 to open and 120 to close apply. Digits at the
    // start are enough: 12x gives 12.
    struct Row {
        const char* open;   // null: no value
        const char* close;
        DWORD openMs, closeMs;
    } rows[] = {
        {"500", "500", 500, 500}, {"5", "1000", 340, 120}, {"", "", 340, 120}, {nullptr, nullptr, 340, 120},
        {"10", "999", 10, 999},   {"abc", "12x", 340, 12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.open ? row.open : "(none)");
        HKEY key = nullptr;
        ASSERT_EQ(LONG(ERROR_SUCCESS), RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kavro\\DoZud\\WaitDevice", 0,
                                                       nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
        // The key outlives each row, so values of the row before must go, or the row without
        // values would read those.
        RegDeleteValueA(key, "LumetraOpenWaitTime");
        RegDeleteValueA(key, "LumetraCloseWaitTime");
        if (row.open)
            RegSetValueExA(key, "LumetraOpenWaitTime", 0, REG_SZ, reinterpret_cast<const BYTE*>(row.open),
                           DWORD(std::strlen(row.open) + 1));
        if (row.close)
            RegSetValueExA(key, "LumetraCloseWaitTime", 0, REG_SZ, reinterpret_cast<const BYTE*>(row.close),
                           DWORD(std::strlen(row.close) + 1));
        RegCloseKey(key);
        EXPECT_EQ(row.openMs, GetLumetraOpenWaitTime());
        EXPECT_EQ(row.closeMs, GetLumetraCloseWaitTime());
    }
}

}  // namespace
}  // namespace kp::testing
