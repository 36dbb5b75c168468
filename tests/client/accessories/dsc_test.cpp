// The camera-control unit over a scripted device.
#include "client/accessories/dsc.h"
#include "tests/client/accessories/accessory_fixture.h"

namespace kp::testing {
namespace {

// These tests drive one camera-control unit whose port decides which request codes it uses: those
// ending in B3 for Port1 and in B4 for Port2. Replies must therefore be scripted for the port
// passed to MakeUnit. Sent gives the texts written to the device, and Queried the texts it was
// asked for.
class DscTest : public AccessoryTest {
protected:
    CComPtr<CComObject<CDSC>> MakeUnit(EnumPort port)
    {
        auto dsc = Make<CDSC>();
        dsc->put__Port(port);
        return dsc;
    }
    std::vector<std::string> Queried()
    {
        std::vector<std::string> texts;
        for (const DeviceCall& call : device->CallsOf("GetStringData")) texts.push_back(call.text);
        return texts;
    }
    static CComBSTR Text(const char* text)
    {
        CComBSTR b;
        b.Attach(kp::bstr::FromUtf8(text));
        return b;
    }
};

// Maker and camera port share one message, so setting either first reads both and sends the other
// back unchanged. With the reply "2,5", a new maker 1 goes out as "1,5"; with "1,5", a new camera
// port 1 goes out as "1,1".
TEST_F(DscTest, MakerAndCameraPortAreSetTogether)
{
    auto dsc = MakeUnit(Port2);
    device->SetReply("19B4", "2,5");
    EXPECT_EQ(S_OK, dsc->put__Maker(CameraMakerRT514));
    EXPECT_EQ((std::vector<std::string>{"11B4,1,5"}), Sent());
    device->SetReply("19B4", "1,5");
    EXPECT_EQ(S_OK, dsc->put__CameraPort(CameraPortLeft));
    EXPECT_EQ((std::vector<std::string>{"11B4,1,5", "11B4,1,1"}), Sent());

    // With only one field the pair is incomplete. The read fails, and the write stops before
    // sending, so the count of sent texts stays at two.
    device->SetReply("19B4", "2");
    EnumCameraMaker maker = CameraMakerUnknown;
    EXPECT_EQ(HRESULT(0xE01004B5), dsc->get__Maker(&maker));
    EXPECT_EQ(HRESULT(0xE01004B5), dsc->put__CameraPort(CameraPortBack));
    EXPECT_EQ(2u, Sent().size());

    // Without a unit nothing is sent.
    auto none = MakeUnit(PortNone);
    device->ClearCalls();
    EXPECT_EQ(HRESULT(0xE01004B9), none->put__Maker(CameraMakerRT514));
    EXPECT_EQ(HRESULT(0xE01004B9), none->get__Maker(&maker));
    EXPECT_TRUE(device->Calls().empty());
}

TEST_F(DscTest, LimitsNeedTheirCommasAndKeepTheOldValue)
{
    auto dsc = MakeUnit(Port1);
    // The lower limit is the first field, the upper limit the second and the resolution the
    // fourth.
    device->SetReply("28B3", "2,9,1,3");
    LONG value = 0;
    EXPECT_EQ(S_OK, dsc->get__UpperLimit(&value));
    EXPECT_EQ(9, value);
    EXPECT_EQ(S_OK, dsc->get__LowerLimit(&value));
    EXPECT_EQ(2, value);
    EXPECT_EQ(S_OK, dsc->get__Resolution(&value));
    EXPECT_EQ(3, value);

    // In "0,5" the 0 is followed by a comma and is accepted as the lower limit. The 5 has none
    // after it, so the upper limit fails and the caller gets the earlier 9 in place of the -1
    // passed in. The resolution likewise stays at 3.
    device->SetReply("28B3", "0,5");
    value = -1;
    EXPECT_EQ(HRESULT(0xE01004B5), dsc->get__UpperLimit(&value));
    EXPECT_EQ(9, value);
    EXPECT_EQ(HRESULT(0xE01004B5), dsc->get__Resolution(&value));
    EXPECT_EQ(3, value);
    EXPECT_EQ(S_OK, dsc->get__LowerLimit(&value));
    EXPECT_EQ(0, value);
}

TEST_F(DscTest, PresenceAndItsTexts)
{
    auto dsc = MakeUnit(Port2);
    EnumStatus mounted = StatusUnknown;
    EXPECT_EQ(S_OK, dsc->get__IsMounted(&mounted));  // "1,1,1,1" by default
    EXPECT_EQ(StatusTrue, mounted);
    // A well-formed reply with a 0 in the last field is an error, whereas a refused query below is
    // an ordinary "not mounted" with S_OK.
    device->SetReply("29B4", "1,1,1,0");
    EXPECT_EQ(HRESULT(0xE01004B5), dsc->get__IsMounted(&mounted));
    EXPECT_EQ(StatusFalse, mounted);
    device->SetResult("29B4", HRESULT(0xE00004BC));
    EXPECT_EQ(S_OK, dsc->get__IsMounted(&mounted));
    EXPECT_EQ(StatusFalse, mounted);

    VARIANT param;
    ASSERT_EQ(S_OK, dsc->get_IsMounted(&param));
    ASSERT_EQ(S_OK, events.Watch(param));
    // The state starts at 0 and each text changes it, to 1, 0, -1 and 1, which is why four value
    // events are expected. The last text names DSC1, yet this Port2 unit follows it too.
    const struct {
        const char* text;
        LONG state;
    } cases[] = {{"DEVICE VALUE: DSC2 ISMOUNTED 1", 1}, {"DEVICE VALUE: DSC2 ISMOUNTED 3", 0},
                 {"DEVICE VALUE: DSC2 ISMOUNTED 7", -1}, {"DEVICE VALUE: DSC1 ISMOUNTED 2", 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(S_OK, dsc->_OnStatusChanged(Text(c.text)));
        EXPECT_EQ(c.state, dsc->StoredIsMounted()) << c.text;
    }
    EXPECT_EQ(4, events.valueEvents.load());

    device->ClearCalls();
    EXPECT_EQ(S_OK, dsc->_OnStatusChanged(Text("DEVICE VALUE: DSC1 SETTING IS MODIFIED 1")));
    // A changed setting on DSC1 makes the unit query both ports and broadcast for both, whichever
    // port it is set to.
    EXPECT_EQ((std::vector<std::string>{"19B3", "19B4"}), Queried());
    std::vector<std::string> broadcast;
    for (const DeviceCall& call : device->CallsOf("SendStatusData")) broadcast.push_back(call.text);
    EXPECT_EQ((std::vector<std::string>{"DSC1 DRIVE: INFO CHANGED", "DSC2 DRIVE: INFO CHANGED"}), broadcast);
    EXPECT_EQ(S_OK, dsc->_OnStatusChanged(Text("DSC2 DRIVE: INFO CHANGED")));
    EXPECT_EQ(1, events.infoEvents.load());
    VariantClear(&param);
}

// Without a port there is no unit to ask, so binding sends no query and the state is 0, not
// unknown.
TEST_F(DscTest, BindingBeforeThePortLeavesItUnmounted)
{
    auto dsc = Make<CDSC>();
    EXPECT_TRUE(Queried().empty());
    EXPECT_EQ(0, dsc->StoredIsMounted());
}

}  // namespace
}  // namespace kp::testing
