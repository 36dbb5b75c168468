// How the database mirror of one microscope device reaches the controller: through the device's
// own reads and sends, with the lock cookie it holds.
#pragma once

#include <array>
#include <string>

#include "server/mirror/controller_link.h"

namespace qxs {

struct MirrorDevice;

class DeviceControllerLink final : public mirror::ControllerLink {
public:
    explicit DeviceControllerLink(MirrorDevice& device) : dev_(device) {}
    HRESULT Query(const std::string& command, std::string& reply) override;
    HRESULT Read(const std::string& command, std::string& reply) override;
    HRESULT SendDirect(const std::string& command, const std::string& argument) override;
    HRESULT Send(const std::string& command, const std::string& argument) override;
    void PostText(const std::string& text) override;
    void PostDeferredSend(const std::string& command) override;
    std::string Cached(const std::string& code) override;
    void SetCached(const std::string& code, const std::string& text) override;
    std::string& LoadedMarker(int table) override;
    int FocusHoldUnitType() override;
    bool FirmwareV510() override;
    bool SecondCassette() override;
    void Log(const char* tag, const std::string& text) override;

private:
    MirrorDevice& dev_;
    // "TRUE" once the mirror loaded the element table; emptied when the cache drops it.
    std::array<std::string, 5> m_markers;
};

}  // namespace qxs
