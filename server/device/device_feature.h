// A feature of the device: one object per device that the device calls at its moments, in the
// order the server's services gave the features. Each keeps its state to itself and reaches the
// device through the interfaces it was handed (feature_host.h lists them); the device knows none
// of them by name. A feature overrides the moments it uses; the others do nothing and take
// nothing.
//
// Every moment runs on the device's own thread (the one that made it: client calls, and the
// window's status pages and deferred work), except OnStoredPage, which runs on the status
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/types.h"
#include "server/codec/device_packet.h"

namespace qxs {

// Where a command stands on its way to the controller when the features see it.
enum class CommandStage {
    Received,    // as the client gave it, its lock checked; the port may still be closed
    Parsed,      // past the device's own pseudo-commands ("ShowWindow", the objective split,
                 // "DEBUG:"); the argument is apart and the port may still be closed
    BeforeOpen,  // past the server's own recipe and lock steps; the port is opened next
    PortOpen,    // the port is open; the argument is still apart
    Joined,      // the argument is joined to the command; the exchange comes next
};

// Bytes of a 64-byte status page, by their offsets (bit n: byte n).
struct PageBytes {
    uint64_t bits = 0;

    void Add(size_t offset, size_t count)
    {
        for (size_t i = offset; i < offset + count && i < 64; ++i) bits |= uint64_t(1) << i;
    }
    bool Has(size_t offset) const { return offset < 64 && ((bits >> offset) & 1) != 0; }
};

class DeviceFeature {
public:
    virtual ~DeviceFeature() = default;

    // --- the port and the device's life ---------------------------------------------------------

    // An open begins: before its first status read and the status thread's start.
    virtual void OnOpening() {}
    // At an open, the full status read: its page before the piezo query and before it is kept.
    virtual void OnFirstStatusPage(const BYTE* page) { (void)page; }
    // At an open, after the first status read: the feature reads again what it keeps of the
    // controller; non-zero fails the open.
    virtual int ReadSettingsAtOpen() { return 0; }
    // The port was opened (after the first status read and the status thread's start).
    virtual void OnOpen() {}
    // The port closes, or the device ends: every thread of the feature is joined here.
    virtual void OnClose() {}
    // The device is released: before its last commands and its close.
    virtual void OnRelease() {}
    // The device ends (its release, or a read that finds the server closing): stop what the
    // feature left running on the controller.
    virtual void OnDeviceEnding() {}

    // --- a command on its way to the controller (SendStringData) ----------------------------------

    // A command at one stage of its way: true when the feature took it, its result in *hr; a
    // feature may also change the command (or its argument) and let it pass.
    virtual bool TakeCommand(CommandStage stage, std::string& command, std::string& argument, HRESULT* hr)
    {
        (void)stage, (void)command, (void)argument, (void)hr;
        return false;
    }
    // The exchange of a command that goes to the controller: before it is sent (the answer: the
    // tick, GetTickCount64, until which the reader waits for its reply at least; 0 for the usual
    // wait), when it was not sent, right after the send (true ends the call there, its result in
    // *hr), after the queue count, and after the reply was read and the call succeeded.
    virtual uint64_t BeforeSend(const std::string& command)
    {
        (void)command;
        return 0;
    }
    virtual void NotSent(const std::string& command) { (void)command; }
    virtual bool AfterSend(const std::string& command, HRESULT* hr)
    {
        (void)command, (void)hr;
        return false;
    }
    virtual void AfterCount(const std::string& command) { (void)command; }
    virtual void AfterSucceeded(const std::string& command, const std::string& argument)
    {
        (void)command, (void)argument;
    }
    // The overlapped mode was switched off after being on.
    virtual void OnOverlappedOff() {}

    // --- the reply reader -------------------------------------------------------------------------

    // True when the feature reads this reply itself (its result in *hr).
    virtual bool TakeReplyRead(HRESULT* hr)
    {
        (void)hr;
        return false;
    }
    // A reply read; a notification the reader kept; the controller refused a command whose
    // answers come among its notifications (group 0x26); the final reply.
    virtual void OnReplyRead(const Packet& reply) { (void)reply; }
    virtual void OnNotification(const Packet& reply, const char* tag) { (void)reply, (void)tag; }
    virtual void OnRefusal(BYTE deviceCode, WORD error) { (void)deviceCode, (void)error; }
    // After a wait's read: how many of the queued commands will not be answered; the device
    // takes them off its queue count.
    virtual int AfterWaitRead() { return 0; }
    virtual void AfterFinalReply(const Packet& command, DWORD readStart) { (void)command, (void)readStart; }

