// A microscope device whose controller requests are scripted: reads answer from tables, sends
// are recorded (and may be handed to a test's own send path). The device window belongs to the
// test's thread.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "server/device/kavro_qx_device.h"
#include "tests/server/device/device_fixture.h"

class ScriptedDevice : public qxs::CKavroQxDevice {
public:
    HRESULT GetStringData(BSTR cookie, BSTR command, BSTR* reply) override;
    HRESULT GetStatusData(BSTR cookie, BSTR command, EnumStatus* value) override;
    HRESULT SendStringData(BSTR cookie, BSTR command, BSTR argument) override;
    HRESULT QueryStatusCode(const char* command, BYTE* image) override;
    int IsPortOpen() override { return portOpen; }
    // The device's own pause, each one kept as "ms" or, when the stop event cut it short, "ms cut".
    bool Pause(DWORD ms) override;
    // The close a client makes (the features hear it and the stop event is set); the script's port
    // stays open for what runs afterwards.
    void CloseAsAClient();

    // GetStringData: the reply of a command, or its failure; unknown commands keep the preset.
    std::map<std::string, std::string> replies;
    std::map<std::string, HRESULT> readFailures;
    // GetStatusData: 1 or 0 (unknown commands give 0).
    std::map<std::string, int> statuses;
    // QueryStatusCode: the reply image of a command; `imageFailures` fail. `queried` lists
    // every command asked, failed or not.
    std::map<std::string, std::array<BYTE, 64>> images;
    std::map<std::string, HRESULT> imageFailures;
    std::vector<std::string> queried;
    // Every SendStringData as "command" or "command|argument", with its tick.
    std::vector<std::string> sent;
    std::vector<DWORD> sentTicks;
    std::vector<std::string> asked;
    // When set, GetStringData calls it with the command before it answers.
    std::function<void(const std::string&)> onRead;
    // When set, SendStringData returns what this gives.
    std::function<HRESULT(const std::string&, const std::string&)> onSend;
    std::vector<std::string> pauses;
    int portOpen = 1;
};

// A 64-byte image with `bits` in byte `index`.
std::array<BYTE, 64> ImageWith(size_t index, BYTE bits);

// Tests of the features over a scripted device (slot 0 unless moved).
class ScriptedDeviceTest : public DeviceTest {
protected:
    ScriptedDevice& NewScripted();
    // Dispatches one message at a time (loops that post themselves again never starve the
    // check) until `done` or `ms` have passed; true when done.
    static bool StepUntil(const std::function<bool()>& done, DWORD ms);
    // The window's pending message `message` (with wParam `work` when not -1), removed.
    int TakeMessages(ScriptedDevice& dev, UINT message, int work = -1);
    // The device's deferred messages that carry step `step` of a feature; the others are served.
    int TakeFeatureSteps(ScriptedDevice& dev, int step);
};
