/*
 * Checks how COM port names turn into terminal devices and how an opened port behaves through the
 * Win32 file calls. Registry mappings lead a port name to a device path, and CreateFileA then
 * opens that path. Pseudo terminals stand in for the hardware, so a test can send bytes at a
 * chosen moment. The read tests rely on that order: start the read first, then send or cancel.
 */
#include <gtest/gtest.h>


#include <fstream>

#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/devices/device_file.h"
#include "platform/devices/serial/com_port_names.h"
#include "platform/devices/serial/comm_api.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/testing/pseudo_terminal.h"
#include "platform/testing/sandbox.h"

namespace {

// Writes one port mapping below the given root. The size includes the terminating zero, as REG_SZ
// data needs. A failed assertion leaves only this helper, not the calling test.
void MapIn(HKEY root, const char* name, const std::string& path)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, kp::serial::kSerialPortsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()), static_cast<DWORD>(path.size() + 1));
    RegCloseKey(key);
}

// Share mode 0 asks for exclusive use, and the overlapped flag lets reads return before data
// arrives.
HANDLE OpenPort(const char* name)
{
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// Valid numbers run from 1 to 255 in either letter case, without leading zeros or trailing
// characters. A user mapping beats a machine mapping, which beats the built-in path.
TEST(ComPortNames, OnlyPortNamesMapAndTheUserMappingWins)
{
    struct Case {
        const char* name;
        bool isPort;
    } cases[] = {{"COM1", true}, {"com12", true}, {"COM255", true}, {"COM0", false},  {"COM256", false},
                 {"COM", false},  {"COM1x", false}, {"LPT1", false},  {"/etc/passwd", false}, {"COM01", false}};
    for (const Case& c : cases) EXPECT_EQ(kp::serial::IsPortName(c.name), c.isPort) << c.name;

    // Ports count from 1 but ttyS devices from 0, so COM3 becomes ttyS2.
    EXPECT_EQ(kp::serial::PortDevicePath("COM3"), "/dev/ttyS2");
    EXPECT_EQ(kp::serial::PortDevicePath("LPT1"), "");
    MapIn(HKEY_LOCAL_MACHINE, "COM3", "/dev/ttyUSB0");
    EXPECT_EQ(kp::serial::PortDevicePath("com3"), "/dev/ttyUSB0");
    MapIn(HKEY_CURRENT_USER, "COM3", "/dev/ttyACM1");
    EXPECT_EQ(kp::serial::PortDevicePath("COM3"), "/dev/ttyACM1");
}

TEST(SerialPortFile, OpensExclusivelyAndRefusesWhatIsNoTerminal)
{
    kp::testing::PseudoTerminal pty;
    pty.MapPort(4);
    HANDLE first = OpenPort("COM4");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // The refusal must end with the first handle; the reopening below shows that closing releases
    // the port.
    EXPECT_EQ(OpenPort("COM4"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(first);
    HANDLE again = OpenPort("COM4");
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);

    const std::string plainFile = kp::testing::Sandbox::Root() + "/not-a-port";
    std::ofstream(plainFile) << "x";
    // The mapping itself is valid, so the refusal has to come from the target not being a
    // terminal.
    MapIn(HKEY_CURRENT_USER, "COM5", plainFile);
    EXPECT_EQ(OpenPort("COM5"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenPort("COM0"), INVALID_HANDLE_VALUE);
}

TEST(SerialPortFile, OverlappedReadWaitsForDataOrEndsAtCancel)
{
    kp::testing::PseudoTerminal pty;
    pty.MapPort(6);
    HANDLE port = OpenPort("COM6");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    ASSERT_TRUE(SetCommState(port, &dcb));
    COMMTIMEOUTS none{};  // no time-out: a read waits for its byte
    ASSERT_TRUE(SetCommTimeouts(port, &none));

    OVERLAPPED record{};
    // Manual reset keeps the event signalled after the wait, so the result call that follows sees
    // it too.
    record.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    char byte = 0;
    DWORD got = 0;
    ASSERT_FALSE(ReadFile(port, &byte, 1, &got, &record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_FALSE(GetOverlappedResult(port, &record, &got, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    pty.Send("Z");
    EXPECT_EQ(WaitForSingleObject(record.hEvent, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(port, &record, &got, TRUE));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(byte, 'Z');

    ASSERT_FALSE(ReadFile(port, &byte, 1, &got, &record));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(CancelIo(port));
    EXPECT_FALSE(GetOverlappedResult(port, &record, &got, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    // The cancelled read took nothing: the next byte is still there.
    pty.Send("Y");
    COMSTAT stat{};
    // At most 6000 rounds of 5 ms, about 30 seconds, before the check below fails instead of
    // hanging.
    for (int i = 0; i < 6000 && stat.cbInQue == 0; ++i) {  // a watchdog: the byte is on its way
        Sleep(5);
        ClearCommError(port, nullptr, &stat);
    }
    EXPECT_EQ(stat.cbInQue, 1u);
    CloseHandle(record.hEvent);
    CloseHandle(port);
}

}  // namespace
