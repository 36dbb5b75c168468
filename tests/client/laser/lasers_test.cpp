// The lasers object against a recording fake device: the LASER_ and AOM_ commands it sends and
// the "DEVICE VALUE: LASER" texts it takes.
#include <gtest/gtest.h>

#include "client/param/param_impl.h"
#include "platform/com/runtime/apartment.h"
#include "tests/client/laser/laser_fakes.h"
#include "tests/client/root/root_fixture.h"

namespace kp::testing {
namespace {

// Tests the lasers object alone: it is handed a fake device directly, with no published collection
// and no event window. Commands leave as strings that the fake records, and status comes back by
// calling _OnStatusChanged with a text, so its effect can be checked at once without pumping
// messages. Connect fixes the port, 3 in these tests, and a text counts only if its first number
// is that port. What the texts report about power control and shutter type then decides which
// later calls are accepted.
class LasersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        ASSERT_EQ(S_OK, RegisterBuiltLibrary("libKolParam2.so"));
        ASSERT_EQ(S_OK, RegisterBuiltLibrary("libKavroQx.so"));
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Lasers, nullptr, CLSCTX_ALL, IID_ILasers,
                                         reinterpret_cast<void**>(&lasers)));
        device = CFakeLaserDevice::Make();
        ASSERT_EQ(S_OK, lasers->put__Device(device));
        // Discards whatever attaching the device sent, so tests see only their own commands.
        device->Take();
    }
    void TearDown() override
    {
        lasers.Release();
        device.Release();
        CoUninitialize();
    }
    void Text(const char16_t* text) { EXPECT_EQ(S_OK, lasers->_OnStatusChanged(CComBSTR(text))); }
    // Starts from -99 so that a getter which succeeds without writing its output is noticed.
    LONG Shutter()
    {
        LONG v = -99;
        EXPECT_EQ(S_OK, lasers->get__IsOpenShutter(&v));
        return v;
    }

    CComPtr<ILasers> lasers;
    CComPtr<CFakeLaserDevice> device;
};

TEST_F(LasersTest, ConnectSendsThePortAndThePowerDevice)
{
    // Two zeros are accepted with S_OK, yet nothing reaches the device.
    EXPECT_EQ(S_OK, lasers->Connect(0, 0));
    EXPECT_TRUE(device->Take().empty());
    // The second argument is the port. With -1 as the first, the AOM_ commands are left out; with
    // 1 below they follow the laser's own.
    EXPECT_EQ(S_OK, lasers->Connect(-1, 3));
    EXPECT_EQ((std::vector<std::string>{"LASER_PORT,3", "LASER_CON"}), device->TakeSent());
    EnumStatus mounted = EnumStatus(-1);
    ASSERT_EQ(S_OK, lasers->get__IsMounted(&mounted));
    EXPECT_EQ(1, int(mounted));
    EXPECT_EQ(S_OK, lasers->Connect(1, 3));
    EXPECT_EQ((std::vector<std::string>{"LASER_PORT,3", "LASER_CON", "AOM_PDEV,1", "AOM_INIT,2.50"}),
              device->TakeSent());
    EXPECT_EQ(S_OK, lasers->Disconnect());
    EXPECT_EQ((std::vector<std::string>{"LASER_DIS", "AOM_DIS"}), device->TakeSent());
    // Starts at 0, the value being set, so the -1 read back must have been written by the getter.
    // After the disconnect the set still returns S_OK but doesn't take hold.
    EnumLaserSource source = EnumLaserSource(0);
    EXPECT_EQ(S_OK, lasers->SetLaserSource(1, EnumLaserSource(0)));
    EXPECT_EQ(S_OK, lasers->GetLaserSource(1, &source));
    EXPECT_EQ(-1, int(source));
}

TEST_F(LasersTest, PowerNeedsAPowerControl)
{
    ASSERT_EQ(S_OK, lasers->Connect(-1, 3));
    device->Take();
    // S_FALSE is a success code, so only the empty call list shows that the power went nowhere.
    EXPECT_EQ(S_FALSE, lasers->SetLaserPower(1, 3.5));
    EXPECT_TRUE(device->Take().empty());
    Text(u"DEVICE VALUE: LASER POWER CNTL 3 1");
    EXPECT_EQ(S_OK, lasers->SetLaserPower(1, 3.5));
    EXPECT_EQ(S_FALSE, lasers->SetLaserPower(4, 1));
    EXPECT_EQ((std::vector<std::string>{"AOM_WVOL,4,3.50"}), device->TakeSent());
    device->answers["AOM_RVOL,1"] = "1.25";
    double value = 0;
    EXPECT_EQ(S_OK, lasers->GetLaserPower(2, &value));
    EXPECT_DOUBLE_EQ(1.25, value);
}

TEST_F(LasersTest, ShuttersFollowTheShutterTypeAndTheTextsOfTheirPort)
{
    ASSERT_EQ(S_OK, lasers->Connect(-1, 3));
    device->Take();
    // Type still unknown: nothing to send.
    EXPECT_EQ(E_INVALIDARG, lasers->put__IsOpenShutter(1));
    EXPECT_TRUE(device->TakeSent().empty());

    // With type 2 one shutter opens at a time. The value is a bit mask but the command carries a
    // position: 4 is bit 2, hence cTSO3, and 3 has two bits set and is refused.
    Text(u"DEVICE VALUE: LASER CONTROLLED 3 2");
    EXPECT_EQ(S_OK, lasers->put__IsOpenShutter(4));
    EXPECT_EQ(E_INVALIDARG, lasers->put__IsOpenShutter(3));
    EXPECT_EQ((std::vector<std::string>{"LASER_OPEN,cTSO3"}), device->TakeSent());

    CComVariant param;
    ASSERT_EQ(S_OK, lasers->get_IsOpenShutter(&param));
    CChangeCounter counter;
    DWORD cookie = 0;
    // Subscribed after the put above, so the counter sees only what the texts change.
    ASSERT_EQ(S_OK, AtlAdvise(param.pdispVal, &counter, IID_IKolParameterEvents, &cookie));
    // The text carries the position too: 3 on port 3 comes back as mask 4.
    Text(u"DEVICE VALUE: LASER OPEN 3 3");
    EXPECT_EQ(4, Shutter());
    EXPECT_EQ(1, counter.changes);
    // Another port's texts, and a text without a port token, change nothing.
    Text(u"DEVICE VALUE: LASER OPEN 5 1");
    Text(u"DEVICE_VALUE:LASER_OPEN 1");
    Text(u"1");
    EXPECT_EQ(4, Shutter());
    EXPECT_EQ(1, counter.changes);
    // The counter lives on the stack, so it must be unsubscribed before the test returns.
    AtlUnadvise(param.pdispVal, IID_IKolParameterEvents, cookie);

    // With type 3 shutters combine and the mask is sent as it is, 5 for the first and third. 8
    // lies outside the three bits and is refused.
    Text(u"DEVICE VALUE: LASER CONTROLLED 3 3");
    EXPECT_EQ(S_OK, lasers->put__IsOpenShutter(5));
    EXPECT_EQ(E_INVALIDARG, lasers->put__IsOpenShutter(8));
    EXPECT_EQ((std::vector<std::string>{"LASER_OPEN,cTSD5"}), device->TakeSent());
}

}  // namespace
}  // namespace kp::testing
