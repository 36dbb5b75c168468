// The device collections: slots, counting, the singleton, the stand-alone device and the
// re-binding of slots by a refresh.
#include <gtest/gtest.h>

#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "server/transport/usb_device_tables.h"
#include "server/transport/usb_discovery.h"
#include "tests/server/device/device_fixture.h"

namespace {

using qxs::CKavroQxDevice;
using qxs::CKavroQxDevices;

// Runs the device collection through its COM interface over fake USB controllers and casts to the
// implementing classes where a test needs a slot's inner state. Slot 0 is the simulator, and the
// slots after it take the controllers in enumeration order, so slot 2 begins with device number 1.
// A refresh may change these numbers: an open slot stays with its controller, while a closed one
// can be given another. Controllers are added before the collection is created, except where a
// test checks how a later change is noticed.
CKavroQxDevices* Impl(IKavroQxDevices* devices) { return static_cast<CKavroQxDevices*>(devices); }

std::string Address(IKavroQxDevice* device)
{
    // The returned BSTR belongs to the caller, so it is converted to UTF-8 first and freed
    // afterwards.
    BSTR text = nullptr;
    EXPECT_EQ(S_OK, device->get_Address(&text));
    std::string s = kp::bstr::ToUtf8(text);
    SysFreeString(text);
    return s;
}

class Collections : public DeviceTest {};

TEST_F(Collections, TwoControllersGiveThreeSlotsInEnumerationOrder)
{
    // The ids 11 and 22 come back from DriverDeviceId, which ties each slot to its controller.
    AddController(11);
    AddController(22);
    IKavroQxDevices* devices = NewCollection();
    ASSERT_NE(devices, nullptr);
    LONG count = 0;
    ASSERT_EQ(S_OK, devices->get_Count(&count));
    EXPECT_EQ(count, 3);

    CComPtr<IKavroQxDevice> simulator, first, second, none;
    ASSERT_EQ(S_OK, devices->get_Item(0, &simulator));
    EXPECT_EQ(Address(simulator), "Qx DEMO");
    ASSERT_EQ(S_OK, devices->get_Item(1, &first));
    ASSERT_EQ(S_OK, devices->get_Item(2, &second));
    // The address text counts controllers from 1, DeviceNumber from 0: "USB_DEVICE(1)" is device
    // number 0.
    EXPECT_EQ(Address(first), "USB_DEVICE(1)");
    EXPECT_EQ(Address(second), "USB_DEVICE(2)");
    auto* one = static_cast<CKavroQxDevice*>(first.p);
    auto* two = static_cast<CKavroQxDevice*>(second.p);
    EXPECT_EQ(one->DeviceNumber(), 0);
    EXPECT_EQ(one->AddressText(), kp::usb::FakeUsbBackend::PathOf(0));
    EXPECT_EQ(one->DriverDeviceId(), 11);
    EXPECT_EQ(two->DeviceNumber(), 1);
    EXPECT_EQ(two->DriverDeviceId(), 22);
    // With three slots the last index is 2, so index 3 fails and leaves the pointer null.
    EXPECT_EQ(E_FAIL, devices->get_Item(3, &none));
    EXPECT_EQ(none.p, nullptr);
}

TEST_F(Collections, TwoCreationsShareOneObjectAndCountRecountsOnlyAfterASecond)
{
    AddController(1);
    IKavroQxDevices* a = NewCollection();
    IKavroQxDevices* b = NewCollection();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    CComPtr<IKavroQxDevice> itemA, itemB;
    a->get_Item(1, &itemA);
    b->get_Item(1, &itemB);
    EXPECT_EQ(itemA.p, itemB.p);

    LONG count = 0;
    // One time is taken before the first Count and one after it. The check below measures from the
    // earlier, so it can only overstate the age of the count; the wait measures from the later, so
    // it cannot end too early.
    const DWORD before = GetTickCount();
    a->get_Count(&count);  // the first Count re-counts
    const DWORD counted = GetTickCount();
    EXPECT_EQ(count, 2);
    AddController(2);
    a->get_Count(&count);
    // Within the second the count stands; a machine that held this thread longer than that
    // between the two calls cannot show it.
    if (GetTickCount() - before < 1000) {
        EXPECT_EQ(count, 2);
    }
    while (GetTickCount() - counted <= 1000) Sleep(10);
    a->get_Count(&count);
    EXPECT_EQ(count, 3);
}

TEST_F(Collections, AStandAloneDeviceIsTheSimulatorWithoutIPort)
{
    CComPtr<IKavroQxDevice> device;
    ASSERT_EQ(S_OK, CreateFromModule(CLSID_KavroQxDevice, IID_IKavroQxDevice, reinterpret_cast<void**>(&device)));
    auto* impl = static_cast<CKavroQxDevice*>(device.p);
    EXPECT_EQ(impl->IsSimulator(), 1);
    EXPECT_EQ(Address(device), "Qx DEMO");
    // A pointer that is not null on entry shows that the refused QueryInterface clears it.
    IUnknown* port = reinterpret_cast<IUnknown*>(8);
    EXPECT_EQ(E_NOINTERFACE, device->QueryInterface(IID_IPort, reinterpret_cast<void**>(&port)));
    EXPECT_EQ(port, nullptr);
    CComPtr<IDevice> asDevice;
    ASSERT_EQ(S_OK, device->QueryInterface(IID_IDevice, reinterpret_cast<void**>(&asDevice)));
    LONG connected = 7;
    EXPECT_EQ(S_OK, asDevice->get_Connected(&connected));  // the port members through IDevice
    EXPECT_EQ(connected, 0);
    CComPtr<ISupportErrorInfo> info;
    ASSERT_EQ(S_OK, device->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&info)));
    EXPECT_EQ(S_OK, info->InterfaceSupportsErrorInfo(IID_IKavroQxDevice));
    EXPECT_EQ(S_FALSE, info->InterfaceSupportsErrorInfo(IID_IDevice));
}

