// A serial port behind a HANDLE: a terminal device opened exclusively, without blocking;
// overlapped reads and writes finish on a thread of the handle's own when they cannot at once.
#pragma once

#include <mutex>
#include <string>

#include "platform/devices/device_file.h"
#include "platform/devices/serial/comm_api.h"

namespace kp::serial {

// Opens the node that a "COMn" name maps to (see com_port_names.h).
HANDLE OpenPortFile(const char* name, DWORD access, DWORD shareMode, DWORD flags);

class SerialPortFile final : public dev::DeviceFile {
public:
    SerialPortFile(int fd, bool overlapped);

    BOOL Read(void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped) override;
    BOOL Write(const void* buffer, DWORD size, DWORD* written, OVERLAPPED* overlapped) override;

    BOOL SetMask(DWORD mask);
    BOOL Purge(DWORD flags);
    BOOL SetTimeouts(const COMMTIMEOUTS& timeouts);
    BOOL GetState(DCB& dcb);
    BOOL SetState(const DCB& dcb);
    BOOL Escape(DWORD function);
    BOOL QueueState(COMSTAT& stat);

private:
    ~SerialPortFile() override;
    void WaitReady(short events, int timeoutMs) const;

    const int fd_;
    std::mutex lock_;
    DCB dcb_{};
    COMMTIMEOUTS timeouts_{};
    DWORD mask_ = 0;
};

}  // namespace kp::serial
