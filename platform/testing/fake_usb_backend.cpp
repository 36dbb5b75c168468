/*
 * Plays the part of USB devices in memory so that tests can script replies, failures and plug
 * events. Tests queue data by device index; code under test enumerates, opens a path and sends
 * requests, which Answer serves from the scripted state. One mutex guards the devices. Status
 * pages and plug changes raise a generation number and wake the waiters, and channels and watches
 * use that number to notice changes.
 */
#include "platform/testing/fake_usb_backend.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "platform/base/errors.h"
#include "platform/devices/usb/usb_requests.h"

namespace kp::usb {

namespace {

constexpr const char* kPathPrefix = "/dev/kavro-usb-fake/";

// Holds the index and not a reference, so it stays usable when devices are added, and its shared
// pointer keeps the model alive as long as the channel.
class FakeChannel final : public Channel {
public:
    FakeChannel(std::shared_ptr<FakeUsbBackend> model, int device) : model_(std::move(model)), device_(device) {}
    DWORD Request(DWORD code, const BYTE* in, DWORD inSize, BYTE* out, DWORD& returned, bool mayPend) override
    {
        return model_->Answer(device_, code, in, inSize, out, returned, mayPend);
    }
    void WaitStatus(int timeoutMs) override
    {
        // Waits for a change later than this call. A plug change ends the wait too, so returning
        // does not prove that a status page is there.
        model_->WaitChange(device_, model_->Generation(device_), timeoutMs);
    }

private:
    std::shared_ptr<FakeUsbBackend> model_;
    const int device_;
};

// Compares the device with what was last reported. model_ must stay declared before plugged_ and
// status_, because their initializers read from it.
class FakeWatch final : public DeviceWatch {
public:
    FakeWatch(std::shared_ptr<FakeUsbBackend> model, int device)
        : model_(std::move(model)), device_(device), plugged_(model_->Plugged(device)),
          status_(model_->StatusSerial(device))
    {
    }
    DeviceEvent Wait(int timeoutMs) override
    {
        // A change since the last call is reported at once, without waiting. After the wait the
        // result can still be None, at the time-out or when the device was unplugged and replugged
        // in between.
        DeviceEvent e = Check();
        if (e != DeviceEvent::None) return e;
        model_->WaitChange(device_, seen_, timeoutMs);
        return Check();
    }

private:
    DeviceEvent Check()
    {
        // Read before the state: a change that comes after this line makes the generation differ
        // from seen_, so the next WaitChange returns at once and does not miss it.
        seen_ = model_->Generation(device_);
        const bool plugged = model_->Plugged(device_);
        // A plug change goes first and leaves status_ alone, so a status change made at the same
        // time is reported by the next check.
        if (plugged != plugged_) {
            plugged_ = plugged;
            return plugged ? DeviceEvent::Back : DeviceEvent::Gone;
        }
        const uint64_t status = model_->StatusSerial(device_);
        // Several pages queued between two checks give one Status event: a serial going from 3 to
        // 5 is reported once.
        if (status != status_) {
            status_ = status;
            return DeviceEvent::Status;
        }
        return DeviceEvent::None;
    }

