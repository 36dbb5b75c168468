// The serial ports of the text-protocol laser unit: one process-wide list of open ports shared
// by port number with a use count, and line-oriented overlapped reads and writes. Every read
// and write has finished or been cancelled when the call returns.
#pragma once

#include "platform/base/types.h"
#include "platform/devices/device_file.h"

namespace qxs {

class CSerialPort {
public:
    explicit CSerialPort(BYTE portNumber) : portNumber_(portNumber) {}

    int OpenSerialPort();
    BOOL ConfigureSerialPort();
    int CloseSerialPort();

    BYTE PortNumber() const { return portNumber_; }
    HANDLE Handle() const { return handle_; }
    OVERLAPPED& ReadRecord() { return read_; }
    OVERLAPPED& WriteRecord() { return write_; }
    int useCount = 0;

private:
    HANDLE handle_ = nullptr;
    BYTE portNumber_;
    BYTE byteSize_ = 8;
    BYTE stopBits_ = 0;
    BYTE parity_ = 0;
    DWORD baudRate_ = 9600;
    BYTE eventChar_ = 13;
    DWORD flowControl_ = 4;
    OVERLAPPED read_{};
    OVERLAPPED write_{};
};

// Port numbers count by their low 8 bits.
// 1 when this call opened the port; 0 when it was open already (one more user) or cannot open.
int AcquireSerialPort(int portNumber);
// 1 always; the last user's release closes the port.
int ReleaseSerialPort(int portNumber);
// 1 when the text up to its first carriage return (within its first 64 characters, never past
// its end) was handed to the port. `length` does not limit what is written.
int WriteSerialLine(int portNumber, const char* text, int length);
// Non-zero when a line ending in two line-end characters was read within 50 one-byte reads.
// Bytes go to the position of their read and never past `size`; the buffer is not terminated.
int ReadSerialLine(int portNumber, char* buffer, int size);

inline constexpr int kSerialLineLimit = 64;
inline constexpr int kSerialReadTries = 50;

}  // namespace qxs
