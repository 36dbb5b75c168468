// A laser slot's link to its unit: the simulated unit is loaded once and announced, USB opens,
// binds and closes the unit's handles in the slot's tables, and each transport's status thread
// wait reports the pages its unit announces.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "platform/base/clock.h"
#include "platform/devices/usb/usb_requests.h"
#include "platform/kernel/kernel.h"
#include "platform/module/library_loader.h"
#include "server/transport/laser_link.h"
#include "server/transport/qx_dummy_binding.h"
#include "server/transport/usb_device_tables.h"
#include "server/transport/usb_discovery.h"
#include "tests/server/transport/transport_fixture.h"

namespace {

using Page = std::array<BYTE, 64>;

void PlantStandInSimulator() { PlantSimulatorLibrary(QX_STAND_IN_LIBRARY); }

template <typename F>
F StandIn(const char* name)
{
    return reinterpret_cast<F>(GetProcAddress(GetModuleHandleA("QxDummy.dll"), name));
}

bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 20000 && !done(); ++i) Sleep(1);
    return done();
}

TEST(LaserLink, TheSimulatedUnitIsLoadedOnceAnnouncedAndAskedWithItsSelector)
{
    qxs::SetQxDummyTimings({0, 1, 0});
    qxs::LaserLink link;
    link.Bind(0);
    EXPECT_STREQ(link.FixedAddress(), "QM5R DEMO");
    EXPECT_STREQ(link.TypePrefix(), "Simulator_");
    EXPECT_TRUE(link.SettableType());
    EXPECT_FALSE(link.FailedOpenIsError());
    EXPECT_EQ(link.Availability(-1), 1);
    bool asked = false;
    EXPECT_FALSE(link.BindDevice(3, [&] { return asked = true; }));
    EXPECT_FALSE(asked);

    // No library: the failed load is given back.
    EXPECT_EQ(link.Open(-1, false), qxs::LinkOpen::Failed);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(qxs::QxDummyLoadCount(), 0);

    PlantStandInSimulator();
    ASSERT_EQ(link.Open(-1, false), qxs::LinkOpen::Opened);
    EXPECT_EQ(link.Open(-1, true), qxs::LinkOpen::Opened);  // the simulator's open runs again
    EXPECT_EQ(qxs::QxDummyLoadCount(), 1);                    // but loads once
    ASSERT_EQ(StandIn<int (*)()>("Sends")(), 1);
    Page sent{};
    StandIn<void (*)(BYTE*)>("LastSent")(sent.data());
    const Page init = {0x01, 0x00, 0x70, 0x00, 0x30, 0x31, 0x01, 0x00, 0, 0, 0xFF, 0xFF};
    EXPECT_EQ(sent, init);

    Page packet{};
    packet[10] = 0x19;
    EXPECT_NE(link.Send(packet.data()), 0);
    EXPECT_EQ(StandIn<int (*)()>("Sends")(), 2);
    Page reply{};
    EXPECT_EQ(link.Receive(reply.data()), 0);  // the stand-in never has a reply due
    EXPECT_EQ(StandIn<int (*)()>("ReceiveSelector")(), 2);
    Page page{};
    EXPECT_TRUE(link.StatusPage(page.data()));
    EXPECT_EQ(page[0], '@');  // the caller tests the unit's own marker
    EXPECT_NE(link.StatusTime(), 0u);
    EXPECT_EQ(link.ShowWindow(nullptr, 1), 0);  // the stand-in has no windows

    EXPECT_TRUE(link.Close());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(qxs::QxDummyLoadCount(), 0);
    EXPECT_EQ(link.Send(packet.data()), 0);
    EXPECT_FALSE(link.StatusPage(page.data()));
}

TEST(LaserLink, TheSimulatorsWaitReportsItsPageSignalUntilStopped)
{
    qxs::LaserLink link;
    link.Bind(0);
    HANDLE signal = CreateEventA(nullptr, FALSE, FALSE, "Vuxan_DU_RT2I_HSFB_LNIKB");
    HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> pages{0};
    std::atomic<int> running{1};
    std::thread thread([&] { link.WaitForPages(stop, [&] { ++pages; }, running); });
    SetEvent(signal);
    EXPECT_TRUE(WaitFor([&] { return pages >= 1; }));
    SetEvent(stop);
    thread.join();
    EXPECT_EQ(pages, 1);
    CloseHandle(signal);
    CloseHandle(stop);
}

class UsbLaserLink : public FakeUsb {
protected:
    void SetUp() override
    {
        FakeUsb::SetUp();
        unit_ = fake_->AddDevice({ControllerId("7841")}, 12);
        fake_->SetDriverVersion(unit_, 0x03, 0x00, 0x01, 0x02);  // laser type 2: a second handle
        ASSERT_EQ(qxs::CountLaserDevices(), 1);
        link_.Bind(1);
    }
    int unit_ = -1;
    qxs::LaserLink link_;
};

