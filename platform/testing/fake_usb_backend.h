// A scriptable model of attached USB devices, answering the driver's requests in process:
// hardware IDs, device ids, driver versions, the alive record, queued replies and status
// pages, errors injected per request ("fail k times with code c"), unplug and replug.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/devices/usb/usb_backend.h"

namespace kp::usb {

using Page = std::array<BYTE, 64>;

class FakeUsbBackend final : public Backend, public std::enable_shared_from_this<FakeUsbBackend> {
public:
    // A present device of the class given at construction; its index (0, 1, ...) is returned.
    // The interface path is "/dev/kavro-usb-fake/<index>".
    int AddDevice(std::vector<std::string> hardwareIds, DWORD deviceId = 0);
    explicit FakeUsbBackend(const GUID& interfaceClass) : class_(interfaceClass) {}

    // Extra driver details for the information table (path and enumIndex are kept).
    void SetDetails(int device, const InterfaceInfo& details);
    void SetDriverVersion(int device, BYTE b0, BYTE b1, BYTE b2, BYTE b3);
    void SetAlive(int device, const std::array<BYTE, 8>& record);
    void QueueReply(int device, const Page& reply);
    // Answered when no reply is queued (else the read times out with ERROR_SEM_TIMEOUT).
    void SetStandingReply(int device, const Page& reply);
    void QueueStatus(int device, const Page& page);
    // Answers each written packet that it returns true for with the reply it fills (queued
    // behind the replies already queued). Called with the fake's lock held.
    using Responder = std::function<bool(const BYTE* packet, Page& reply)>;
    void SetResponder(int device, Responder responder);
    // The next `times` requests of `code` fail with the Win32 `error`.
    void FailNext(int device, DWORD code, int times, DWORD error);
    void Unplug(int device);
    void Replug(int device);

    static std::string PathOf(int device);
    // Every packet written to the device, as written.
    std::vector<std::vector<BYTE>> Written(int device);
    int Opens(int device);
    int Requests(int device, DWORD code);
    // Every request code in the order the device got them.
    std::vector<DWORD> RequestLog(int device);

    std::vector<InterfaceInfo> Enumerate(const GUID& interfaceClass) override;
    std::unique_ptr<Channel> Open(const std::string& path, bool overlapped, DWORD& error) override;
    std::unique_ptr<DeviceWatch> Watch(const std::string& path) override;

    // Used by the fake's channels and watches.
    DWORD Answer(int device, DWORD code, const BYTE* in, DWORD inSize, BYTE* out, DWORD& returned, bool mayPend);
    void WaitChange(int device, uint64_t seen, int timeoutMs);
    uint64_t Generation(int device);
    bool Plugged(int device);
    uint64_t StatusSerial(int device);

private:
    struct Device {
        InterfaceInfo info;
        DWORD deviceId = 0;
        std::array<BYTE, 4> version{};
        std::array<BYTE, 8> alive{1, 0, 0, 0, 0, 0, 0, 0};
        std::deque<Page> replies;
        Responder responder;
        bool hasStanding = false;
        Page standing{};
        std::deque<Page> statusPages;
        Page currentStatus{};
        uint64_t statusSerial = 0;
        std::map<DWORD, std::pair<int, DWORD>> failures;
        bool plugged = true;
        int opens = 0;
        std::map<DWORD, int> requests;
        std::vector<DWORD> requestLog;
        std::vector<std::vector<BYTE>> written;
        uint64_t generation = 0;
    };
    Device& At(int device);
    void Changed(Device& d);

    const GUID class_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Device> devices_;
};

}  // namespace kp::usb
