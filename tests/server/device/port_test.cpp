// The port: connect and disconnect, the open-device count, close results, the status value
// read and the keep-Z timer.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/registry/registry.h"
#include "server/device/port_lock.h"
#include "server/log/log_settings.h"
#include "server/transport/pending_commands.h"
#include "server/transport/usb_device_tables.h"
#include "tests/server/device/device_core_access.h"
#include "tests/server/device/device_fixture.h"

namespace {

using qxs::CKavroQxDevice;
using qxs::CKavroQxDevices;

class Port : public DeviceTest {};

// The connection count and the open flag are separate. Connect raises the count to 1 and opens the
// port, while Disconnect lowers only the count, so the port stays open until ClosePort is called.
TEST_F(Port, DisconnectAnswersSFalseAndLeavesThePortOpen)
{
    PlantSimulator();
    CKavroQxDevice* device = NewDevice();
    ASSERT_EQ(S_OK, device->Connect());
    LONG connected = 0;
    device->get_Connected(&connected);
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(S_FALSE, device->Disconnect());
    EXPECT_EQ(device->OpenFlag(), 1);
    EXPECT_EQ(device->IsPortOpen(), 1);
    device->get_Connected(&connected);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(S_FALSE, device->Disconnect());  // the count stays at 0
    EXPECT_EQ(device->ConnectCount(), 0);
    EXPECT_EQ(device->ClosePort(), 1);
}

// S_FALSE is a success code, so a caller that tests with FAILED does not notice slot 0 failing to
// connect. The unplugged controller gives a real error code instead.
TEST_F(Port, ConnectFailsQuietlyOnTheSimulatorSlotAndLoudlyOnAVanishedDevice)
{
    CKavroQxDevice* alone = NewDevice();  // no simulator library in the install folder
    EXPECT_EQ(S_FALSE, alone->put_Connected(1));
    EXPECT_EQ(alone->OpenFlag(), 0);

    const int dev = AddController(5);
    IKavroQxDevices* devices = NewCollection();
    CKavroQxDevice& slot1 = static_cast<CKavroQxDevices*>(devices)->Device(1);
    // The controller goes away only after the collection was built, so slot 1 still refers to it
    // when the connect is tried.
    fake_->Unplug(dev);
    EXPECT_EQ(HRESULT(QXS_ERROR_NOTCONNECTED), slot1.put_Connected(1));
    EXPECT_EQ(S_FALSE, slot1.put_Connected(0));
}

// Creates the key under the current user if needed and stores the value as text. A failed
// assertion here returns only from this helper; the calling test runs on.
void SetText(const char* path, const char* name, const char* value)
{
    HKEY key = nullptr;
    ASSERT_EQ(LONG(ERROR_SUCCESS), RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                   &key, nullptr));
    // The size counts the closing zero, as REG_SZ data should: "250" is stored as 4 bytes.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(std::strlen(value) + 1));
    RegCloseKey(key);
}

// The settings are read during OpenPort, so they have to be in the registry before it is called.
TEST_F(Port, AnOpenReadsTheLogAndCommandWaitSettings)
{
    PlantSimulator();
    SetText("Software\\Kavro\\DoZud\\LogLevel", "LogLevel", "7");
    SetText("Software\\Kavro\\DoZud\\LogLevel", "FileSize", "3");
    SetText("Software\\Kavro\\DoZud\\Recipe", "CmdWaitTime", "250");
    // A level other than the 7 in the registry, so that a refused 7 shows as an unchanged 2. The
    // device itself still reports the 7 it read.
    qxs::SetLogLevel(2);
    CKavroQxDevice* device = NewDevice();
    ASSERT_EQ(1, device->OpenPort());
    EXPECT_EQ(device->LogLevel(), 7u);
    EXPECT_EQ(qxs::LogLevel(), 2u);  // out of range: the log keeps its level
    EXPECT_EQ(qxs::LogFileSizeMegabytes(), 3);
    EXPECT_EQ(qxs::GetCmdWaitTime(), 250);
    EXPECT_EQ(1, device->ClosePort());
}