TEST_F(UsbLaserLink, OpensBindsAndClosesTheUnitsHandlesInTheSlotsTables)
{
    EXPECT_EQ(link_.FixedAddress(), nullptr);
    EXPECT_STREQ(link_.TypePrefix(), "5QMR_");
    EXPECT_FALSE(link_.SettableType());
    EXPECT_TRUE(link_.FailedOpenIsError());
    EXPECT_FALSE(link_.IsOpen());
    EXPECT_EQ(link_.Open(5, false), qxs::LinkOpen::Failed);  // no such unit

    // Not open: the driver id and the alive record are read through a handle of their own.
    bool asked = false;
    EXPECT_TRUE(link_.BindDevice(0, [&] { return asked = true; }));
    EXPECT_FALSE(asked);
    EXPECT_EQ(link_.DriverId(), 12);
    EXPECT_EQ(link_.Availability(0), 1);
    EXPECT_EQ(link_.Availability(3), 0);
    EXPECT_EQ(qxs::GetLaserDeviceHandle(1), nullptr);

    ASSERT_EQ(link_.Open(0, false), qxs::LinkOpen::Opened);
    EXPECT_TRUE(link_.IsOpen());
    HANDLE device = qxs::GetLaserDeviceHandle(1);
    EXPECT_TRUE(qxs::IsValidHandle(device));
    EXPECT_TRUE(qxs::IsValidHandle(qxs::GetLaserStatusHandle(1)));
    const int opens = fake_->Opens(unit_);
    EXPECT_EQ(link_.Open(0, true), qxs::LinkOpen::AlreadyOpen);
    EXPECT_EQ(fake_->Opens(unit_), opens);

    fake_->SetAlive(unit_, {2, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(link_.Availability(0), 0);
    fake_->FailNext(unit_, IOCTL_KAVRO_USB_ALIVE, 1, ERROR_IO_DEVICE);
    EXPECT_EQ(link_.Availability(0), -1);
    // A unit found dead is opened again; a live one keeps its handles.
    EXPECT_TRUE(link_.BindDevice(0, [] { return true; }));
    EXPECT_EQ(fake_->Opens(unit_), opens);  // the driver id is read through the open handle
    EXPECT_EQ(qxs::GetLaserDeviceHandle(1), device);
    EXPECT_TRUE(link_.BindDevice(0, [] { return false; }));
    EXPECT_NE(qxs::GetLaserDeviceHandle(1), device);
    EXPECT_TRUE(link_.IsOpen());

    Page packet{};
    packet[10] = 0x19;
    packet[11] = 0x43;
    EXPECT_NE(link_.Send(packet.data()), 0);
    ASSERT_EQ(fake_->Written(unit_).size(), 1u);
    fake_->QueueReply(unit_, packet);
    Page reply{};
    EXPECT_NE(link_.Receive(reply.data()), 0);
    EXPECT_EQ(reply, packet);

    Page stored{};
    stored[0] = 'Q';
    stored[3] = 9;
    ASSERT_TRUE(qxs::StoreLaserStatusPage(1, stored.data()));
    Page page{};
    EXPECT_TRUE(link_.StatusPage(page.data()));
    EXPECT_EQ(page, stored);
    page.fill(0xEE);
    link_.StoredPage(page.data());
    EXPECT_EQ(page, stored);

    link_.CountOpened();
    ASSERT_EQ(qxs::GetOpenLaserCount(), 1);
    EXPECT_TRUE(link_.Close());
    EXPECT_FALSE(link_.IsOpen());
    EXPECT_EQ(qxs::GetLaserDeviceHandle(1), nullptr);
    EXPECT_EQ(qxs::GetLaserStatusHandle(1), nullptr);
    EXPECT_EQ(qxs::GetOpenLaserCount(), 0);
    EXPECT_EQ(link_.Send(packet.data()), 0);
}

TEST_F(UsbLaserLink, TheStatusWaitReportsNewPagesAndEndsWithTheLastOpenPort)
{
    ASSERT_EQ(link_.Open(0, false), qxs::LinkOpen::Opened);
    link_.SetOverlapEvent(1);
    link_.CountOpened();
    HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> pages{0};
    std::atomic<int> running{1};
    std::thread thread([&] { link_.WaitForPages(stop, [&] { ++pages; }, running); });
    kp::usb::Page page{};
    page[0] = 'Q';
    page[2] = 7;
    fake_->QueueStatus(unit_, page);
    EXPECT_TRUE(WaitFor([&] { return pages >= 1; }));
    // As the port closes: the stop, then the handles, which ends the read the wait is in.
    SetEvent(stop);
    EXPECT_TRUE(link_.Close());
    thread.join();
    EXPECT_EQ(pages, 1);

    // With no laser port open the wait ends by itself after one poll.
    EXPECT_EQ(qxs::GetOpenLaserCount(), 0);
    link_.WaitForPages(stop, [&] { ++pages; }, running);
    EXPECT_EQ(pages, 1);
    link_.SetOverlapEvent(0);
    CloseHandle(stop);
}

}  // namespace
