// A slot's link to its controller: the simulator's pages are read on request and none is kept;
// USB's newest page is the one the status thread stored.
#include <gtest/gtest.h>

#include <array>

#include "server/transport/device_link.h"
#include "server/transport/qx_dummy_binding.h"
#include "server/transport/usb_device_tables.h"
#include "server/transport/usb_discovery.h"
#include "tests/server/transport/transport_fixture.h"

namespace {

using Page = std::array<BYTE, 64>;

void PlantStandIn() { PlantSimulatorLibrary(QX_STAND_IN_LIBRARY); }

// An odd fill such as 0xEE shows whether a call wrote the page: untouched bytes stay 0xEE, while a
// cleared page reads 0.
Page Filled(BYTE value)
{
    Page page;
    page.fill(value);
    return page;
}

TEST(DeviceLink, SimulatorReadsOnRequestAndKeepsNoPage)
{
    // The middle value limits the Receive calls made for one reply, here to 1, and the last is the
    // delay before a page read, so the test does not wait.
    qxs::SetQxDummyTimings({0, 1, 0});
    qxs::DeviceLink link;
    link.Bind(0);
    EXPECT_TRUE(link.IsSimulator());
    EXPECT_FALSE(link.ProbesWhenSilent());

    // Not attached: no page, and what the callers test is a cleared page with its marker.
    Page page = Filled(0xEE);
    EXPECT_FALSE(link.LatestPage(page.data()));
    Page cleared{};
    cleared[0] = 0x40;
    EXPECT_EQ(page, cleared);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.Send(page.data()), 0);

    PlantStandIn();
    ASSERT_TRUE(link.Attach());
    EXPECT_TRUE(link.IsOpen());
    page = Filled(0xEE);
    EXPECT_TRUE(link.LatestPage(page.data()));
    EXPECT_EQ(page, cleared);
    page = Filled(0xEE);
    EXPECT_TRUE(link.ReadPageNow(page.data()));
    EXPECT_EQ(page[0], 0x40);
    // The stand-in has no windows.
    EXPECT_EQ(link.ShowWindow(nullptr, 1), 0);

    // Nothing kept: the caller's page is left as it was.
    page = Filled(0xEE);
    EXPECT_FALSE(link.StoredPage(page.data()));
    EXPECT_EQ(page, Filled(0xEE));

    // Detach gives back the one load Attach took, which is why the count below must be 0.
    link.Detach();
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(qxs::QxDummyLoadCount(), 0);
}

TEST(DeviceLink, UsbGivesTheStoredPageAndLeavesTheSimulatorAlone)
{
    qxs::DeviceLink link;
    link.Bind(1);
    EXPECT_FALSE(link.IsSimulator());
    EXPECT_TRUE(link.ProbesWhenSilent());
    EXPECT_FALSE(link.IsOpen());  // no handle in the slot
    EXPECT_TRUE(link.Attach());   // the port opens the handles, not the link
    EXPECT_EQ(qxs::QxDummyLoadCount(), 0);

    Page stored{};
    stored[0] = 0x40;
    stored[5] = 0x80;
    // No status thread runs here. The page goes straight into slot 1's table, where both
    // StoredPage and LatestPage must find it.
    ASSERT_TRUE(qxs::StoreStatusPage(1, stored.data()));
    Page page = Filled(0xEE);
    EXPECT_TRUE(link.StoredPage(page.data()));
    EXPECT_EQ(page, stored);
    page = Filled(0xEE);
    EXPECT_TRUE(link.LatestPage(page.data()));
    EXPECT_EQ(page, stored);
    EXPECT_EQ(link.ShowWindow(nullptr, 1), 0);
}

