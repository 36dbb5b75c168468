// The file API that device handles share: opening by name, reads, writes, I/O control
// requests and overlapped completion. Only devices open through it: "COMn" names a serial
// port, any other name must be the interface path of a USB device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/types.h"
#include "platform/kernel/kernel_object.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_OVERLAPPED 0x40000000u

#ifndef ERROR_OPERATION_ABORTED
#define ERROR_OPERATION_ABORTED 995u
#endif
#ifndef ERROR_IO_INCOMPLETE
#define ERROR_IO_INCOMPLETE 996u
#endif

// Internal holds the Win32 code of the finished operation (STATUS_PENDING while it runs),
// InternalHigh the bytes it moved.
struct OVERLAPPED {
    uintptr_t Internal;
    uintptr_t InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

#define STATUS_PENDING 0x00000103u

extern "C" {
// Security attributes and the template are ignored; `disposition` must be OPEN_EXISTING.
KP_API HANDLE CreateFileA(const char* fileName, DWORD access, DWORD shareMode, void* securityAttributes,
                          DWORD disposition, DWORD flags, HANDLE templateFile);
KP_API BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped);
KP_API BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped);
KP_API BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                            DWORD* returned, OVERLAPPED* overlapped);
// With `wait`, blocks until the operation of `overlapped` ends; without, ERROR_IO_INCOMPLETE
// while it runs.
KP_API BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait);
// Ends every operation of the handle that still runs with ERROR_OPERATION_ABORTED.
KP_API BOOL CancelIo(HANDLE file);
}

namespace kp::dev {

// One try of an operation: a Win32 code, ERROR_IO_PENDING when it cannot finish yet.
using IoAttempt = std::function<DWORD(DWORD& transferred)>;
// Blocks at most `timeoutMs` for the device to become ready for the next try.
using IoReadyWait = std::function<void(int timeoutMs)>;

class KP_API DeviceFile : public kern::Object {
public:
    virtual BOOL Read(void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped);
    virtual BOOL Write(const void* buffer, DWORD size, DWORD* written, OVERLAPPED* overlapped);
    virtual BOOL IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                           OVERLAPPED* overlapped);
    BOOL OverlappedResult(OVERLAPPED* overlapped, DWORD* transferred, bool wait);
    void CancelAll();
    // Closing the handle ends its operations, also those another thread still waits for.
    void HandleClosed() override { CancelAll(); }

protected:
    explicit DeviceFile(bool overlapped) : overlapped_(overlapped) {}
    // Subclasses call Shutdown() first in their destructor, before their device goes away.
    ~DeviceFile() override;
    void Shutdown();

    // Runs `attempt` until it is no longer pending. Without an overlapped record (or on a
    // handle opened without FILE_FLAG_OVERLAPPED) the caller waits; with one, a pending first
    // try goes on on a thread of its own and the call returns ERROR_IO_PENDING.
    BOOL Run(OVERLAPPED* overlapped, DWORD* transferred, IoAttempt attempt, IoReadyWait ready);

private:
    struct Operation;
    static DWORD Worker(void* parameter);
    std::shared_ptr<Operation> Take(OVERLAPPED* overlapped);

    const bool overlapped_;
    std::mutex lock_;
    std::vector<std::shared_ptr<Operation>> operations_;
};

// The device file behind a handle with a new reference, or empty with ERROR_INVALID_HANDLE.
KP_API kern::Ref<DeviceFile> ReferenceDeviceFile(HANDLE handle);

}  // namespace kp::dev
