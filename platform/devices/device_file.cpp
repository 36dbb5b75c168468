/*
 * Carries out reads, writes and control requests on device handles, at once where possible and
 * otherwise on one worker thread per request. The C entry points at the end turn a handle into a
 * referenced DeviceFile and call its method; a subclass such as the serial port then passes Run a
 * function that tries once and one that waits. With an overlapped record, a pending first try
 * becomes an Operation in operations_, and Worker repeats the try until it finishes or is
 * cancelled. Whoever removes an Operation from that list must join its thread and close the thread
 * handle.
 */
#include "platform/devices/device_file.h"

#include <algorithm>

#include "platform/base/errors.h"
#include "platform/devices/serial/com_port_names.h"
#include "platform/devices/serial/serial_port_file.h"
#include "platform/devices/usb/usb_device_file.h"
#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"

namespace kp::dev {

namespace {
// How long a running operation sleeps between tries at most, so a cancel is seen promptly.
constexpr int kReadySliceMs = 10;
}  // namespace

// Shared by the worker and its waiters. The worker holds only a raw pointer, so a shared_ptr has
// to stay alive until the thread is joined.
struct DeviceFile::Operation {
    OVERLAPPED* overlapped = nullptr;
    IoAttempt attempt;
    IoReadyWait ready;
    HANDLE thread = nullptr;
    // Atomic because it is set without taking `lock`, which guards done, error and bytes.
    std::atomic<bool> cancel{false};
    std::mutex lock;
    std::condition_variable doneChanged;
    bool done = false;
    DWORD error = 0;
    DWORD bytes = 0;
};

DeviceFile::~DeviceFile() { Shutdown(); }

// Empties the list under the lock but joins outside it. All flags are set before the first join,
// so the workers wind down side by side. A second call finds an empty list and does nothing.
void DeviceFile::Shutdown()
{
    std::vector<std::shared_ptr<Operation>> running;
    {
        std::lock_guard<std::mutex> guard(lock_);
        running.swap(operations_);
    }
    for (auto& op : running) op->cancel = true;
    for (auto& op : running) {
        WaitForSingleObject(op->thread, INFINITE);
        CloseHandle(op->thread);
    }
}

// The base versions of Read, Write and IoControl refuse, so a device overrides just what it
// supports; the serial port leaves IoControl as it is.
BOOL DeviceFile::Read(void*, DWORD, DWORD*, OVERLAPPED*)
{
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

BOOL DeviceFile::Write(const void*, DWORD, DWORD*, OVERLAPPED*)
{
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

BOOL DeviceFile::IoControl(DWORD, const void*, DWORD, void*, DWORD, DWORD*, OVERLAPPED*)
{
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

// Hands the listed operation of this record to the caller, who then has to join its thread. Empty
// when none is listed.
std::shared_ptr<DeviceFile::Operation> DeviceFile::Take(OVERLAPPED* overlapped)
{
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find_if(operations_.begin(), operations_.end(),
                           [&](const auto& op) { return op->overlapped == overlapped; });
    if (it == operations_.end()) return {};
    std::shared_ptr<Operation> op = *it;
    operations_.erase(it);
    return op;
}

DWORD DeviceFile::Worker(void* parameter)
{
    auto* op = static_cast<Operation*>(parameter);
    DWORD bytes = 0;
    DWORD result = ERROR_OPERATION_ABORTED;
    while (!op->cancel) {
        // The wait comes first because Run has just seen a try report pending.
        op->ready(kReadySliceMs);
        if (op->cancel) break;
        bytes = 0;
        result = op->attempt(bytes);
        if (result != ERROR_IO_PENDING) break;
        // Puts the abort code back, so that leaving through the loop condition reports a cancel
        // and not ERROR_IO_PENDING.
        result = ERROR_OPERATION_ABORTED;
    }
    if (result == ERROR_OPERATION_ABORTED) bytes = 0;
    // Read before `done` is set: from then on a waiter may return and its caller may reuse or free
    // the record.
    HANDLE event = op->overlapped->hEvent;
    {
        std::lock_guard<std::mutex> guard(op->lock);
        op->error = result;
        op->bytes = bytes;
        op->overlapped->InternalHigh = bytes;
        op->overlapped->Internal = result;
        op->done = true;
    }
    op->doneChanged.notify_all();
    // Signalled last, so a thread woken by the event finds the result already stored.
    if (event) SetEvent(event);
    return 0;
}

BOOL DeviceFile::Run(OVERLAPPED* overlapped, DWORD* transferred, IoAttempt attempt, IoReadyWait ready)
{
    // The caller's own thread repeats the try here. Nothing is added to operations_, so CancelAll
    // does not reach this loop.
    if (!overlapped || !overlapped_) {
        DWORD bytes = 0;
        DWORD result;
        while ((result = attempt(bytes)) == ERROR_IO_PENDING) {
            bytes = 0;
            ready(kReadySliceMs);
        }
        if (transferred) *transferred = bytes;
        if (result != 0) {
            SetLastError(result);
            return FALSE;
        }
        return TRUE;
    }

    // A record is used by one operation at a time: an earlier one still listed ends first.
    if (std::shared_ptr<Operation> old = Take(overlapped)) {
        // The join guarantees that the old worker has made its last write to the record before the
        // fields are reset below.
        old->cancel = true;
        WaitForSingleObject(old->thread, INFINITE);
        CloseHandle(old->thread);
    }

    overlapped->Internal = STATUS_PENDING;
    overlapped->InternalHigh = 0;
    DWORD bytes = 0;
    DWORD result = attempt(bytes);
    if (result != ERROR_IO_PENDING) {
        overlapped->Internal = result;
        overlapped->InternalHigh = bytes;
        if (transferred) *transferred = bytes;
        if (result != 0) {
            SetLastError(result);
            return FALSE;
        }
        // The event is set on immediate success only; an immediate failure is told by the return
        // value and the last error.
        if (overlapped->hEvent) SetEvent(overlapped->hEvent);
        return TRUE;
    }

    // Has to happen before the thread starts, or it could wipe out the worker's signal.
    if (overlapped->hEvent) ResetEvent(overlapped->hEvent);
    auto op = std::make_shared<Operation>();
    op->overlapped = overlapped;
    op->attempt = std::move(attempt);
    op->ready = std::move(ready);
    {
        // Held across both thread creation and listing, so CancelAll and Shutdown cannot miss a
        // worker that already runs.
        std::lock_guard<std::mutex> guard(lock_);
        op->thread = CreateThread(nullptr, 0, &DeviceFile::Worker, op.get(), 0, nullptr);
        if (!op->thread) {
            overlapped->Internal = ERROR_NO_SYSTEM_RESOURCES;
            SetLastError(ERROR_NO_SYSTEM_RESOURCES);
            return FALSE;
        }
        operations_.push_back(op);
    }
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL DeviceFile::OverlappedResult(OVERLAPPED* overlapped, DWORD* transferred, bool wait)
{
    if (!overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<Operation> op;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& candidate : operations_)
            if (candidate->overlapped == overlapped) op = candidate;
    }
    DWORD error;
    DWORD bytes;
    // Not listed means that Run finished it at once or that it was collected before; the record
    // itself then holds the result.
    if (!op) {
        error = static_cast<DWORD>(overlapped->Internal);
        bytes = static_cast<DWORD>(overlapped->InternalHigh);
        if (error == STATUS_PENDING) error = ERROR_IO_INCOMPLETE;
    } else {
        {
            std::unique_lock<std::mutex> guard(op->lock);
            if (!op->done && !wait) {
                SetLastError(ERROR_IO_INCOMPLETE);
                return FALSE;
            }
            op->doneChanged.wait(guard, [&] { return op->done; });
            error = op->error;
            bytes = op->bytes;
        }
        // Whoever takes the operation off the list joins its thread.
        bool mine = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = std::find(operations_.begin(), operations_.end(), op);
            if (it != operations_.end()) {
                operations_.erase(it);
                mine = true;
            }
        }
        // Several threads may wait for one operation and all get its result, but just the one that
        // erased it joins. The join also covers the worker's SetEvent, which comes after `done`.
        if (mine) {
            WaitForSingleObject(op->thread, INFINITE);
            CloseHandle(op->thread);
        }
    }
    if (transferred) *transferred = bytes;
    if (error != 0) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// Only raises the flags and does not wait. The operations stay listed until their results are
// collected, their record is reused or Shutdown runs.
void DeviceFile::CancelAll()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& op : operations_) op->cancel = true;
}

kern::Ref<DeviceFile> ReferenceDeviceFile(HANDLE handle) { return kern::ReferenceHandleAs<DeviceFile>(handle); }

}  // namespace kp::dev

extern "C" {

HANDLE CreateFileA(const char* fileName, DWORD access, DWORD shareMode, void*, DWORD disposition, DWORD flags, HANDLE)
{
    if (!fileName || disposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // A name outside the port range, such as "COM300", is no port name and goes to the USB lookup.
    if (kp::serial::IsPortName(fileName)) return kp::serial::OpenPortFile(fileName, access, shareMode, flags);
    return kp::usb::OpenInterfaceFile(fileName, access, shareMode, flags);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped)
{
    // Cleared before the handle lookup, so a bad handle or a pending read leaves a count of 0.
    if (read) *read = 0;
    auto device = kp::dev::ReferenceDeviceFile(file);
    return device ? device->Read(buffer, toRead, read, overlapped) : FALSE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped)
{
    if (written) *written = 0;
    auto device = kp::dev::ReferenceDeviceFile(file);
    return device ? device->Write(buffer, toWrite, written, overlapped) : FALSE;
}

BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                     OVERLAPPED* overlapped)
{
    if (returned) *returned = 0;
    auto file = kp::dev::ReferenceDeviceFile(device);
    return file ? file->IoControl(code, in, inSize, out, outSize, returned, overlapped) : FALSE;
}

BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait)
{
    auto device = kp::dev::ReferenceDeviceFile(file);
    return device ? device->OverlappedResult(overlapped, transferred, wait != FALSE) : FALSE;
}

BOOL CancelIo(HANDLE file)
{
    auto device = kp::dev::ReferenceDeviceFile(file);
    if (!device) return FALSE;
    // Returns before the operations have ended; GetOverlappedResult with `wait` shows when each
    // one has.
    device->CancelAll();
    return TRUE;
}

}  // extern "C"
