/*
 * Shares open serial ports by number and moves carriage-return lines over them. AcquireSerialPort
 * opens a port or adds a user, ReleaseSerialPort drops one, and the line functions work only on
 * ports found in that list. Each port owns one overlapped record with its own event for reading
 * and one for writing. Neither the list nor the records are locked here, so calls must not run at
 * the same time.
 */
#include "server/transport/serial_port.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/devices/serial/comm_api.h"
#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/wait.h"

namespace qxs {

namespace {

std::vector<CSerialPort*>& Ports()
{
    static std::vector<CSerialPort*>& ports = *new std::vector<CSerialPort*>;
    return ports;
}

CSerialPort* Find(int portNumber)
{
    // Only the low byte counts, so 257 finds port 1, matching how AcquireSerialPort builds the
    // port.
    const BYTE number = static_cast<BYTE>(portNumber & 0xFF);
    for (CSerialPort* port : Ports())
        if (port->PortNumber() == number) return port;
    return nullptr;
}

// Clearing the error state lets later reads and writes go on; the reported values are not needed.
void ClearPortErrors(HANDLE handle)
{
    DWORD errors = 0;
    COMSTAT stat{};
    ClearCommError(handle, &errors, &stat);
}

void CloseRecordEvent(OVERLAPPED& record)
{
    if (record.hEvent) CloseHandle(record.hEvent);
    record.hEvent = nullptr;
}

// Reads one byte; a read still pending after `waitMs` is cancelled, so none outlives the call.
BOOL ReadOneByte(HANDLE handle, OVERLAPPED& record, char& byte, DWORD& got, DWORD waitMs)
{
    got = 0;
    if (ReadFile(handle, &byte, 1, &got, &record)) return TRUE;
    if (GetLastError() != ERROR_IO_PENDING) return FALSE;
    // A cancelled read still has to finish: the waiting GetOverlappedResult below holds the call
    // until the record and the caller's byte are no longer in use. A byte that arrived just before
    // the cancel is still delivered.
    if (WaitForSingleObject(record.hEvent, waitMs) != WAIT_OBJECT_0) CancelIo(handle);
    return GetOverlappedResult(handle, &record, &got, TRUE);
}

}  // namespace

int CSerialPort::OpenSerialPort()
{
    if (handle_) return 0;
    read_ = OVERLAPPED{};
    write_ = OVERLAPPED{};
    read_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    write_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // One of the two events may exist; CloseRecordEvent skips a null one, so both can be passed.
    if (!read_.hEvent || !write_.hEvent) {
        CloseRecordEvent(read_);
        CloseRecordEvent(write_);
        return 0;
    }
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", portNumber_);
    // Share mode 0 asks for exclusive use, and the overlapped flag is what makes the two records
    // and ReadOneByte's short wait work.
    HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        CloseRecordEvent(read_);
        CloseRecordEvent(write_);
        return 0;
    }
    // Stored before the set-up, because the calls below and CloseSerialPort, which undoes a failed
    // set-up, work on the member.
    handle_ = handle;
    SetCommMask(handle_, EV_RXCHAR);
    SetupComm(handle_, 4096, 4096);
    PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 1000;
    // Milliseconds per byte: 19200 / 9600 gives 2, so a 64-character line may take 128 ms. The
    // division is whole-numbered, and a rate above 19200 would give 0.
    timeouts.WriteTotalTimeoutMultiplier = 19200 / baudRate_;
    timeouts.WriteTotalTimeoutConstant = 0;
    SetCommTimeouts(handle_, &timeouts);
    if (!ConfigureSerialPort()) {
        CloseSerialPort();
        return 0;
    }
    EscapeCommFunction(handle_, SETDTR);
    return 1;
}

BOOL CSerialPort::ConfigureSerialPort()
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The current state is read first, so fields not set below keep the port's own values.
    GetCommState(handle_, &dcb);
    dcb.BaudRate = baudRate_;
    dcb.ByteSize = byteSize_;
    dcb.Parity = parity_;
    dcb.StopBits = stopBits_;
    dcb.EvtChar = static_cast<char>(eventChar_);
    dcb.fBinary = 1;
    dcb.fParity = 1;
    // Bit 1 of the flow control selects DSR/DTR, bit 2 CTS/RTS and bit 4 XON/XOFF. The default 4
    // turns on XON/XOFF alone, with DTR and RTS simply held on.
    dcb.fOutxDsrFlow = (flowControl_ & 1) ? 1 : 0;
    dcb.fDtrControl = (flowControl_ & 1) ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
    dcb.fOutxCtsFlow = (flowControl_ & 2) ? 1 : 0;
    dcb.fRtsControl = (flowControl_ & 2) ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fOutX = dcb.fInX = (flowControl_ & 4) ? 1 : 0;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = 100;
    dcb.XoffLim = 100;
    return SetCommState(handle_, &dcb);
}

