/*
 * Turns "0500_" text commands into controller commands and controller replies into short answers.
 * Both entry points compare the command with one name after another and give the invalid-command
 * code when none fits. A set reads up to three numbers from the text and checks them before it
 * sends; a get picks one field of a reply or answers from state already held. Several names first
 * open the port and need firmwareV500. The only state kept between calls is the time an output was
 * last selected.
 */
#include "server/focus/dedicated_commands.h"

#include <cstdio>
#include <vector>

#include "framework/errors/error_codes.h"
#include "platform/base/clock.h"
#include "platform/text/comma_fields.h"
#include "server/device/device_calls.h"
#include "server/focus/focus_hold_device.h"
#include "server/focus/focus_hold_state.h"
#include "server/keepz/keep_z_hold.h"

namespace qxs::focus {

namespace {

const HRESULT kInvalidCmd = Internal(QXS_ERROR_INVALIDCMD);
const HRESULT kInvalidArg = Internal(QXS_ERROR_INVALIDARG);

// Up to three numbers after the name; `count` tells how many the text carries.
struct Values {
    // Values the text leaves out stay 0, so a caller must check the count to tell a missing number
    // from a given 0.
    int v[3] = {0, 0, 0};
    int count = 0;
};

// Field 0 is the command's name, so numbers start at field 1. Reading stops at the first empty
// field or after three numbers: "0500_ZDRIVE_KEEP_POS,1,5,10" gives 1, 5, 10 and a count of 3.
Values ParseValues(const std::string& command)
{
    Values values;
    const std::vector<std::string> fields = kp::text::SplitAtCommas(command);
    for (size_t i = 1; i < fields.size() && values.count < 3 && !fields[i].empty(); ++i)
        values.v[values.count++] = ParseNumber(fields[i].c_str());
    return values;
}

// A format may use fewer than four numbers, since snprintf ignores arguments left over. It must
// take ints only, and the text is cut at 63 characters.
HRESULT SendFormatted(const FocusHoldDevice& dev, const char* format, int a, int b = 0, int c = 0, int d = 0)
{
    char command[64];
    std::snprintf(command, sizeof command, format, a, b, c, d);
    return Send(dev.requests, command);
}

// A dedicated command may be a client's first: the firmware is known once the port has opened.
bool FirmwareV500(const FocusHoldDevice& dev)
{
    dev.port.EnsureOpen();
    return dev.controller.Controller().firmwareV500 != 0;
}

// A dedicated read's answer is the controller's own text of one field, empty when the reply closes
// fewer; a failed read answers nothing and the client gets its error.
HRESULT ReadFieldText(const FocusHoldDevice& dev, const char* command, const char* preset, size_t index,
                      std::string& reply, bool& replied)
{
    std::string text;
    const HRESULT hr = ReadText(dev.requests, command, preset, text);
    if (hr != S_OK) return hr;
    const std::vector<std::string> fields = kp::text::CommaEndedFields(text, 4);
    // The index counts from 0, so index 1 is the second field of the reply. Too few fields still
    // count as an answer, with empty text.
    reply = fields.size() > index ? fields[index] : std::string();
    replied = true;
    return hr;
}

// Value 0 or 1 switches output 1 off or on, while 2 to 6 go out as the first parameter instead.
// The selection time is shared through the hold state, so a later call with 0 knows how long it
// still has to wait.
HRESULT SignalOutput(const FocusHoldDevice& dev, FocusHoldState& hold, int value)
{
    std::atomic<uint64_t>& since = hold.signalOutputTime;
    if (value == 0) {
        // Read once, so that the whole wait measures from one selection; 0 means there is nothing
        // to wait for.
        const uint64_t selected = since;
        if (selected != 0) {
            // Output 1 goes off no sooner than 5 s after another output was selected.
            while (hold.clock() - selected < kSignalOutputHoldMs)
                if (!dev.waits.Pause(100)) break;
            // Cleared so that a second switch-off does not wait again.
            since = 0;
        }
        return SendFormatted(dev, "13B0,1,%d,0,0", 0);
    }
    if (value == 1) return SendFormatted(dev, "13B0,1,%d,0,0", 1);
    if (value >= 2 && value <= 6) {
        const HRESULT hr = SendFormatted(dev, "13B0,%d,0,0,0", value);
        // Noted only after a successful send; a failed one leaves the earlier time in force.
        if (hr == S_OK) since = hold.clock();
        return hr;
    }
    return kInvalidArg;
}

}  // namespace

HRESULT GetDedicatedCommand(const FocusHoldDevice& dev, const std::string& command, std::string& reply, bool& replied)
{
    // Set first, so that each early return with an error leaves the caller without an answer.
    replied = false;
    LogDevice(dev.slot, "getDedicatedCommand", "%s", command.c_str());
    if (BeginsWith(command, "0500_LYRA_DM")) {
        std::string text;
        // The unit type decides which command is read. Either way the answer is turned round, "0"
        // for the state that is matched and "1" for anything else, including a missing field.
        if (dev.controller.Controller().focusHoldUnitType != 0) {
            const HRESULT hr = ReadText(dev.requests, "29BB", "1,0,0", text);
            if (hr != S_OK) return hr;
            const std::vector<std::string> fields = kp::text::CommaEndedFields(text, 4);
            // A first field of "1" answers "0", the same inversion the set command applies when it
            // sends.
            reply = !fields.empty() && fields[0] == "1" ? "0" : "1";
        } else {
            const HRESULT hr = ReadText(dev.requests, "29B0", "2,0,0,1", text);
            if (hr != S_OK) return hr;
            const std::vector<std::string> fields = kp::text::CommaEndedFields(text, 4);
            // Here it is the second field that counts: 3 answers "0".
            reply = fields.size() > 1 && ParseNumber(fields[1].c_str()) == 3 ? "0" : "1";
        }
        replied = true;
        return S_OK;
    }
    if (BeginsWith(command, "0500_LYRA_SIGNAL_OUTPUT")) {
        if (!FirmwareV500(dev)) return kInvalidCmd;
        return ReadFieldText(dev, "1BB0,1", "1,0,0,0", 1, reply, replied);
    }
    if (BeginsWith(command, "0500_LYRA_SIGNAL_LED")) {
        if (!FirmwareV500(dev)) return kInvalidCmd;
        return ReadFieldText(dev, "1BB0,6", "6,0,0,0", 1, reply, replied);
    }
    if (BeginsWith(command, "0500_TURRET_TORQUE")) return ReadFieldText(dev, "1FA3", "0,0,0", 0, reply, replied);
    if (BeginsWith(command, "0500_ZDRIVE_KEEP_POS")) {
        if (!FirmwareV500(dev)) return kInvalidCmd;
        // Answered from the keep-Z hold's own settings without reading the controller. A phase of
        // 2 with tolerance 5 and interval 10 gives "1,5,10"; phases 0 and 1 both show as 0.
        const KeepZSettings hold = KeepZSettingsOf(dev.keepZ);
        char text[64];
        std::snprintf(text, sizeof text, "%d,%d,%d", KeepZPhase(dev.keepZ) > 1 ? 1 : 0, hold.tolerance, hold.interval);
        reply = text;
        replied = true;
        return S_OK;
    }
    if (BeginsWith(command, "0500_LYRA_UNIT_TYPE")) {
        reply = std::to_string(dev.controller.Controller().focusHoldUnitType);
        replied = true;
        return S_OK;
    }
    return kInvalidCmd;
}

HRESULT SetDedicatedCommand(const FocusHoldDevice& dev, FocusHoldState& hold, const std::string& command)
{
    LogDevice(dev.slot, "setDedicatedCommand", "%s", command.c_str());
    const Values values = ParseValues(command);
    if (BeginsWith(command, "0500_LYRA_SEARCH_OFFSET")) {
        std::string ignored;
        // The read only probes whether a search can be asked for, and its text is dropped. The two
        // codes tested below refuse the command, each recognised in plain or internal form and
        // returned as internal; other failures do not stop the send.
        const HRESULT hr = ReadText(dev.requests, "29AF,0,0,0,1", "", ignored);
        if (hr == HRESULT(QXS_ERROR_NOACCESSORY) || hr == Internal(QXS_ERROR_NOACCESSORY))
            return Internal(QXS_ERROR_NOACCESSORY);
        if (hr == HRESULT(QXS_ERROR_UNSAFE) || hr == Internal(QXS_ERROR_UNSAFE)) return Internal(QXS_ERROR_UNSAFE);
        // Drops the five characters "0500_", so "0500_LYRA_SEARCH_OFFSET,4" goes on as
        // "LYRA_SEARCH_OFFSET,4".
        return Send(dev.requests, command.substr(5));
    }
    if (BeginsWith(command, "0500_LYRA_DM")) {
        if (!FirmwareV500(dev)) return kInvalidCmd;
        if (values.count < 1 || (values.v[0] != 0 && values.v[0] != 1)) return kInvalidArg;
        // The controller's value is the reverse of the client's: 1 is sent as 0, and 0 as 1.
        return SendFormatted(dev, "21BB,%d,0,0", values.v[0] == 1 ? 0 : 1);
    }
    if (BeginsWith(command, "0500_LYRA_SIGNAL_OUTPUT")) {
        if (!FirmwareV500(dev)) return kInvalidCmd;
        // A value out of range is refused before anything is sent.
        if (values.count < 1 || values.v[0] < 0 || values.v[0] > 6) return kInvalidArg;
        return SignalOutput(dev, hold, values.v[0]);
    }
    if (BeginsWith(command, "0500_LYRA_SIGNAL_LED")) {
        if (!FirmwareV500(dev)) return kInvalidCmd;
        if (values.count < 1 || values.v[0] < 0 || values.v[0] > 4095) return kInvalidArg;
        return SendFormatted(dev, "13B0,6,%d,0,0", values.v[0]);
    }
    if (BeginsWith(command, "0500_TURRET_TORQUE")) {
        if (values.count < 1 || (values.v[0] != 0 && values.v[0] != 1)) return kInvalidArg;
        return SendFormatted(dev, "17A3,%d,0,0", values.v[0]);
    }
    if (BeginsWith(command, "0500_ZDRIVE_KEEP_POS")) {
        if (!FirmwareV500(dev)) return kInvalidCmd;
        const int enable = values.v[0], tolerance = values.v[1], interval = values.v[2];
        // All three numbers are required. Besides its range, 2 to 40 for tolerance and 1 to 600
        // for interval, each of those two may be -1.
        if (values.count < 3 || (enable != 0 && enable != 1) || (tolerance != -1 && (tolerance < 2 || tolerance > 40)) ||
            (interval != -1 && (interval < 1 || interval > 600)))
            return kInvalidArg;
        // The controller takes the interval before the tolerance, the other way round from the
        // client's text: "1,5,10" goes out as "21BC,1,10,5,-1,".
        return SendFormatted(dev, "21BC,%d,%d,%d,%d,", enable, interval, tolerance, -1);
    }
    return kInvalidCmd;
}

}  // namespace qxs::focus
