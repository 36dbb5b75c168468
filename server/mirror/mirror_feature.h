// The optical-element database mirror as a feature of the microscope device: it reads the tables
// again at an open, answers local queries, maps the custom codes of the cassette replies, rewrites
// the nosepiece setting and the mount commands once the port is open and keeps the custom records
// a send changed. Only mirror/ and its tests include this; other features use custom_database.h.
#pragma once

#include "server/device/device_feature.h"
#include "server/device/feature_roles.h"
#include "server/mirror/mirror_device.h"
#include "server/mirror/database_mirror.h"
#include "server/mirror/device_controller_link.h"

namespace qxs {

class MirrorFeature final : public DeviceFeature,
                            public PortLifecycle,
                            public AnsweredReads {
public:
    MirrorFeature(DeviceRequests& requests, ControllerReads& reads, DeferredPosts& posts, KeptPages& kept,
                  DeviceSlot& slot, DeviceReports& reports, ControllerFacts& controller, SettingCache& cache, PortExchange& exchange, PortMutex& mutex,
                  mirror::MirrorPaths paths = mirror::MirrorPaths::Default());

    mirror::DatabaseMirror& Mirror() { return m_mirror; }
    DeviceControllerLink& Link() { return m_link; }

    bool TakeCommand(CommandStage stage, std::string& command, std::string& argument, HRESULT* hr) override;
    void AfterSucceeded(const std::string& command, const std::string& argument) override;
    int ReadSettingsAtOpen() override;
    bool TakeLocalRead(BSTR command, BSTR* reply) override;
    void OnReadReply(const std::string& command, std::string& text) override;
    void OnCacheDropped(const std::string& command) override;
    void OnLongReadValue(const std::string& command, LONG* value) override;

private:
    MirrorDevice dev_;
    DeviceControllerLink m_link;
    mirror::DatabaseMirror m_mirror;
};

}  // namespace qxs