    std::shared_ptr<FakeUsbBackend> model_;
    const int device_;
    bool plugged_;
    uint64_t status_;
    uint64_t seen_ = 0;
};

}  // namespace

// The caller must hold lock_. An index that AddDevice did not return throws std::out_of_range.
FakeUsbBackend::Device& FakeUsbBackend::At(int device)
{
    if (device < 0 || device >= static_cast<int>(devices_.size())) throw std::out_of_range("no such fake device");
    return devices_[static_cast<size_t>(device)];
}

// Call with lock_ held, after the device's fields are updated, so that woken waiters find the new
// state.
void FakeUsbBackend::Changed(Device& d)
{
    ++d.generation;
    changed_.notify_all();
}

int FakeUsbBackend::AddDevice(std::vector<std::string> hardwareIds, DWORD deviceId)
{
    std::lock_guard<std::mutex> guard(lock_);
    Device d;
    d.info.hardwareIds = std::move(hardwareIds);
    // The size before the insertion is the new index: the first device gets 0 and a path ending in
    // "/0".
    d.info.path = PathOf(static_cast<int>(devices_.size()));
    d.info.classGuidText = guid::ToString(class_);
    d.deviceId = deviceId;
    devices_.push_back(std::move(d));
    return static_cast<int>(devices_.size()) - 1;
}

void FakeUsbBackend::SetDetails(int device, const InterfaceInfo& details)
{
    std::lock_guard<std::mutex> guard(lock_);
    Device& d = At(device);
    // The path survives the new details, because Open and Watch find the device by it.
    const std::string path = d.info.path;
    d.info = details;
    d.info.path = path;
}

void FakeUsbBackend::SetDriverVersion(int device, BYTE b0, BYTE b1, BYTE b2, BYTE b3)
{
    std::lock_guard<std::mutex> guard(lock_);
    At(device).version = {b0, b1, b2, b3};
}

void FakeUsbBackend::SetAlive(int device, const std::array<BYTE, 8>& record)
{
    std::lock_guard<std::mutex> guard(lock_);
    At(device).alive = record;
}

void FakeUsbBackend::QueueReply(int device, const Page& reply)
{
    std::lock_guard<std::mutex> guard(lock_);
    At(device).replies.push_back(reply);
}

void FakeUsbBackend::SetResponder(int device, Responder responder)
{
    std::lock_guard<std::mutex> guard(lock_);
    At(device).responder = std::move(responder);
}

void FakeUsbBackend::SetStandingReply(int device, const Page& reply)
{
    std::lock_guard<std::mutex> guard(lock_);
    Device& d = At(device);
    d.hasStanding = true;
    d.standing = reply;
}

void FakeUsbBackend::QueueStatus(int device, const Page& page)
{
    std::lock_guard<std::mutex> guard(lock_);
    Device& d = At(device);
    d.statusPages.push_back(page);
    // The serial tells a watch that the change was a status page; the generation alone also moves
    // on plug changes.
    ++d.statusSerial;
    Changed(d);
}

void FakeUsbBackend::FailNext(int device, DWORD code, int times, DWORD error)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Replaces what was set earlier for this code. With times 2, the next two such requests return
    // error and the third is answered normally.
    At(device).failures[code] = {times, error};
}

void FakeUsbBackend::Unplug(int device)
{
    std::lock_guard<std::mutex> guard(lock_);
    Device& d = At(device);
    // The device keeps its index, queues and counters, so after Replug it goes on where it
    // stopped.
    d.plugged = false;
    Changed(d);
}

void FakeUsbBackend::Replug(int device)
{
    std::lock_guard<std::mutex> guard(lock_);
    Device& d = At(device);
    d.plugged = true;
    Changed(d);
}

std::string FakeUsbBackend::PathOf(int device) { return kPathPrefix + std::to_string(device); }

std::vector<std::vector<BYTE>> FakeUsbBackend::Written(int device)
{
    std::lock_guard<std::mutex> guard(lock_);
    return At(device).written;
}

int FakeUsbBackend::Opens(int device)
{
    std::lock_guard<std::mutex> guard(lock_);
    return At(device).opens;
}

int FakeUsbBackend::Requests(int device, DWORD code)
{
    std::lock_guard<std::mutex> guard(lock_);
    return At(device).requests[code];
}

std::vector<DWORD> FakeUsbBackend::RequestLog(int device)
{
    std::lock_guard<std::mutex> guard(lock_);
    return At(device).requestLog;
}

std::vector<InterfaceInfo> FakeUsbBackend::Enumerate(const GUID& interfaceClass)
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<InterfaceInfo> result;
    if (interfaceClass != class_) return result;
    for (const Device& d : devices_) {
        if (!d.plugged) continue;
        InterfaceInfo info = d.info;
        // Numbers just the listed devices: with device 1 of 0, 1 and 2 unplugged, device 2 gets
        // enumIndex 1.
        info.enumIndex = static_cast<int>(result.size());
        result.push_back(std::move(info));
    }
    return result;
}

std::unique_ptr<Channel> FakeUsbBackend::Open(const std::string& path, bool, DWORD& error)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = 0; i < devices_.size(); ++i) {
        if (devices_[i].info.path != path) continue;
        // An unplugged device gives the same error as an unknown path, and the attempt is not
        // counted in opens.
        if (!devices_[i].plugged) break;
        ++devices_[i].opens;
        error = 0;
        return std::make_unique<FakeChannel>(shared_from_this(), static_cast<int>(i));
    }
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
}