TEST(DeviceLink, EachTransportNamesItsPageSignalAndOnlyUsbBindsADevice)
{
    qxs::DeviceLink simulator;
    simulator.Bind(0);
    EXPECT_EQ(simulator.PageSignalName(3), "Ccldy_ON_VWKD_GLWKC");
    EXPECT_TRUE(simulator.TakeSignalledPage());
    // 7 is a marker value: a refused bind must leave the caller's driver id alone.
    int driverId = 7;
    EXPECT_FALSE(simulator.BindDevice(0, &driverId));
    EXPECT_EQ(driverId, 7);
    EXPECT_EQ(simulator.Availability(0), 1);

    qxs::DeviceLink usb;
    usb.Bind(2);
    EXPECT_EQ(usb.PageSignalName(3), "Global\\MELDRAX_QX_GET_STATUS3");
    // A negative number leaves the digit off the name, while 3 above is appended to it.
    EXPECT_EQ(usb.PageSignalName(-1), "Global\\MELDRAX_QX_GET_STATUS");
    EXPECT_EQ(qxs::DriverEventName("CONNECTED", 0), "Global\\MELDRAX_QX_CONNECTED0");
    EXPECT_EQ(usb.Availability(-1), 0);  // no handle, none opens
}

class UsbDeviceLink : public FakeUsb {};

// Takes slot 1 through its whole life: a refused open, a real one, a repeated one, two polls, the
// close and the final clearing of the handles. The order matters, since each step checks the state
// the one before it left.
TEST_F(UsbDeviceLink, OpensTheSlotsHandlesOnceReportsTheControllerAndCloseMarksThemClosed)
{
    // The second argument is the driver id that Open must report back, 21.
    const int dev = fake_->AddDevice({ControllerId()}, 21);
    fake_->SetDriverVersion(dev, 0x03, 0x00, 0x01, 0x03);  // type 2: a second handle
    ASSERT_EQ(qxs::CountQxDevices(), 1);
    qxs::DeviceLink link;
    link.Bind(1);
    qxs::DeviceLink::OpenedHandles opened;
    EXPECT_EQ(link.Open(4, &opened), qxs::LinkOpen::Failed);  // no such controller
    EXPECT_FALSE(opened.read);
    ASSERT_EQ(link.Open(0, &opened), qxs::LinkOpen::Opened);
    EXPECT_TRUE(opened.read);
    EXPECT_EQ(opened.driverId, 21);
    EXPECT_EQ(opened.path, kp::usb::FakeUsbBackend::PathOf(dev));
    EXPECT_EQ(opened.statusSource, 1);
    EXPECT_TRUE(link.IsOpen());
    EXPECT_TRUE(qxs::IsValidHandle(qxs::GetStatusHandle(1)));
    // Taken after the first open, so that the repeated Open can be shown to reach the backend not
    // even once more.
    const int opens = fake_->Opens(dev);
    EXPECT_EQ(link.Open(0, &opened), qxs::LinkOpen::AlreadyOpen);
    EXPECT_EQ(fake_->Opens(dev), opens);

    // The open count is shared by the whole process, as AnyPortOpen takes no slot, so the -1
    // further down has to balance this.
    link.CountOpenPort(1);
    EXPECT_TRUE(qxs::DeviceLink::AnyPortOpen());
    link.SetOverlapEvent(1);
    kp::usb::Page page{};
    page[0] = '@';
    page[4] = 2;
    fake_->QueueStatus(dev, page);
    EXPECT_EQ(link.PollPage(), qxs::DeviceLink::PagePoll::NewPage);
    EXPECT_NE(link.StatusTime(), 0u);
    // The same bytes queued again: a poll that reads a page equal to the last one reports
    // NoChange, not a second NewPage.
    fake_->QueueStatus(dev, page);
    EXPECT_EQ(link.PollPage(), qxs::DeviceLink::PagePoll::NoChange);

    EXPECT_TRUE(link.Close());
    EXPECT_FALSE(link.IsOpen());
    // Closed and cleared are two states. Close leaves INVALID_HANDLE_VALUE in the device table and
    // null in the status table; only ClearHandles turns the device entry into null.
    EXPECT_EQ(qxs::GetDeviceHandle(1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(qxs::GetStatusHandle(1), nullptr);
    EXPECT_EQ(link.PollPage(), qxs::DeviceLink::PagePoll::Failed);
    link.CountOpenPort(-1);
    EXPECT_FALSE(qxs::DeviceLink::AnyPortOpen());
    link.SetOverlapEvent(0);
    link.ClearHandles();
    EXPECT_EQ(qxs::GetDeviceHandle(1), nullptr);
}

}  // namespace