TEST_F(Collections, AStandAloneDeviceAndSlotZeroHaveStopEventsOfTheirOwn)
{
    IKavroQxDevices* devices = NewCollection();
    CKavroQxDevice* alone = NewDevice();
    CKavroQxDevice& slot0 = Impl(devices)->Device(0);
    ASSERT_NE(alone->StopEvent(), nullptr);
    EXPECT_NE(alone->StopEvent(), slot0.StopEvent());
    // Two different handles could still name one event, so one is signalled and the other polled
    // with a zero timeout.
    SetEvent(alone->StopEvent());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(slot0.StopEvent(), 0));
}

TEST_F(Collections, AnOpenSlotKeepsItsControllerThroughAReorderedRefresh)
{
    // The three controllers fill slots 1 to 3 with device numbers 0 to 2, which puts b in slot 2.
    const int a = AddController(1);
    const int b = AddController(2);
    const int c = AddController(3);
    IKavroQxDevices* devices = NewCollection();
    CKavroQxDevice& slot2 = Impl(devices)->Device(2);
    ASSERT_EQ(slot2.DeviceNumber(), 1);
    slot2.SkipFirstStatusRead();  // the fake controller answers no first status read
    ASSERT_EQ(S_OK, slot2.put_Connected(1));  // slot 2 opens controller b
    ASSERT_EQ(slot2.OpenDevicePath(), kp::usb::FakeUsbBackend::PathOf(b));

    fake_->Unplug(a);  // now b is enumerated first, c second
    ASSERT_EQ(S_OK, devices->Refresh());
    EXPECT_EQ(slot2.DeviceNumber(), 0);  // b's new number
    EXPECT_EQ(qxs::GetDeviceIndexOfSlot(2), 0);
    CKavroQxDevice& slot1 = Impl(devices)->Device(1);
    EXPECT_EQ(slot1.DeviceNumber(), 1);  // c goes to the closed slot
    EXPECT_EQ(slot1.DriverDeviceId(), 3);

    // Re-opening the slot's handles reaches b again, never c.
    const int opensB = fake_->Opens(b), opensC = fake_->Opens(c);
    // The argument is a slot, not a device number. Number 1, which b had before the refresh, now
    // belongs to c, so a re-open by the old number would raise c's count.
    qxs::RefreshDeviceHandle(2);
    EXPECT_EQ(fake_->Opens(b), opensB + 1);
    EXPECT_EQ(fake_->Opens(c), opensC);
    EXPECT_EQ(slot2.ClosePort(), 1);
}

}  // namespace
