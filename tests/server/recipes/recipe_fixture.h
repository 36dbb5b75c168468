// Set-up of the recipe and focus-hold tests: the simulator in slot 0 behind the device object
// with the program's features, and the firmware texts the simulator reports.
#pragma once

#include <string>

#include "server/device/kavro_qx_device.h"
#include "tests/server/device/device_fixture.h"

class RecipeDeviceTest : public DeviceTest {
protected:
    // The simulator device, open; `firmware` goes to every [Version] entry
    // and the focus-hold unit has a DM.
    qxs::CKavroQxDevice& Simulator(const char* firmware = "V5.10");

    static IKavroQxDevice* Itf(qxs::CKavroQxDevice& d) { return static_cast<IKavroQxDevice*>(&d); }
    // Packets the device has built so far.
    static int Sent(qxs::CKavroQxDevice& d) { return d.Codec().SequenceCounter(); }
    HRESULT GetString(qxs::CKavroQxDevice& d, const std::string& command, std::string* reply = nullptr);
    HRESULT GetLong(qxs::CKavroQxDevice& d, const std::string& command, LONG* value);
    HRESULT SendString(qxs::CKavroQxDevice& d, const std::string& command, const std::string& argument = "");
    HRESULT SendLong(qxs::CKavroQxDevice& d, const std::string& command, LONG value);
    // Moves the nosepiece to `position` and waits until it stands there.
    void SelectObjective(qxs::CKavroQxDevice& d, int position);
    // Every "SEND[...]" text of the log, in order (closes the logs: call once, at the end).
    static std::vector<std::string> SentTexts();
};