std::unique_ptr<DeviceWatch> FakeUsbBackend::Watch(const std::string& path)
{
    int found = -1;
    {
        // The lock ends with this block because the FakeWatch constructor calls Plugged and
        // StatusSerial, which take it again; holding it would deadlock. An unplugged device can be
        // watched, so its return can be seen.
        std::lock_guard<std::mutex> guard(lock_);
        for (size_t i = 0; i < devices_.size() && found < 0; ++i)
            if (devices_[i].info.path == path) found = static_cast<int>(i);
    }
    if (found < 0) return nullptr;
    return std::make_unique<FakeWatch>(shared_from_this(), found);
}

// Returns 0 or an error code, and sets returned on the paths that fill out. The caller must give a
// buffer large enough for the record that belongs to the code.
DWORD FakeUsbBackend::Answer(int device, DWORD code, const BYTE* in, DWORD inSize, BYTE* out, DWORD& returned,
                             bool mayPend)
{
    std::lock_guard<std::mutex> guard(lock_);
    Device& d = At(device);
    // Counted and logged before any check, so requests that fail show up too.
    ++d.requests[code];
    d.requestLog.push_back(code);
    // Comes before the scripted failures, so requests to an unplugged device do not use them up.
    if (!d.plugged) return ERROR_NOT_READY;
    auto failure = d.failures.find(code);
    if (failure != d.failures.end() && failure->second.first > 0) {
        --failure->second.first;
        return failure->second.second;
    }
    switch (code) {
    case IOCTL_KAVRO_USB_WRITE: {
        d.written.emplace_back(in, in + inSize);
        Page reply{};
        // The responder runs with lock_ held and must not call back into the locking methods of
        // this class. Its reply joins the end of the queue, behind replies queued earlier.
        if (d.responder && inSize >= 12 && d.responder(in, reply)) d.replies.push_back(reply);
        return 0;
    }
    case IOCTL_KAVRO_USB_READ_REPLY: {
        if (d.replies.empty() && !d.hasStanding) return ERROR_SEM_TIMEOUT;
        // Queued replies go first, each once; the standing reply serves when the queue is empty
        // and is never used up.
        Page reply = d.standing;
        if (!d.replies.empty()) {
            reply = d.replies.front();
            d.replies.pop_front();
        }
        std::memcpy(out, reply.data(), kPacketSize);
        returned = kPacketSize;
        return 0;
    }
    case IOCTL_KAVRO_USB_READ_STATUS:
        // Takes the oldest queued page and remembers it. With an empty queue, a caller that may
        // pend gets ERROR_IO_PENDING, and another gets the remembered page again.
        if (!d.statusPages.empty()) {
            d.currentStatus = d.statusPages.front();
            d.statusPages.pop_front();
        } else if (mayPend) {
            return ERROR_IO_PENDING;
        }
        std::memcpy(out, d.currentStatus.data(), kPacketSize);
        returned = kPacketSize;
        return 0;
    case IOCTL_KAVRO_USB_ALIVE:
        std::memcpy(out, d.alive.data(), kAliveSize);
        returned = kAliveSize;
        return 0;
    case IOCTL_KAVRO_USB_DEVICE_ID:
        std::memcpy(out, &d.deviceId, 4);
        returned = 4;
        return 0;
    case IOCTL_KAVRO_USB_DRIVER_VERSION:
        std::memcpy(out, d.version.data(), 4);
        returned = 4;
        return 0;
    default: return ERROR_INVALID_FUNCTION;
    }
}

void FakeUsbBackend::WaitChange(int device, uint64_t seen, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock_);
    // Comparing with the caller's own number lets several waiters notice the same change, and
    // returns at once if it happened before the call. The time-out is not reported, so callers
    // look at the state again.
    changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return At(device).generation != seen; });
}

uint64_t FakeUsbBackend::Generation(int device)
{
    std::lock_guard<std::mutex> guard(lock_);
    return At(device).generation;
}

bool FakeUsbBackend::Plugged(int device)
{
    std::lock_guard<std::mutex> guard(lock_);
    return At(device).plugged;
}

uint64_t FakeUsbBackend::StatusSerial(int device)
{
    std::lock_guard<std::mutex> guard(lock_);
    return At(device).statusSerial;
}

}  // namespace kp::usb
