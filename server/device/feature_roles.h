// The roles a feature may play beside DeviceFeature's shared moments. Each role is a small
// interface of the moments that belong together; a feature derives from the roles it plays, and
// the device, when its services are made, puts each feature in the list of every role it plays,
// in the services' order. The device walks a moment over its role's list only.
//
// Every moment runs on the device's own thread, except OnStoredPage (the status thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "server/codec/device_packet.h"
#include "server/device/device_feature.h"

namespace qxs {

// The port's open and close and the device's end.
class PortLifecycle {
public:
    // An open begins: before its first status read and the status thread's start.
    virtual void OnOpening() {}
    // At an open, the full status read: its page before the piezo query and before it is kept.
    virtual void OnFirstStatusPage(const BYTE* page) { (void)page; }
    // At an open, after the first status read: the feature reads again what it keeps of the
    // controller; non-zero fails the open.
    virtual int ReadSettingsAtOpen() { return 0; }
    // The port closes, or the device ends: every thread of the feature is joined here.
    virtual void OnClose() {}
    // The device is released: before its last commands and its close.
    virtual void OnRelease() {}
    // The device ends (its release, or a read that finds the server closing): stop what the
    // feature left running on the controller.
    virtual void OnDeviceEnding() {}

protected:
    ~PortLifecycle() = default;
};

// The exchange of a command that goes to the controller: before it is sent (the answer: the
// tick, GetTickCount64, until which the reader waits for its reply at least; 0 for the usual
// wait), when it was not sent, right after the send (true ends the call there, its result in
// *hr), after the queue count; and the overlapped mode switched off after being on.
class ExchangeWatcher {
public:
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
    virtual void OnOverlappedOff() {}

protected:
    ~ExchangeWatcher() = default;
};

// The reply reader's side: a read of its own, each reply, a notification the reader kept, a
// refusal of a command whose answers come among the notifications (group 0x26), a wait's end and
// the final reply.
class ReplySideReader {
public:
    // True when the feature reads this reply itself (its result in *hr).
    virtual bool TakeReplyRead(HRESULT* hr)
    {
        (void)hr;
        return false;
    }
    virtual void OnReplyRead(const Packet& reply) { (void)reply; }
    virtual void OnNotification(const Packet& reply, const char* tag) { (void)reply, (void)tag; }
    virtual void OnRefusal(BYTE deviceCode, WORD error) { (void)deviceCode, (void)error; }
    // After a wait's read: how many of the queued commands will not be answered; the device
    // takes them off its queue count.
    virtual int AfterWaitRead() { return 0; }
    virtual void AfterFinalReply(const Packet& command, DWORD readStart) { (void)command, (void)readStart; }

protected:
    ~ReplySideReader() = default;
};

// Reads the feature answers or adds to (GetStringData, GetLongData) and settings it takes
// (SendLongData).
class AnsweredReads {
public:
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
    // SendLongData's settings of a feature's own: true when taken, its result in *hr.
    virtual bool TakeLongSetting(const std::string& command, LONG value, HRESULT* hr)
    {
        (void)command, (void)value, (void)hr;
        return false;
    }

protected:
    ~AnsweredReads() = default;
};

// A run the controller makes by itself, which has the status path to itself while it lasts.
class StatusPageTaker {
public:
    // A new status page: true when the feature took it, which is then neither compared nor kept
    // as usual; the device keeps only the bytes the feature names in *keep.
    virtual bool TakeStatusPage(const BYTE* page, PageBytes* keep)
    {
        (void)page, (void)keep;
        return false;
    }
    // On the status thread: a polled driver stored a new page; the change is posted after this.
    virtual void OnStoredPage(const BYTE* page) { (void)page; }
    // What the controller runs for the feature: true when it answered, 0 nothing, 1 running,
    // 2 waiting at a trigger.
    virtual bool ReportRunState(int* state)
    {
        (void)state;
        return false;
    }
    // True while the feature moves Z by itself (a run with Z locked).
    virtual bool HoldsZ() { return false; }

protected:
    ~StatusPageTaker() = default;
};

// The device's calls a feature answers for it.
class DeviceCallAnswerer {
public:
    // IKavroQxDevice::WaitForLyra: true when the feature answered, its result in *hr.
    virtual bool AnswerWaitForLyra(LONG waitMs, LONG* value, LONG* status, HRESULT* hr)
    {
        (void)waitMs, (void)value, (void)status, (void)hr;
        return false;
    }
    // IKavroQxDevice::_OnPollingTimer: true when it was the feature's poll.
    virtual bool TakePoll(HRESULT* hr)
    {
        (void)hr;
        return false;
    }

protected:
    ~DeviceCallAnswerer() = default;
};

// Each role's players, in the services' order.
struct FeatureRoles {
    std::vector<PortLifecycle*> lifecycle;
    std::vector<ExchangeWatcher*> exchange;
    std::vector<ReplySideReader*> replies;
    std::vector<AnsweredReads*> reads;
    std::vector<StatusPageTaker*> pages;
    std::vector<DeviceCallAnswerer*> calls;

    // The roles each feature's class plays.
    static FeatureRoles Of(const std::vector<std::unique_ptr<DeviceFeature>>& features)
    {
        FeatureRoles roles;
        for (const std::unique_ptr<DeviceFeature>& feature : features) {
            DeviceFeature* f = feature.get();
            if (auto* r = dynamic_cast<PortLifecycle*>(f)) roles.lifecycle.push_back(r);
            if (auto* r = dynamic_cast<ExchangeWatcher*>(f)) roles.exchange.push_back(r);
            if (auto* r = dynamic_cast<ReplySideReader*>(f)) roles.replies.push_back(r);
            if (auto* r = dynamic_cast<AnsweredReads*>(f)) roles.reads.push_back(r);
            if (auto* r = dynamic_cast<StatusPageTaker*>(f)) roles.pages.push_back(r);
            if (auto* r = dynamic_cast<DeviceCallAnswerer*>(f)) roles.calls.push_back(r);
        }
        return roles;
    }
};

}  // namespace qxs