// Transfers are aborted before the handle closes, and the events go last because those transfers
// refer to them. A second call finds no handle and does nothing.
int CSerialPort::CloseSerialPort()
{
    if (handle_) {
        SetCommMask(handle_, 0);
        EscapeCommFunction(handle_, CLRDTR);
        PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
        CloseHandle(handle_);
        handle_ = nullptr;
        CloseRecordEvent(read_);
        CloseRecordEvent(write_);
    }
    return 1;
}

int AcquireSerialPort(int portNumber)
{
    if (CSerialPort* port = Find(portNumber)) {
        ++port->useCount;
        return 0;
    }
    auto* port = new CSerialPort(static_cast<BYTE>(portNumber & 0xFF));
    if (!port->OpenSerialPort()) {
        delete port;
        return 0;
    }
    // Listed only once it is open, with its first user counted. Two acquires make the count 2, so
    // the port closes at the second release.
    port->useCount = 1;
    Ports().push_back(port);
    return 1;
}

int ReleaseSerialPort(int portNumber)
{
    CSerialPort* port = Find(portNumber);
    if (!port) return 1;
    if (--port->useCount <= 0) {
        port->CloseSerialPort();
        // Removed from the list before the delete, so Find never meets a dangling pointer.
        Ports().erase(std::find(Ports().begin(), Ports().end(), port));
        delete port;
    }
    return 1;
}

int WriteSerialLine(int portNumber, const char* text, int)
{
    CSerialPort* port = Find(portNumber);
    if (!port || !text) return 0;
    const size_t visible = strnlen(text, kSerialLineLimit);
    const void* cr = std::memchr(text, '\r', visible);
    if (!cr) return 0;
    // The carriage return is sent too: "ab\r" gives 3 bytes. Text without one inside the limit is
    // refused before anything is written.
    const DWORD size = static_cast<DWORD>(static_cast<const char*>(cr) - text + 1);
    DWORD written = 0;
    OVERLAPPED& record = port->WriteRecord();
    if (WriteFile(port->Handle(), text, size, &written, &record)) return 1;
    if (GetLastError() != ERROR_IO_PENDING) {
        ClearPortErrors(port->Handle());
        return 0;
    }
    // Waits for the pending write, since the driver uses the caller's text and the local byte
    // count until it ends.
    while (!GetOverlappedResult(port->Handle(), &record, &written, TRUE)) {
        if (GetLastError() != ERROR_IO_INCOMPLETE) {
            ClearPortErrors(port->Handle());
            break;
        }
    }
    return 1;
}

int ReadSerialLine(int portNumber, char* buffer, int size)
{
    CSerialPort* port = Find(portNumber);
    if (!port || !buffer || size <= 0) return 0;
    DWORD errors = 0;
    COMSTAT stat{};
    ClearCommError(port->Handle(), &errors, &stat);
    // With no input queued the call returns at once instead of going through its 50 tries.
    if (std::min<DWORD>(stat.cbInQue, static_cast<DWORD>(size)) == 0) return 0;
    int lineEnds = 0;
    for (int attempt = 0; attempt < kSerialReadTries; ++attempt) {
        if (attempt > 0) Sleep(1);
        char byte = 0;
        DWORD got = 0;
        if (!ReadOneByte(port->Handle(), port->ReadRecord(), byte, got, 1)) {
            ClearPortErrors(port->Handle());
            continue;
        }
        if (got == 0) continue;
        // The index is the try, not the number of bytes so far: "OK\r\n" read without gaps fills
        // positions 0 to 3 and ends the call. A try that yields nothing leaves its position as the
        // caller had it, so the buffer should be cleared beforehand.
        if (byte != 0 && attempt < size) buffer[attempt] = byte;
        if (byte == '\r' || byte == '\n') ++lineEnds;
        if (lineEnds >= 2) return static_cast<int>(got);
    }
    return 0;
}

}  // namespace qxs
