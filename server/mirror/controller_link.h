// What the database mirror needs of its microscope device: the controller exchanges, the
// memory cache's mounted-code lists, the status texts and the device's own settings.
#pragma once

#include <string>

#include "platform/base/errors.h"
#include "platform/base/types.h"

namespace qxs::mirror {

class ControllerLink {
public:
    virtual ~ControllerLink() = default;
    // A bare controller read: no local answers, no cache, no rewrites.
    virtual HRESULT Query(const std::string& command, std::string& reply) = 0;
    // The device's own read with its held lock cookie (cache and reply rewrites apply).
    virtual HRESULT Read(const std::string& command, std::string& reply) = 0;
    // The direct send of a text command, past the send path's checks and rewrites.
    virtual HRESULT SendDirect(const std::string& command, const std::string& argument) = 0;
    // The device's own send path with its held lock cookie.
    virtual HRESULT Send(const std::string& command, const std::string& argument) = 0;
    // A status text to every client, fired from the device window.
    virtual void PostText(const std::string& text) = 0;
    // A command sent later from the device window, without argument.
    virtual void PostDeferredSend(const std::string& command) = 0;
    // The memory cache's text of a cached code ("19A0"; "" when none) and its replacement.
    virtual std::string Cached(const std::string& code) = 0;
    virtual void SetCached(const std::string& code, const std::string& text) = 0;
    // The table-loaded marker of element table 0 to 4, emptied by the cache invalidation.
    virtual std::string& LoadedMarker(int table) = 0;
    virtual int FocusHoldUnitType() = 0;
    virtual bool FirmwareV510() = 0;
    // Bits 0 and 1 of status byte 9: a second filter block cassette is fitted.
    virtual bool SecondCassette() = 0;
    virtual void Log(const char* tag, const std::string& text) = 0;
};

}  // namespace qxs::mirror
