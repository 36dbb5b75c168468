// A feature of the device (keep-Z hold, focus hold, recipes, send-path guards, ...): one object
// per device that the device calls at its moments, in the order the server's services gave the
// features. Each keeps its state to itself; the device knows none of them by name.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

class DeviceFeature {
public:
    virtual ~DeviceFeature() = default;

    // The port was opened (after the first status read and the status thread's start).
    virtual void OnOpen() {}
    // The port closes, or the device ends: every thread of the feature is joined here.
    virtual void OnClose() {}
    // A command (with the argument the client gave) before anything else is made of it: true
    // when the feature took it, its result in *hr.
    virtual bool TakeCommand(const std::string& command, const std::string& argument, HRESULT* hr)
    {
        (void)command;
        (void)argument;
        (void)hr;
        return false;
    }
    // A new status page, before it is kept; the kept one is still the page before it.
    virtual void OnStatusPage(const BYTE* page) { (void)page; }
    // Deferred work of the device's window (message 1128): true when it was the feature's.
    virtual bool DoDeferredWork(WPARAM work)
    {
        (void)work;
        return false;
    }
};

}  // namespace qxs
