/*
 * Maps the Win32 communications calls onto a Linux terminal device. OpenPortFile opens and claims
 * the node, and the resulting SerialPortFile builds single non-blocking tries for reads and
 * writes, which the base class repeats through Run with WaitReady between them. Settings and
 * time-outs are kept in the object under its own lock_, separate from the one that guards the base
 * class's operation list. The C functions at the end look up the port, check pointers and forward
 * to the matching method.
 */
#include "platform/devices/serial/serial_port_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/devices/serial/com_port_names.h"
#include "platform/kernel/handle_table.h"

namespace kp::serial {

namespace {

struct BaudRate {
    DWORD rate;
    speed_t speed;
};
// Searched in both directions, by SpeedOf and RateOf; a rate that is not listed here cannot be
// set.
constexpr BaudRate kBaudRates[] = {
    {110, B110},     {300, B300},     {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},   {9600, B9600},   {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool SpeedOf(DWORD rate, speed_t& speed)
{
    for (const BaudRate& b : kBaudRates)
        if (b.rate == rate) {
            speed = b.speed;
            return true;
        }
    return false;
}

// A terminal speed outside the table is reported as 9600.
DWORD RateOf(speed_t speed)
{
    for (const BaudRate& b : kBaudRates)
        if (b.speed == speed) return b.rate;
    return 9600;
}

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// Milliseconds a transfer of `size` bytes may take; 0 = no limit.
DWORD TotalTimeout(DWORD multiplier, DWORD constant, DWORD size)
{
    // Widened to 64 bits so the product cannot wrap. With multiplier 2, constant 50 and 100 bytes
    // the limit is 2 * 100 + 50 = 250 ms; larger results stop at 0x7FFFFFFF.
    const uint64_t total = uint64_t{multiplier} * size + constant;
    return total > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(total);
}

kern::Ref<SerialPortFile> ReferencePort(HANDLE handle) { return kern::ReferenceHandleAs<SerialPortFile>(handle); }

}  // namespace

HANDLE OpenPortFile(const char* name, DWORD, DWORD, DWORD flags)
{
    const std::string path = PortDevicePath(name);
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // O_NONBLOCK keeps both the open and later transfers from blocking, and O_NOCTTY keeps the
    // port from becoming the controlling terminal of the process.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    // Ports are never shared: a second opener, in this process or another, is refused.
    if (!isatty(fd)) {
        ::close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The lock is tried first, so of two openers that both got past open() one fails here;
    // TIOCEXCL then makes later opens of the terminal fail. Closing the descriptor drops the lock.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return kern::InsertHandle(new SerialPortFile(fd, (flags & FILE_FLAG_OVERLAPPED) != 0));
}

// Only the baud rate is read from the terminal. The other fields are starting values that GetState
// reports until SetState succeeds.
SerialPortFile::SerialPortFile(int fd, bool overlapped) : DeviceFile(overlapped), fd_(fd)
{
    dcb_.DCBlength = sizeof(DCB);
    dcb_.BaudRate = 9600;
    dcb_.ByteSize = 8;
    dcb_.fBinary = 1;
    dcb_.XonChar = 0x11;
    dcb_.XoffChar = 0x13;
    termios tio{};
    if (tcgetattr(fd_, &tio) == 0) dcb_.BaudRate = RateOf(cfgetospeed(&tio));
}

SerialPortFile::~SerialPortFile()
{
    // Must come first: running workers still use fd_ and call WaitReady on this object.
    Shutdown();
    // The exclusive mark belongs to the terminal and not to the descriptor, so it is removed while
    // the descriptor is still open.
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
}

void SerialPortFile::WaitReady(short events, int timeoutMs) const
{
    pollfd p{fd_, events, 0};
    // The result is not needed, since the next try finds out by itself whether the device is
    // ready, failed or still idle.
    poll(&p, 1, timeoutMs);
}

BOOL SerialPortFile::Read(void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped)
{
    COMMTIMEOUTS t;
    {
        // Copied once, so a later SetTimeouts does not affect a read already under way.
        std::lock_guard<std::mutex> guard(lock_);
        t = timeouts_;
    }
    // Interval MAXDWORD with no total time-out returns what is there at once.
    const bool immediate =
        t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
    const DWORD limit = TotalTimeout(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, size);
    // Fixed when the call is made, so the time spent on the worker thread counts against the same
    // limit.
    const ULONGLONG deadline = GetTickCount64() + limit;
    const int fd = fd_;
    // Captures by value because the try can outlive this call on a worker thread. The buffer is
    // captured as a pointer and has to stay valid until the operation ends.
    auto attempt = [=](DWORD& transferred) -> DWORD {
        if (size == 0) return 0;
        const ssize_t n = ::read(fd, buffer, size);
        // The first bytes to arrive end the read, even if fewer than `size`.
        if (n > 0) {
            transferred = static_cast<DWORD>(n);
            return 0;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return Win32FromErrno(errno);
        // Running out of time is a success with 0 bytes, not an error. A limit of 0 waits on until
        // data, an error or a cancel.
        if (immediate || (limit != 0 && GetTickCount64() >= deadline)) return 0;
        return ERROR_IO_PENDING;
    };
    return Run(overlapped, read, attempt, [this](int ms) { WaitReady(POLLIN, ms); });
}

BOOL SerialPortFile::Write(const void* buffer, DWORD size, DWORD* written, OVERLAPPED* overlapped)
{
    COMMTIMEOUTS t;
    {
        std::lock_guard<std::mutex> guard(lock_);
        t = timeouts_;
    }
    const DWORD limit = TotalTimeout(t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant, size);
    const ULONGLONG deadline = GetTickCount64() + limit;
    const int fd = fd_;
    // Progress has to survive between tries, while Run clears its own count before each repeat. If
    // 60 of 100 bytes are accepted at first, the next try starts at byte 60 and offers the
    // remaining 40.
    auto done = std::make_shared<DWORD>(0);
    auto attempt = [=](DWORD& transferred) -> DWORD {
        while (*done < size) {
            const ssize_t n = ::write(fd, static_cast<const BYTE*>(buffer) + *done, size - *done);
            if (n > 0) {
                *done += static_cast<DWORD>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return Win32FromErrno(errno);
            // On time-out the write succeeds with the bytes accepted so far.
            if (limit != 0 && GetTickCount64() >= deadline) break;
            transferred = *done;
            return ERROR_IO_PENDING;
        }
        transferred = *done;
        return 0;
    };
    return Run(overlapped, written, attempt, [this](int ms) { WaitReady(POLLOUT, ms); });
}

BOOL SerialPortFile::SetMask(DWORD mask)
{
    std::lock_guard<std::mutex> guard(lock_);
    mask_ = mask;
    return TRUE;
}

BOOL SerialPortFile::Purge(DWORD flags)
{
    // Raises the cancel flags without waiting for the workers to end.
    if (flags & (PURGE_RXABORT | PURGE_TXABORT)) CancelAll();
    const bool in = (flags & PURGE_RXCLEAR) != 0;
    const bool out = (flags & PURGE_TXCLEAR) != 0;
    // With abort flags alone there is no queue to flush.
    if (!in && !out) return TRUE;
    if (tcflush(fd_, in && out ? TCIOFLUSH : in ? TCIFLUSH : TCOFLUSH) != 0) return Fail(Win32FromErrno(errno));
    return TRUE;
}

BOOL SerialPortFile::SetTimeouts(const COMMTIMEOUTS& timeouts)
{
    std::lock_guard<std::mutex> guard(lock_);
    timeouts_ = timeouts;
    return TRUE;
}

BOOL SerialPortFile::GetState(DCB& dcb)
{
    std::lock_guard<std::mutex> guard(lock_);
    dcb = dcb_;
    return TRUE;
}

BOOL SerialPortFile::SetState(const DCB& dcb)
{
    speed_t speed;
    // The size check also protects the table index below: ByteSize 7 picks kSizes[2], which is
    // CS7.
    if (!SpeedOf(dcb.BaudRate, speed) || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > EVENPARITY ||
        dcb.StopBits > TWOSTOPBITS)
        return Fail(ERROR_INVALID_PARAMETER);
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return Fail(Win32FromErrno(errno));
    cfmakeraw(&tio);
    // CLOCAL ignores the modem status lines, and CREAD enables the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= kSizes[dcb.ByteSize - 5];
    if (dcb.Parity != NOPARITY) {
        tio.c_cflag |= PARENB;
        if (dcb.Parity == ODDPARITY) tio.c_cflag |= PARODD;
    }
    if (dcb.StopBits != ONESTOPBIT) tio.c_cflag |= CSTOPB;
    if (dcb.fOutxCtsFlow) tio.c_cflag |= CRTSCTS;
    if (dcb.fOutX) tio.c_iflag |= IXON;
    if (dcb.fInX) tio.c_iflag |= IXOFF;
    tio.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    tio.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    // With both at 0 a read returns at once, with 0 bytes when the queue is empty; the try in Read
    // takes that as nothing there yet.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return Fail(Win32FromErrno(errno));
    // Stored only after the terminal took the settings, so after a failure GetState still returns
    // the earlier ones.
    std::lock_guard<std::mutex> guard(lock_);
    dcb_ = dcb;
    dcb_.DCBlength = sizeof(DCB);
    return TRUE;
}

BOOL SerialPortFile::Escape(DWORD function)
{
    int lines = TIOCM_DTR;
    if (function != SETDTR && function != CLRDTR) return Fail(ERROR_INVALID_PARAMETER);
    // TIOCMBIS and TIOCMBIC change just the lines in the mask, so the other modem lines keep their
    // state.
    if (ioctl(fd_, function == SETDTR ? TIOCMBIS : TIOCMBIC, &lines) != 0) return Fail(Win32FromErrno(errno));
    return TRUE;
}

BOOL SerialPortFile::QueueState(COMSTAT& stat)
{
    stat = COMSTAT{};
    int in = 0;
    int out = 0;
    if (ioctl(fd_, FIONREAD, &in) != 0) return Fail(Win32FromErrno(errno));
    // An unavailable output count is reported as 0, whereas a failing input count fails the call.
    if (ioctl(fd_, TIOCOUTQ, &out) != 0) out = 0;
    stat.cbInQue = static_cast<DWORD>(in);
    stat.cbOutQue = static_cast<DWORD>(out);
    return TRUE;
}

}  // namespace kp::serial

extern "C" {

BOOL SetCommMask(HANDLE file, DWORD mask)
{
    auto port = kp::serial::ReferencePort(file);
    return port ? port->SetMask(mask) : FALSE;
}

// Checks nothing but that the handle is a serial port.
BOOL SetupComm(HANDLE file, DWORD, DWORD) { return kp::serial::ReferencePort(file) ? TRUE : FALSE; }

BOOL PurgeComm(HANDLE file, DWORD flags)
{
    auto port = kp::serial::ReferencePort(file);
    return port ? port->Purge(flags) : FALSE;
}

BOOL SetCommTimeouts(HANDLE file, const COMMTIMEOUTS* timeouts)
{
    auto port = kp::serial::ReferencePort(file);
    if (!port) return FALSE;
    if (!timeouts) return kp::serial::Fail(ERROR_INVALID_PARAMETER);
    return port->SetTimeouts(*timeouts);
}

BOOL GetCommState(HANDLE file, DCB* dcb)
{
    auto port = kp::serial::ReferencePort(file);
    if (!port) return FALSE;
    if (!dcb) return kp::serial::Fail(ERROR_INVALID_PARAMETER);
    return port->GetState(*dcb);
}

BOOL SetCommState(HANDLE file, const DCB* dcb)
{
    auto port = kp::serial::ReferencePort(file);
    if (!port) return FALSE;
    if (!dcb) return kp::serial::Fail(ERROR_INVALID_PARAMETER);
    return port->SetState(*dcb);
}

BOOL EscapeCommFunction(HANDLE file, DWORD function)
{
    auto port = kp::serial::ReferencePort(file);
    return port ? port->Escape(function) : FALSE;
}

BOOL ClearCommError(HANDLE file, DWORD* errors, COMSTAT* stat)
{
    auto port = kp::serial::ReferencePort(file);
    if (!port) return FALSE;
    if (errors) *errors = 0;
    // Filled locally first, so `stat` is left untouched when the query fails.
    COMSTAT state{};
    if (!port->QueueState(state)) return FALSE;
    if (stat) *stat = state;
    return TRUE;
}

}  // extern "C"
