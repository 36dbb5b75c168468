// A slot's link to its controller: the simulator's pages are read on request and none is kept;
// USB's newest page is the one the status thread stored.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "platform/testing/sandbox.h"
#include "server/transport/device_link.h"
#include "server/transport/qx_dummy_binding.h"
#include "server/transport/usb_device_tables.h"

namespace {

namespace fs = std::filesystem;
using Page = std::array<BYTE, 64>;

void PlantStandIn()
{
    const std::string bin = kp::testing::Sandbox::InstallBinDir();
    fs::create_directories(bin);
    fs::copy_file(QX_STAND_IN_LIBRARY, bin + "/libQxDummy.so", fs::copy_options::overwrite_existing);
}

Page Filled(BYTE value)
{
    Page page;
    page.fill(value);
    return page;
}

TEST(DeviceLink, SimulatorReadsOnRequestAndKeepsNoPage)
{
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
    int driverId = 7;
    EXPECT_FALSE(simulator.BindDevice(0, &driverId));
    EXPECT_EQ(driverId, 7);
    EXPECT_EQ(simulator.Availability(0), 1);

    qxs::DeviceLink usb;
    usb.Bind(2);
    EXPECT_EQ(usb.PageSignalName(3), "Global\\MELDRAX_QX_GET_STATUS3");
    EXPECT_EQ(usb.PageSignalName(-1), "Global\\MELDRAX_QX_GET_STATUS");
    EXPECT_EQ(qxs::DriverEventName("CONNECTED", 0), "Global\\MELDRAX_QX_CONNECTED0");
    EXPECT_EQ(usb.Availability(-1), 0);  // no handle, none opens
}

}  // namespace