TEST_F(Port, SmallPropertiesAnswerWithoutAController)
{
    CKavroQxDevice* device = NewDevice();
    LONG value = 0;
    EXPECT_EQ(S_OK, device->get_ControllerType(&value));
    EXPECT_EQ(value, -1);  // no command answers yet
    EXPECT_EQ(S_OK, device->get_IsAvailable(&value));
    EXPECT_EQ(value, 1);
    // The value is not handed back as it was set: 18 reads as 2. Index 26 is the last one
    // accepted; 27 and -1 are refused.
    device->SetAccessoryError(26, 18);
    EXPECT_EQ(S_OK, device->get_LastError(26, &value));
    EXPECT_EQ(value, 2);
    EXPECT_EQ(HRESULT(QXS_ERROR_INVALIDARG), device->get_LastError(27, &value));
    EXPECT_EQ(HRESULT(QXS_ERROR_INVALIDARG), device->get_LastError(-1, &value));
    EXPECT_EQ(E_POINTER, device->get_LastError(0, nullptr));
    // Sets the count by hand, as if four commands still awaited replies, so that the reset has
    // something to clear.
    qxs::DeviceCoreAccess::QueueCount(*device) = 4;
    EXPECT_EQ(S_OK, device->_ResetWait());
    EXPECT_EQ(device->QueueCount(), 0);
    EXPECT_EQ(S_OK, device->_LockPort());
    EXPECT_EQ(S_OK, device->_LockPort());  // the owner takes it again
    EXPECT_EQ(S_OK, device->_UnlockPort());
    EXPECT_EQ(S_OK, device->_UnlockPort());
    EXPECT_EQ(1, device->ClosePort());  // never opened: 1, nothing sent
}

// The second attempt needs its own thread, because the owning thread may take the port lock again
// and would get S_OK either way. E_FAIL as the start value is neither of the expected answers.
TEST_F(Port, ThePortLockIsTriedWithoutWaiting)
{
    CKavroQxDevice* device = NewDevice();
    IPort* port = static_cast<IKavroQxDevice*>(device);
    HRESULT other = E_FAIL;
    {
        qxs::CPortLock lock(port);
        EXPECT_EQ(lock.Result(), S_OK);
        // The temporary lock lives until the end of the statement, so its result is copied out
        // before it is released. The join makes the value ready to read on the next line.
        std::thread([&] { other = qxs::CPortLock(port).Result(); }).join();
        EXPECT_EQ(other, S_FALSE);  // held by this thread: the other goes on without it
    }
    std::thread([&] { other = qxs::CPortLock(port).Result(); }).join();
    EXPECT_EQ(other, S_OK);  // released at the end of the scope
}

// Only the holder's exact cookie refreshes the lock. A match clears both the pending timeout and
// the lock time; any other text leaves the timeout pending.
TEST_F(Port, TheLockCookieAndItsRefresh)
{
    CKavroQxDevice* device = NewDevice();
    BSTR cookie = nullptr;
    ASSERT_EQ(S_OK, device->get__LockCookie(&cookie));
    EXPECT_EQ(kp::bstr::ToUtf8(cookie), "");
    SysFreeString(cookie);
    // The fields are set directly, without taking a lock. Time and flag start nonzero so that the
    // refresh visibly clears them.
    device->m_strLockCookie = "{abc}";
    device->m_dLockTime = 100000.0;
    device->m_bTimeoutPending = 1;
    CComBSTR other("{ABC}");
    EXPECT_EQ(S_OK, device->_OnRefreshLock(other));  // another cookie (case counts): ignored
    EXPECT_EQ(device->m_bTimeoutPending, 1);
    CComBSTR held("{abc}");
    EXPECT_EQ(S_OK, device->_OnRefreshLock(held));
    EXPECT_EQ(device->m_bTimeoutPending, 0);
    EXPECT_EQ(device->m_dLockTime, 0.0);
    ASSERT_EQ(S_OK, device->get__LockCookie(&cookie));
    EXPECT_EQ(kp::bstr::ToUtf8(cookie), "{abc}");
    SysFreeString(cookie);
}

// The offset decides how many bytes are read: four at 36, two at 34, one at 7 and 0. The high byte
// comes first, so AB at 34 and CD at 35 give 0xABCD.
TEST_F(Port, StatusValuesByOffset)
{
    AddController(5);
    IKavroQxDevices* devices = NewCollection();
    CKavroQxDevice& slot1 = static_cast<CKavroQxDevices*>(devices)->Device(1);
    slot1.SetStatusSource(1);  // the status thread keeps the slot's pages
    BYTE page[64] = {0x40};
    page[7] = 0x9A;
    page[34] = 0xAB;
    page[35] = 0xCD;
    // The length of 4 leaves out the literal's closing zero, which would otherwise land in byte
    // 40.
    std::memcpy(page + 36, "\x12\x34\x56\x78", 4);
    ASSERT_TRUE(qxs::StoreStatusPage(1, page));

    struct Row { int offset; HRESULT hr; int value; };
    const Row rows[] = {
        {36, S_OK, 0x12345678}, {34, S_OK, 0xABCD}, {7, S_OK, 0x9A}, {0, S_OK, 0x40},
        {64, HRESULT(QXS_ERROR_INVALIDARG), -5}, {-1, HRESULT(QXS_ERROR_INVALIDARG), -5},
    };
    for (const Row& row : rows) {
        // Reset for each row, so the rows with a bad offset prove that a refused read leaves the
        // caller's value alone. Offset 64 is one past the last byte of the page.
        int value = -5;
        EXPECT_EQ(row.hr, slot1.GetStatusValue(row.offset, &value)) << row.offset;
        EXPECT_EQ(row.value, value) << row.offset;
    }
    EXPECT_EQ(E_POINTER, slot1.GetStatusValue(0, nullptr));
}

