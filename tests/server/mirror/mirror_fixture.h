// The database mirror on the simulator device: masters and the server program planted in the
// sandbox's install tree, the user copies in its data folder.
#pragma once

#include <string>
#include <vector>

#include "server/mirror/mirror_feature.h"
#include "tests/server/device/device_fixture.h"

class MirrorTest : public DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The masters and the stamped program in the install tree.
    static void PlantInstall();
    static std::string UserDir();
    static std::string MasterDir();
    static std::vector<std::string> Lines(const std::string& path);
    static void Write(const std::string& path, const std::vector<std::string>& lines);
    // Every [Version] record of the simulator's settings becomes `firmware`, for a case that needs
    // another controller than the shipped one.
    static void PlantFirmware(const char* firmware);

    // A new device on the simulator with a mirror of its own, its port opened (1: opened).
    qxs::CKavroQxDevice& Connect(int* opened = nullptr);
    // Closes and opens the port of the current device again.
    int Reconnect();
    qxs::mirror::DatabaseMirror& Mirror() { return Feature().Mirror(); }
    qxs::MirrorFeature& Feature() { return *device_->FindFeature<qxs::MirrorFeature>(); }

    HRESULT Get(const std::string& command, std::string* reply = nullptr);
    HRESULT Bare(const std::string& command, std::string* reply = nullptr);
    HRESULT Send(const std::string& command, const std::string& argument = "");
    // The commands the log shows sent since the last call ("SEND[...]" texts).
    std::vector<std::string> SentSinceLastCall();

    qxs::CKavroQxDevice* device_ = nullptr;
    size_t seenLines_ = 0;
};
