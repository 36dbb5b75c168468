// What a feature of the microscope device may ask of it: the requests it makes with the lock
// cookie the device holds, work deferred to the device's window, the status pages, the log and
// the few counters of the core the features share. The features hold this, never the device
// class: the device may change behind it without a feature knowing.
//
// Every call runs on the device's own thread unless it says otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "idl/KavroQxS.h"
#include "platform/base/types.h"
#include "server/codec/device_packet.h"
#include "server/device/command_exchange.h"
#include "server/device/reply_mode.h"

namespace qxs {

class DeviceFeature;

// What the first full status read found of the controller.
struct ControllerFindings {
    int firmwareV500 = 0;  // both units run V5.00 or later
    int firmwareV510 = 0;  // the main unit runs V5.10 or later
    int piezoMounted = 0;
    int focusHoldUnitType = 0;  // 0 none, else 1 to 4
};

class FeatureHost {
public:
    // --- requests through the device's own calls, with the lock cookie it holds --------------
    // (pseudo-commands, local answers, the cache and the features all apply)

    virtual HRESULT GetString(BSTR command, BSTR* reply) = 0;
    virtual HRESULT GetLong(BSTR command, LONG* value) = 0;
    virtual HRESULT GetStatus(BSTR command, EnumStatus* value) = 0;
    virtual HRESULT SendString(BSTR command, BSTR argument) = 0;
    // A bare controller read: no pseudo-commands, no local answers, no cache, no rewrites.
    virtual HRESULT GetControllerString(BSTR command, BSTR* reply) = 0;

    // --- the exchange with the controller, below the requests ---------------------------------

    // Encodes, sends, counts and reads one command, as `how` says.
    virtual HRESULT Exchange(const std::string& command, const CommandExchange& how) = 0;
    // One call of the reply reader; its packet is then ReplyPacket().
    virtual HRESULT ReadReply(const char* tag, ReplyMode mode, int resend) = 0;
    virtual Packet& ReplyPacket() = 0;
    // The packet of the command on its way.
    virtual const Packet& CommandPacket() = 0;
    // The 64-byte image a status code ("29AB", ...) reads into.
    virtual HRESULT QueryStatusCode(const char* command, BYTE* image) = 0;
    // The position of a cassette ("19A3", "19A4") from its reply; 0 when the read fails.
    virtual int GetTurretCode(const char* code) = 0;
    // The simulator's windows shown or hidden under `owner`: 1 when done, 0 on USB or when the
    // simulator has no windows.
    virtual int ShowSimulatorWindow(void* owner, int show) = 0;
    // The feature's poll, through the device's own entry (the poller's thread hands it here).
    virtual HRESULT PollFeatures() = 0;

    // --- work deferred to the device's window (any thread) -------------------------------------

    // A status text fired to the clients later, on the device's thread.
    virtual void PostText(const std::string& text) = 0;
    // A command sent later through the device's own send, without argument.
    virtual void PostCommand(const std::string& command) = 0;
    // Step `step` of `feature`'s own deferred work: handed back to its DoDeferredWork.
    virtual void PostStep(const DeviceFeature& feature, int step) = 0;
    // The status path looks at the pages again; DropStatusChecks removes one still queued, if any.
    virtual void PostStatusCheck() = 0;
    virtual void DropStatusChecks() = 0;

    // --- the status pages ----------------------------------------------------------------------

    // The page the status path kept last, and the page the last check read.
    virtual const BYTE* KeptPage() const = 0;
    virtual const BYTE* CheckPage() const = 0;
    // Reads the latest page into the check page; false when there is none.
    virtual bool RefreshCheckPage() = 0;
    // The latest page, when there is one, becomes the check page; else it stays as it was.
    virtual void TakeLatestAsCheckPage() = 0;
    // Bytes of a newer page passed on to the kept page (a recipe run keeps the pages itself).
    virtual void KeepPageBytes(size_t offset, const BYTE* bytes, size_t count) = 0;
    // The page a polled driver stored last, and the controller's latest page; false when none.
    virtual bool StoredPage(BYTE* page) = 0;
    virtual bool LatestPage(BYTE* page) = 0;

    // --- the log, the clients and the errors ---------------------------------------------------

    // The slot the device serves: the log's device number.
    virtual int Slot() const = 0;
    virtual HRESULT ReportError(HRESULT code, const char* detail) = 0;
    // The text fired to the clients now, on the calling thread.
    virtual HRESULT FireText(const std::string& text) = 0;

    // --- the core's state the features read and tell -------------------------------------------

    virtual int IsPortOpen() = 0;
    // Opens the port when it is not open yet; the first open reads the controller's firmware.
    virtual int EnsureOpen() = 0;
    virtual bool IsOverlapped() const = 0;
    // IKavroQxDevice::put_Overlapped.
    virtual HRESULT SetOverlapped(LONG on) = 0;
    // Commands sent whose replies are still to be read, and one of them that will not be answered.
    virtual int QueueCount() const = 0;
    virtual void DropQueuedCommand() = 0;
    // The reader waits for a reply until at least `deadline` (GetTickCount64).
    virtual void RaiseReplyDeadline(uint64_t deadline) = 0;
    // The event that ends every wait of the device's threads; a pause that ends early on it.
    virtual HANDLE StopEvent() const = 0;
    virtual bool Pause(DWORD ms) = 0;
    // The port's mutex: held across the exchanges of a poll, or taken only when free (true when
    // taken) by a command that goes on without it.
    virtual void HoldPort() = 0;
    virtual bool TryHoldPort() = 0;
    virtual void ReleasePort() = 0;
    // The last result of an accessory (0 to 26) for get_LastError.
    virtual void SetAccessoryError(int accessory, int value) = 0;
    // A setting of the controller changed: the close saves the settings.
    virtual void NoteSettingsChanged() = 0;
    // The memory cache's text for `code` (null when it holds none), and a new text for it.
    virtual const std::string* CachedText(std::string_view code) const = 0;
    virtual void SetCachedText(std::string_view code, const std::string& text) = 0;
    virtual const ControllerFindings& Controller() const = 0;
    // True while a feature moves Z by itself (a recipe run with Z locked).
    virtual bool AnyFeatureHoldsZ() = 0;
    // The device's features in their order, null past the last: how one feature finds another
    // (FindFeature below); a feature's own state is handed to it, never looked up.
    virtual DeviceFeature* FeatureAt(size_t index) const = 0;

protected:
    ~FeatureHost() = default;
};

// The device's feature of type F (a complete type), or null when its services gave it none.
template <class F>
F* FindFeature(const FeatureHost& dev)
{
    for (size_t i = 0; DeviceFeature* feature = dev.FeatureAt(i); ++i)
        if (F* found = dynamic_cast<F*>(feature)) return found;
    return nullptr;
}

}  // namespace qxs