    // --- reads (GetStringData, GetLongData) -------------------------------------------------------

    // The dedicated words ("0500_"): true when the feature took the read, its result in *hr; it
    // replaces *reply only when it answered.
    virtual bool TakeDedicatedRead(BSTR command, BSTR* reply, HRESULT* hr)
    {
        (void)command, (void)reply, (void)hr;
        return false;
    }
    // The server's own words that no controller answers: true when the feature answered, its
    // result in *hr; `reply` comes in as the caller's text.
    virtual bool TakeRead(const std::string& command, std::string& reply, HRESULT* hr)
    {
        (void)command, (void)reply, (void)hr;
        return false;
    }
    // A command no keyword took, before the port is opened: true when the feature answered it
    // from what it keeps, its text in *reply.
    virtual bool TakeLocalRead(BSTR command, BSTR* reply)
    {
        (void)command, (void)reply;
        return false;
    }
    // A read's reply text, decoded, before it is cached and handed to the client.
    virtual void OnReadReply(const std::string& command, std::string& text) { (void)command, (void)text; }
    // The memory cache drops what `command` changes.
    virtual void OnCacheDropped(const std::string& command) { (void)command; }
    // A GetLongData number read from the controller, -1 when the read failed: a feature adds the
    // entries it keeps beyond the controller's own count.
    virtual void OnLongReadValue(const std::string& command, LONG* value) { (void)command, (void)value; }
    // A GetLongData word of a feature's own (the keywords the device leaves to the features):
    // true when it answered in *value.
    virtual bool AnswerLongRead(const std::string& command, LONG* value)
    {
        (void)command, (void)value;
        return false;
    }

    // --- the device's other calls -----------------------------------------------------------------

    // SendLongData's settings of a feature's own (the keywords the device leaves to the
    // features): true when taken, its result in *hr.
    virtual bool TakeLongSetting(const std::string& command, LONG value, HRESULT* hr)
    {
        (void)command, (void)value, (void)hr;
        return false;
    }
    // What the controller runs by itself for the feature: true when it answered,
    // 0 nothing, 1 running, 2 waiting at a trigger.
    virtual bool ReportRunState(int* state)
    {
        (void)state;
        return false;
    }
    // IKavroQxDevice::WaitForLyra: true when the feature answered, its result in *hr.
    virtual bool AnswerWaitForLyra(LONG waitMs, LONG* value, LONG* status, HRESULT* hr)
    {
        (void)waitMs, (void)value, (void)status, (void)hr;
        return false;
    }
    // True while the feature moves Z by itself (a recipe run with Z locked).
    virtual bool HoldsZ() { return false; }
    // The poll that the device's poller asks for (_OnPollingTimer): true when it was the feature's.
    virtual bool TakePoll(HRESULT* hr)
    {
        (void)hr;
        return false;
    }

    // --- the status path and the device's window --------------------------------------------------

    // A new status page, before it is kept; the kept one is still the page before it. Not called
    // when a feature took the page (TakeStatusPage), when it equals the kept page, nor while the
    // device is overlapped.
    virtual void OnStatusPage(const BYTE* page) { (void)page; }
    // A new status page while the feature has the status path to itself (a recipe run): true
    // when it took the page, which is then neither compared nor kept as usual; the device keeps
    // only the bytes the feature names in *keep.
    virtual bool TakeStatusPage(const BYTE* page, PageBytes* keep)
    {
        (void)page, (void)keep;
        return false;
    }
    // On the status thread: a polled driver stored a new page; the change is posted after this.
    virtual void OnStoredPage(const BYTE* page) { (void)page; }
    // A step of the feature's own deferred work (DeferredPosts::PostStep), on the device's thread.
    virtual void DoDeferredWork(int step) { (void)step; }
};

}  // namespace qxs
