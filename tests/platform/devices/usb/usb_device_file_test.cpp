/*
 * Exercises USB devices reached through Win32 handles: opening a listed path, sending driver
 * requests and waiting for status pages. Most tests install a fake backend before opening, because
 * the open looks the path up among the devices that backend lists. The fake then queues pages,
 * injects errors or unplugs the device while the test watches handles and named events. One test
 * runs on a folder of files instead, found through the registry. Pending reads must end by data,
 * by cancel or by closing the handle.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/devices/device_file.h"
#include "platform/devices/usb/class_folder_backend.h"
#include "platform/devices/usb/driver_event_bridge.h"
#include "platform/testing/fake_usb_backend.h"
#include "platform/devices/usb/usb_requests.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"

namespace {

constexpr GUID kClass = kp::guid::Make("{6850537E-9503-42CE-96DD-47049E09BA40}");

// Opens with full sharing, so a test can hold two handles on one device. The default flags give a
// synchronous handle; FILE_FLAG_OVERLAPPED makes requests able to pend.
HANDLE Open(const std::string& path, DWORD flags = FILE_ATTRIBUTE_NORMAL)
{
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

// Gives the first byte and the rest different values, so checking byte 0 and byte 63 shows that a
// page arrived from end to end.
kp::usb::Page PageOf(BYTE first, BYTE fill)
{
    kp::usb::Page page{};
    page.fill(fill);
    page[0] = first;
    return page;
}

// Maps system error numbers to Win32 codes. ENODEV and ENXIO share 21, which is ERROR_NOT_READY,
// the code an unplugged device reports in the bridge test.
TEST(UsbDriverErrors, ErrnoTable)
{
    struct Case {
        int err;
        DWORD win32;
    } cases[] = {{ENODEV, 21},  {ENXIO, 21},  {EBADMSG, 23}, {EINVAL, 87}, {ETIMEDOUT, 121},
                 {EMSGSIZE, 122}, {EBUSY, 231}, {EIO, 1117},   {ENOMEM, 1450}};
    for (const Case& c : cases) EXPECT_EQ(kp::usb::DriverErrorFromErrno(c.err), c.win32) << c.err;
}

TEST(UsbDeviceFile, RequestsReachTheDeviceWithTheirSizes)
{
    auto fake = std::make_shared<kp::usb::FakeUsbBackend>(kClass);
    const int dev = fake->AddDevice({"USB\\VID_1A2B&PID_7831"}, 42);
    fake->SetDriverVersion(dev, 3, 0, 1, 2);
    kp::usb::SetBackend(fake);

    // No such device was added to the fake, so the open must fail as not found before any request
    // is possible.
    EXPECT_EQ(Open("/dev/kavro-usb-fake/9"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    HANDLE h = Open(kp::usb::FakeUsbBackend::PathOf(dev));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);

    BYTE packet[64] = {1, 2, 3};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_KAVRO_USB_WRITE, packet, 62, nullptr, 0, &returned, nullptr));
    ASSERT_EQ(fake->Written(dev).size(), 1u);
    // The recorded length must be the 62 bytes passed, not the 64 of the whole array.
    EXPECT_EQ(fake->Written(dev)[0].size(), 62u);
    // The array holds 64 bytes, so a length of 65 has to be refused before the buffer is read.
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_KAVRO_USB_WRITE, packet, 65, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    BYTE version[4] = {};
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_KAVRO_USB_DRIVER_VERSION, nullptr, 0, version, 4, &returned, nullptr));
    EXPECT_EQ(returned, 4u);
    // The four version numbers set above travel as one byte each, in order, so the last byte is 2.
    EXPECT_EQ(version[3], 2);
    BYTE small[2];
    // A two-byte buffer is too short for the id; the request fails instead of returning part of
    // it.
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_KAVRO_USB_DEVICE_ID, nullptr, 0, small, 2, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // Fails the next two requests of this kind; the third gets through on the same handle, so an
    // error does not spoil it.
    fake->FailNext(dev, IOCTL_KAVRO_USB_ALIVE, 2, ERROR_CRC);
    BYTE alive[8];
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_KAVRO_USB_ALIVE, nullptr, 0, alive, 8, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CRC);
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_KAVRO_USB_ALIVE, nullptr, 0, alive, 8, &returned, nullptr));
    EXPECT_TRUE(DeviceIoControl(h, IOCTL_KAVRO_USB_ALIVE, nullptr, 0, alive, 8, &returned, nullptr));
    CloseHandle(h);
}

// With nothing queued, a status read on an overlapped handle stays pending. A queued page
// completes it with 64 bytes, and CancelIo ends it with ERROR_OPERATION_ABORTED.
TEST(UsbDeviceFile, OverlappedStatusReadPendsUntilAPageOrCancel)
{
    auto fake = std::make_shared<kp::usb::FakeUsbBackend>(kClass);
    const int dev = fake->AddDevice({"USB\\VID_1A2B&PID_7831"}, 7);
    kp::usb::SetBackend(fake);
    HANDLE h = Open(kp::usb::FakeUsbBackend::PathOf(dev), FILE_FLAG_OVERLAPPED);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);

    OVERLAPPED record{};
    // This event resets itself when the wait below succeeds. GetOverlappedResult must therefore go
    // by the finished record, since waiting on the event again would block.
    record.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    BYTE page[64] = {};
    DWORD returned = 0;
    ASSERT_FALSE(DeviceIoControl(h, IOCTL_KAVRO_USB_READ_STATUS, nullptr, 0, page, 64, &returned, &record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    // A short wait that must run out: it shows the read is really pending and was not completed
    // early.
    EXPECT_EQ(WaitForSingleObject(record.hEvent, 50), WAIT_TIMEOUT);
    fake->QueueStatus(dev, PageOf('@', 5));
    EXPECT_EQ(WaitForSingleObject(record.hEvent, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(h, &record, &returned, TRUE));
    EXPECT_EQ(returned, 64u);
    EXPECT_EQ(page[0], '@');
    EXPECT_EQ(page[63], 5);

    ASSERT_FALSE(DeviceIoControl(h, IOCTL_KAVRO_USB_READ_STATUS, nullptr, 0, page, 64, &returned, &record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(CancelIo(h));
    EXPECT_FALSE(GetOverlappedResult(h, &record, &returned, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

    // A synchronous handle answers with the current page at once.
    HANDLE sync = Open(kp::usb::FakeUsbBackend::PathOf(dev));
    BYTE current[64] = {};
    ASSERT_TRUE(DeviceIoControl(sync, IOCTL_KAVRO_USB_READ_STATUS, nullptr, 0, current, 64, &returned, nullptr));
    // The overlapped read already took this page, yet it remains the current one, so its fill
    // value 5 is seen again.
    EXPECT_EQ(current[63], 5);
    CloseHandle(sync);
    CloseHandle(record.hEvent);
    CloseHandle(h);
}

// Device changes reach other code as named events. The number given to AddDevice, 31, ends each
// event name, which keeps the events of several devices apart.
TEST(DriverEventBridge, SetsStatusDisconnectedAndConnected)
{
    auto fake = std::make_shared<kp::usb::FakeUsbBackend>(kClass);
    const int dev = fake->AddDevice({"USB\\VID_1A2B&PID_7831"}, 31);
    kp::usb::SetBackend(fake);
    HANDLE h = Open(kp::usb::FakeUsbBackend::PathOf(dev));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);

    // The events exist before any status thread opens them.
    HANDLE status = OpenEventA(SYNCHRONIZE, FALSE, "Global\\MELDRAX_QX_GET_STATUS31");
    HANDLE gone = OpenEventA(SYNCHRONIZE, FALSE, "Global\\MELDRAX_QX_DISCONNECTED31");
    HANDLE back = OpenEventA(SYNCHRONIZE, FALSE, "Global\\MELDRAX_QX_CONNECTED31");
    ASSERT_NE(status, nullptr);
    ASSERT_NE(gone, nullptr);
    ASSERT_NE(back, nullptr);

    // The status event must start unsignalled, otherwise the successful wait after queueing a page
    // would prove nothing.
    EXPECT_EQ(WaitForSingleObject(status, 100), WAIT_TIMEOUT);
    fake->QueueStatus(dev, PageOf('@', 1));
    EXPECT_EQ(WaitForSingleObject(status, 5000), WAIT_OBJECT_0);
    fake->Unplug(dev);
    EXPECT_EQ(WaitForSingleObject(gone, 5000), WAIT_OBJECT_0);
    BYTE alive[8];
    DWORD returned = 0;
    // The handle outlives the unplugging, but requests on it fail as not ready until the device
    // returns.
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_KAVRO_USB_ALIVE, nullptr, 0, alive, 8, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    fake->Replug(dev);
    EXPECT_EQ(WaitForSingleObject(back, 5000), WAIT_OBJECT_0);
    CloseHandle(h);
}

// Builds a class folder on disk, points the registry at it and checks that the listing decides
// both the order of devices and which paths may be opened.
TEST(ClassFolderBackend, ListsEntriesInNameOrderAndOpensOnlyListedNodes)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(kp::testing::Sandbox::Root()) / "usb-class";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kp::usb::kPlatformKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const std::string text = folder.string();
    RegSetValueExA(key, "UsbClassFolder", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);

    const fs::path classDir = folder / kp::guid::ToString(kClass);
    // Creates one device entry: a folder of small text files, with the node file kept outside the
    // class folder. The path is written with a line end, so the reader must strip it to match the
    // returned string.
    auto entry = [&](const char* name, const std::string& hardwareIds) {
        fs::create_directories(classDir / name);
        const fs::path node = folder / (std::string("node-") + name);
        std::ofstream(node) << "";
        std::ofstream(classDir / name / "node") << node.string() << "\n";
        std::ofstream(classDir / name / "hardware_id") << hardwareIds;
        std::ofstream(classDir / name / "provider") << "Kavro\n";
        return node.string();
    };
    // The entry that sorts last is made first, so the expected order cannot come from creation
    // order.
    const std::string second = entry("usb-2", "USB\\VID_1A2B&PID_7841\n");
    const std::string first = entry("usb-1", "USB\\VID_1A2B&PID_7831&REV_0100\nUSB\\VID_1A2B&PID_7831\n");
    // An entry without a node file has nothing to open and is left out, hence two results from
    // three folders.
    fs::create_directories(classDir / "no-node");

    // Removes a fake set by an earlier test, so that the listing comes from the folder.
    kp::usb::SetBackend(nullptr);
    const std::vector<kp::usb::InterfaceInfo> list = kp::usb::EnumerateInterfaces(kClass);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, first);
    EXPECT_EQ(list[0].enumIndex, 0);
    // The file held two lines, and each becomes one hardware id.
    ASSERT_EQ(list[0].hardwareIds.size(), 2u);
    EXPECT_EQ(list[0].providerName, "Kavro");
    EXPECT_EQ(list[1].path, second);

    HANDLE h = Open(first);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A plain file answers no driver request.
    BYTE id[4];
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_KAVRO_USB_DEVICE_ID, nullptr, 0, id, 4, &returned, nullptr));
    CloseHandle(h);

    // The file exists, so the not-found error can only come from its absence from the listing.
    const std::string unlisted = (folder / "elsewhere").string();
    std::ofstream(unlisted) << "";
    EXPECT_EQ(Open(unlisted), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace

namespace {

// Starts a status read that never gets a page, lets a second thread wait for its result, then
// closes the device handle. The waiter must wake with an aborted result instead of hanging.
TEST(UsbDeviceFile, ClosingTheHandleEndsAWaitInAnotherThread)
{
    auto fake = std::make_shared<kp::usb::FakeUsbBackend>(kClass);
    const int dev = fake->AddDevice({"USB\\VID_1A2B&PID_7831"}, 8);
    kp::usb::SetBackend(fake);
    HANDLE h = Open(kp::usb::FakeUsbBackend::PathOf(dev), FILE_FLAG_OVERLAPPED);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Shared by both threads and kept on this test's stack, so it must outlive the waiter. The
    // result and error start as success values, which makes the checks fail if the thread never
    // stores its own.
    struct Wait {
        HANDLE h;
        OVERLAPPED record{};
        BYTE page[64] = {};
        BOOL result = TRUE;
        DWORD error = 0;
    } w{h};
    w.record.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD returned = 0;
    ASSERT_FALSE(DeviceIoControl(h, IOCTL_KAVRO_USB_READ_STATUS, nullptr, 0, w.page, 64, &returned, &w.record));
    HANDLE waiter = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* w = static_cast<Wait*>(p);
            DWORD got = 0;
            w->result = GetOverlappedResult(w->h, &w->record, &got, TRUE);
            // The last error belongs to the calling thread, so it has to be saved here; the test
            // thread could not read it later.
            w->error = GetLastError();
            return 0;
        },
        &w, 0, nullptr);
    // Gives the waiter time to block inside GetOverlappedResult, so that the close meets a wait
    // already under way.
    Sleep(50);
    CloseHandle(h);
    // The results may be read only after the thread has ended; this wait also bounds the test at
    // five seconds.
    ASSERT_EQ(WaitForSingleObject(waiter, 5000), WAIT_OBJECT_0);
    CloseHandle(waiter);
    EXPECT_FALSE(w.result);
    EXPECT_EQ(w.error, ERROR_OPERATION_ABORTED);
    // Closed last, because the waiter may still be waiting on this event until its thread has
    // finished.
    CloseHandle(w.record.hEvent);
}

}  // namespace