// The count goes by the open flag and not by what OpenPort returns, so an open reported as failed
// still counts and must still be closed.
TEST_F(Port, TheOpenDeviceCountFollowsTheOpenFlag)
{
    PlantSimulator();
    struct FailingCache : qxs::DeviceFeature, qxs::PortLifecycle {
        // The nonzero result is what makes OpenPort answer 0 below.
        int ReadSettingsAtOpen() override { return 1; }
    };
    CKavroQxDevice* other = NewDevice();
    ASSERT_EQ(1, other->OpenPort());
    EXPECT_EQ(qxs::GetOpenDeviceCount(), 1);

    // The factory is shared by all devices, so it is replaced for one NewDevice call and put back
    // straight after. The device keeps the failing feature for its later opens too.
    qxs::SetDeviceServicesFactory([](CKavroQxDevice& d) {
        qxs::DeviceServices services = TestDeviceServices(d);
        services.features.push_back(std::make_unique<FailingCache>());
        return services;
    });
    CKavroQxDevice* device = NewDevice();
    qxs::SetDeviceServicesFactory(TestDeviceServices);
    EXPECT_EQ(0, device->OpenPort());  // the open is reported as failed, the flag stays
    EXPECT_EQ(device->OpenFlag(), 1);
    EXPECT_EQ(qxs::GetOpenDeviceCount(), 2);
    device->ClosePort();
    EXPECT_EQ(qxs::GetOpenDeviceCount(), 1);  // the other device still counts

    device->SetDynamicConnect(1);  // a one-query open ends early and still counts
    EXPECT_EQ(1, device->OpenPort());
    EXPECT_EQ(qxs::GetOpenDeviceCount(), 2);
    device->ClosePort();
    device->ClosePort();  // a second close takes nothing more
    EXPECT_EQ(qxs::GetOpenDeviceCount(), 1);
}

// A device ends once, whether its release or its destructor ends it: the port closes once and
// each feature hears of it once.
TEST_F(Port, TheEndOfADeviceClosesItOnce)
{
    PlantSimulator();
    // Static because a local struct cannot use the test's ordinary local variables. They are
    // zeroed separately so that a repeated run in the same process starts afresh.
    static int closes = 0, releases = 0;
    closes = releases = 0;
    struct Counting : qxs::DeviceFeature, qxs::PortLifecycle {
        void OnClose() override { ++closes; }
        void OnRelease() override { ++releases; }
    };
    qxs::SetDeviceServicesFactory([](CKavroQxDevice& d) {
        qxs::DeviceServices services = TestDeviceServices(d);
        services.features.push_back(std::make_unique<Counting>());
        return services;
    });
    CComObject<CKavroQxDevice>* device = nullptr;
    // Created directly so that the test decides when the device ends. CreateInstance returns an
    // object with a reference count of zero; the AddRef below takes the one reference that Release
    // gives up.
    ASSERT_EQ(S_OK, CComObject<CKavroQxDevice>::CreateInstance(&device));
    qxs::SetDeviceServicesFactory(TestDeviceServices);
    device->AddRef();
    ASSERT_EQ(1, device->OpenPort());
    EXPECT_EQ(qxs::GetOpenDeviceCount(), 1);
    device->Release();  // the release ends it, then the destructor
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(qxs::GetOpenDeviceCount(), 0);
}

// ClosePort returns an int that is 1 on success, also with nothing open, and otherwise carries an
// error code. Callers have to cast it to HRESULT to recognise the failure.
TEST_F(Port, AFailedCloseIsReportedAsAFailure)
{
    AddController(5);
    IKavroQxDevices* devices = NewCollection();
    CKavroQxDevice& slot1 = static_cast<CKavroQxDevices*>(devices)->Device(1);
    EXPECT_EQ(1, slot1.ClosePort());  // nothing open: 1
    // Puts a value in slot 1's table entry that the system will refuse to close, which forces the
    // failure path without opening the port.
    qxs::SetDeviceHandles(1, reinterpret_cast<HANDLE>(uintptr_t(0x7ff0)), nullptr);  // not a handle
    const int result = slot1.ClosePort();
    EXPECT_EQ(HRESULT(result), HRESULT(QXS_ERROR_DRIVER));
    EXPECT_TRUE(FAILED(HRESULT(result)));
    EXPECT_EQ(slot1.ErrorText().find("Unable to close the device port."), 0u);
    // The entry is dropped even though the close failed, so later calls do not find the bad handle
    // again.
    EXPECT_FALSE(qxs::IsValidHandle(qxs::GetDeviceHandle(1)));
}

}  // namespace
