// A feature of the device: one object per device that the device calls at its moments, in the
// order the server's services gave the features. Each keeps its state to itself and reaches the
// device through the interfaces it was handed (feature_host.h lists them); the device knows none
// of them by name.
//
// DeviceFeature holds the moments several features take part in. A moment only one kind of
// feature needs belongs to a role (feature_roles.h): a feature derives from the roles it plays,
// and the device walks each role's own list, so a moment shows who takes part in it.
//
// Every moment runs on the device's own thread (the one that made it: client calls, and the
// window's status pages and deferred work).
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

    // The port was opened (after the first status read and the status thread's start).
    virtual void OnOpen() {}
    // A command at one stage of its way: true when the feature took it, its result in *hr; a
    // feature may also change the command (or its argument) and let it pass.
    virtual bool TakeCommand(CommandStage stage, std::string& command, std::string& argument, HRESULT* hr)
    {
        (void)stage, (void)command, (void)argument, (void)hr;
        return false;
    }
    // After the command's reply was read and the call succeeded.
    virtual void AfterSucceeded(const std::string& command, const std::string& argument)
    {
        (void)command, (void)argument;
    }
    // A new status page, before it is kept; the kept one is still the page before it. Not called
    // when a status-page taker (feature_roles.h) took the page, when it equals the kept page, nor
    // while the device is overlapped.
    virtual void OnStatusPage(const BYTE* page) { (void)page; }
    // A step of the feature's own deferred work (DeferredPosts::PostStep), on the device's thread.
    virtual void DoDeferredWork(int step) { (void)step; }
};

}  // namespace qxs
