/*
 * Checks how USB devices are found, described, opened and kept in the slot tables, using the fake
 * backend. A test adds devices, then counts them; the count decides which device each index stands
 * for, so it comes before a path lookup or an open. Microscope controllers and laser units have
 * separate counts, indexes and driver types. The later tests cover the edges of the tables: slots
 * outside their range, refreshed handles and open counts.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/devices/usb/usb_requests.h"
#include "platform/kernel/kernel.h"
#include "server/transport/pending_commands.h"
#include "server/transport/usb_device_info.h"
#include "server/transport/usb_device_tables.h"
#include "server/transport/usb_discovery.h"
#include "tests/server/transport/transport_fixture.h"

namespace {

using Discovery = FakeUsb;

// Turns a refused lookup into an empty string, so tests can compare paths directly.
std::string PathOfDevice(int device, bool laser = false)
{
    char path[1024];
    const int ok = laser ? qxs::GetLaserDevicePath(device, path, sizeof path) : qxs::GetDevicePath(device, path, sizeof path);
    return ok ? path : "";
}

TEST_F(Discovery, TwoControllersAndALaserUnitCountApartInEnumerationOrder)
{
    // The laser unit sits between the controllers on purpose. Indexes run within each kind, so the
    // 7833 device is controller 1 although it was added third, and the 7999 device is counted in
    // neither.
    const int a = fake_->AddDevice({ControllerId("7831")});
    const int laser = fake_->AddDevice({ControllerId("7841")});
    const int b = fake_->AddDevice({ControllerId("7833")});
    fake_->AddDevice({"USB\\VID_1A2B&PID_7999"});
    EXPECT_EQ(qxs::CountQxDevices(), 2);
    EXPECT_EQ(qxs::CountLaserDevices(), 1);
    EXPECT_EQ(PathOfDevice(0), kp::usb::FakeUsbBackend::PathOf(a));
    EXPECT_EQ(PathOfDevice(1), kp::usb::FakeUsbBackend::PathOf(b));
    EXPECT_EQ(PathOfDevice(2), "");
    EXPECT_EQ(PathOfDevice(-1), "");
    EXPECT_EQ(PathOfDevice(0, true), kp::usb::FakeUsbBackend::PathOf(laser));
}

TEST_F(Discovery, HardwareIdMatchesInAnyCaseOnItsFirstStringOnly)
{
    fake_->AddDevice({"usb\\vid_1a2b&pid_7832&rev_0001"});
    // The matching id is only the second string here, so this device must not be counted.
    fake_->AddDevice({"USB\\VID_FFFF&PID_0001", ControllerId("7831")});
    EXPECT_EQ(qxs::CountQxDevices(), 1);
    EXPECT_EQ(PathOfDevice(0), kp::usb::FakeUsbBackend::PathOf(0));
}

TEST_F(Discovery, WithoutTheVendorSettingNothingMatches)
{
    SetVendorSetting("");
    fake_->AddDevice({ControllerId()});
    EXPECT_EQ(qxs::CountQxDevices(), 0);
    // The device was there all along: a new count reads the setting again, and lower-case letters
    // match the upper-case id.
    SetVendorSetting("1a2b");
    EXPECT_EQ(qxs::CountQxDevices(), 1);
}

TEST_F(Discovery, MoreControllersThanSlotsStayInsideTheMap)
{
    // One more than the map holds: indexes 0 to 99 are kept, and the 101st device is neither
    // counted nor given a path.
    for (int i = 0; i < 101; ++i) fake_->AddDevice({ControllerId()});
    EXPECT_EQ(qxs::CountQxDevices(), 100);
    EXPECT_EQ(PathOfDevice(99), kp::usb::FakeUsbBackend::PathOf(99));
    EXPECT_EQ(PathOfDevice(100), "");
}

TEST_F(Discovery, PathLongerThanTheBufferIsRefusedAndTheBufferCleared)
{
    fake_->AddDevice({ControllerId()});
    ASSERT_EQ(qxs::CountQxDevices(), 1);
    const std::string path = kp::usb::FakeUsbBackend::PathOf(0);
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(qxs::GetDevicePath(0, buffer, static_cast<int>(path.size())), 0);  // no room for the terminator
    EXPECT_EQ(buffer[0], 0);
    // The call was told the buffer has path.size() bytes, so the byte just past them must keep its
    // 'x'.
    EXPECT_EQ(buffer[path.size()], 'x');
    EXPECT_EQ(qxs::GetDevicePath(0, buffer, static_cast<int>(path.size() + 1)), 1);
    EXPECT_EQ(buffer, path);
    EXPECT_EQ(qxs::GetDevicePath(0, nullptr, 1024), 0);
}

TEST_F(Discovery, InformationTableKeeps127EntriesAndCountsAll)
{
    // Three more than the 127 entries kept: the count reaches 130, while details exist only for
    // indexes 0 to 126.
    for (int i = 0; i < 130; ++i) {
        const int dev = fake_->AddDevice({ControllerId()});
        kp::usb::InterfaceInfo details;
        details.hardwareIds = {ControllerId()};
        details.classGuidText = "{36FC9E60-C465-11CF-8056-444553540000}";
        details.providerName = "Kavro";
        details.infSection = "KavroUsb_Inst";
        details.driverVersion = "3.0.1.2";
        details.parentService = "usbhub";
        details.grandparentInstanceId = "PCI\\ROOT";
        fake_->SetDetails(dev, details);
    }
    fake_->AddDevice({"HID\\OTHER"});
    qxs::CUsbDeviceInfo info;
    info.Init(qxs::kUsbInterfaceClass, "PID_7831");
    EXPECT_EQ(info.GetCount(), 130);
    qxs::CUsbDeviceInfo::Entry entry;
    info.GetEntry(126, &entry);
    // Enumeration numbers start at 1 and indexes at 0, so index 126 holds number 127.
    EXPECT_EQ(entry.enumNumber, 127);
    EXPECT_EQ(entry.entryIndex, 126);
    EXPECT_STREQ(entry.provider, "Kavro");
    EXPECT_STREQ(entry.infSectionAndVersion, "KavroUsb_Inst 3.0.1.2");
    EXPECT_STREQ(entry.parentService, "usbhub");
    EXPECT_STREQ(entry.grandparentInstanceId, "PCI\\ROOT");
    // 127 and 129 are counted but not stored, 130 and 500 are past the count, and -1 is before the
    // table. All give a cleared entry.
    for (int index : {127, 129, 130, 500, -1}) {
        // Filled first, so the zeros below prove that GetEntry cleared the entry and did not just
        // leave it.
        std::memset(&entry, 0x7F, sizeof entry);
        info.GetEntry(index, &entry);
        EXPECT_EQ(entry.enumNumber, 0) << index;
        EXPECT_EQ(entry.hardwareId[0], 0) << index;
    }
    // A null filter takes every device of the class, so the HID one joins in: 130 + 1. The second
    // Init replaces the first result and does not add to it.
    info.Init(qxs::kUsbInterfaceClass, nullptr);
    EXPECT_EQ(info.GetCount(), 131);
}

TEST_F(Discovery, VersionBytesGiveMicroscopeTypeOneAndLaserTypeTwo)
{
    const int scope = fake_->AddDevice({ControllerId("7831")});
    const int laser = fake_->AddDevice({ControllerId("7841")});
    // Both devices report the same four bytes, yet the microscope becomes type 1 and the laser
    // type 2: each kind has its own rule for reading the version.
    fake_->SetDriverVersion(scope, 0x03, 0x00, 0x01, 0x02);
    fake_->SetDriverVersion(laser, 0x03, 0x00, 0x01, 0x02);
    ASSERT_EQ(qxs::CountQxDevices(), 1);
    ASSERT_EQ(qxs::CountLaserDevices(), 1);
    HANDLE second = nullptr;
    HANDLE h = qxs::OpenDeviceHandle(0, &second);
    ASSERT_TRUE(qxs::IsValidHandle(h));
    EXPECT_EQ(qxs::MicroscopeDriverType(), 1);
    EXPECT_EQ(second, nullptr);  // type 1: one overlapped handle
    HANDLE laserSecond = nullptr;
    HANDLE l = qxs::OpenLaserDeviceHandle(0, &laserSecond);
    ASSERT_TRUE(qxs::IsValidHandle(l));
    EXPECT_EQ(qxs::LaserDriverType(), 2);
    EXPECT_TRUE(qxs::IsValidHandle(laserSecond));  // type 2: a second handle for status reads
    // One open for each handle; finding out the type costs no further open.
    EXPECT_EQ(fake_->Opens(laser), 2);
}

TEST_F(Discovery, FailedVersionRequestGivesTypeZeroForTheProcess)
{
    const int scope = fake_->AddDevice({ControllerId()});
    // With these bytes a working request would give type 2 and a second handle, so the type 0 and
    // the null handle below come from the failure alone.
    fake_->SetDriverVersion(scope, 0x03, 0x00, 0x01, 0x03);
    // Only one request fails. The second open could read the version, but the type stays 0.
    fake_->FailNext(scope, IOCTL_KAVRO_USB_DRIVER_VERSION, 1, ERROR_CRC);
    ASSERT_EQ(qxs::CountQxDevices(), 1);
    HANDLE second = nullptr;
    ASSERT_TRUE(qxs::IsValidHandle(qxs::OpenDeviceHandle(0, &second)));
    EXPECT_EQ(qxs::MicroscopeDriverType(), 0);
    EXPECT_EQ(second, nullptr);
    ASSERT_TRUE(qxs::IsValidHandle(qxs::OpenDeviceHandle(0, &second)));
    EXPECT_EQ(qxs::MicroscopeDriverType(), 0);  // decided once
}

TEST_F(Discovery, SlotsOutsideTheTablesAreRefusedEverywhere)
{
    fake_->AddDevice({ControllerId()}, 5);
    OpenSlot1();
    // A live handle is offered to each bad slot, so a refusal is due to the slot number and not to
    // the handle.
    const HANDLE valid = qxs::GetDeviceHandle(1);
    for (int slot : {-1, 101, 1000}) {
        qxs::SetDeviceHandles(slot, valid, nullptr);
        EXPECT_EQ(qxs::GetDeviceHandle(slot), nullptr) << slot;
        EXPECT_EQ(qxs::IsDeviceAlive(slot), 0) << slot;
        BYTE page[64];
        EXPECT_EQ(qxs::GetStatusPacket(slot, page, 64), 0) << slot;
        EXPECT_EQ(qxs::GetStatusTime(slot), 0u) << slot;
        EXPECT_EQ(qxs::RefreshDeviceHandle(slot), 0) << slot;
        EXPECT_EQ(qxs::ReSendPendingCommands("test", slot), 0) << slot;
        EXPECT_EQ(qxs::ResetReSendCmd(slot), 0) << slot;
        EXPECT_EQ(qxs::GetPendingCount(slot), 0) << slot;
        qxs::SetOverlapEvent(slot, 1);
        EXPECT_EQ(qxs::GetOverlapRecord(slot), nullptr) << slot;
        qxs::SetDeviceIndexByIndex(slot, 3);
    }
    // Slot 1 must still be alive, which shows that the writes to bad slots did not spill into it.
    // Some of those calls return nothing that could be checked directly.
    EXPECT_EQ(qxs::IsDeviceAlive(1), 1);
}

TEST_F(Discovery, RefreshReopensAValidSlotAndKeepsAnInvalidOne)
{
    const int dev = fake_->AddDevice({ControllerId()});
    // An empty slot inside the table is no error: the refresh returns 1 and opens nothing. Slots
    // outside the table return 0.
    EXPECT_EQ(qxs::RefreshDeviceHandle(2), 1);
    EXPECT_EQ(qxs::GetDeviceHandle(2), nullptr);
    OpenSlot1();
    const int opens = fake_->Opens(dev);
    EXPECT_EQ(qxs::RefreshDeviceHandle(1), 1);
    EXPECT_EQ(fake_->Opens(dev), opens + 1);
    EXPECT_EQ(qxs::IsDeviceAlive(1), 1);
}

TEST_F(Discovery, OpenCountsNeverGoBelowZero)
{
    qxs::AddOpenDeviceCount(2);
    // 2 - 5 would be -3; the count stops at 0.
    qxs::AddOpenDeviceCount(-5);
    EXPECT_EQ(qxs::GetOpenDeviceCount(), 0);
    qxs::AddOpenLaserCount(3);
    // For the laser count, 0 is a reset and not a change by nothing: 3 becomes 0.
    qxs::AddOpenLaserCount(0);
    EXPECT_EQ(qxs::GetOpenLaserCount(), 0);
}

}  // namespace
