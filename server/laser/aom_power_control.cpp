// Laser power of a microscope device through the intensity library's NiCardControl: "AOM"
// commands, the process-wide library object and DAQ device table, and the error mapping.
// The library's callers serialise their calls, so every use of the object and the table runs
// under one process-wide lock.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "idl/Fotelyn.h"
#include "platform/base/bstr.h"
#include "platform/com/atl/com_bstr.h"
#include "platform/kernel/kernel.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/text/c_locale.h"
#include "platform/text/c_numbers.h"
#include "server/commands/command_text.h"
#include "server/device/accessory_results.h"
#include "server/device/deferred_posts.h"
#include "server/device/overlapped_mode.h"
#include "framework/errors/error_codes.h"
#include "server/laser/microscope_laser_feature.h"
#include "server/log/debug_log.h"
#include "server/log/shared_data_folder.h"
#include "platform/text/comma_fields.h"
#include "platform/text/decimal_number.h"

namespace qxs {

namespace {

// One state for the whole process, shared by all devices. The lock is recursive because
// ReleaseAomInit calls ReleaseAOMControl while holding it.
struct AomProcessState {
    std::recursive_mutex lock;
    INiCardControl* control = nullptr;
    // Maps the index a client selects (0 to 100) to the library's device number. Listing the
    // devices fills it from entry 1, and entry 0 stays 0.
    int table[101] = {};
    int powerType = 0;
    int initHolders = 0;  // devices whose init count is above 0
};

AomProcessState& Aom()
{
    // Allocated at first use and never deleted, so no destructor runs at process exit while
    // another thread might still use the lock.
    static AomProcessState* state = new AomProcessState;
    return *state;
}

// Takes a single digit: "AOM_PCNTL,2" gives 2, and a last character that is no digit gives 0.
int LastDigit(const std::string& command)
{
    return command.empty() ? 0 : std::isdigit(static_cast<unsigned char>(command.back())) ? command.back() - '0' : 0;
}

void Log(const char* tag, const std::string& text, int level, int device)
{
    WriteDebugLog(tag, text.c_str(), level, device);
}

std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", unsigned(hr));
    return text;
}

std::string QxFile(const char* name)
{
    return (std::filesystem::path(SharedDataFolderPath()) / "Qx" / name).string();
}

// A file named by a client must lie in the user's "Qx" folder.
bool InQxFolder(const std::string& path)
{
    std::string given = path;
    // Both kinds of separator are made alike before the path is taken apart.
    for (char& c : given)
        if (c == '\\') c = '/';
    std::error_code ec;
    const auto folder = std::filesystem::weakly_canonical(std::filesystem::path(SharedDataFolderPath()) / "Qx", ec);
    if (ec || given.empty()) return false;
    // Resolves ".." and links before the comparison, and also works for a file that does not exist
    // yet.
    const auto file = std::filesystem::weakly_canonical(given, ec);
    if (ec) return false;
    const auto rel = file.lexically_relative(folder);
    // The file must lie directly in the folder: "Qx/a.cal" passes, while "Qx/sub/a.cal" and
    // "Qx/../a.cal" are refused.
    return !rel.empty() && *rel.begin() != ".." && rel.is_relative() && file.parent_path() == folder;
}

// Carries out one command on the library device behind index k. The caller holds the lock and has
// kept k within 0 to 100. Without a library object, a voltage write or an init does nothing and
// still returns S_OK, as does a command that matches no branch.
HRESULT SendToAOM(int k, const std::string& command)
{
    AomProcessState& s = Aom();
    const int d = s.table[k];
    INiCardControl* c = s.control;
    HRESULT hr = S_OK;
    if (BeginsWith(command, "AOM_PCNTL")) {
        s.powerType = LastDigit(command);
        return S_OK;
    }
    if (BeginsWith(command, "AOM_WVOL")) {
        // An "AOM_PCNTL" ending in a nonzero digit must have come first, from whichever device, as
        // the type is shared by the process.
        if (s.powerType < 1) {
            Log("SendToAOM", "WriteVoltage Error: Power-Controller is not AOM/AOTF!", 0, d);
            return Internal(QXS_ERROR_NOACCESSORY);  // nothing was written: say so
        }
        if (c) {
            // "AOM_WVOL,4,2.5" writes 2.5 to channel 4; a field left out counts as 0.
            const std::vector<std::string> parts = kp::text::SplitAtCommas(command);
            const int channel = parts.size() > 1 ? kp::text::ReadCInt(parts[1]) : 0;
            const double value = parts.size() > 2 ? kp::text::ReadCDouble(parts[2]) : 0.0;
            hr = c->WriteVoltage(d, channel, TYPE_NORMALPOWER, value);
            const std::string line = kp::text::FormatC("WriteVoltage[%1d, %1d, %.3f]---ReturnValue[%X]", d, channel,
                                                       value, unsigned(hr));
            Log("SendToAOM", line.substr(0, 95), 1, d);
        }
    } else if (BeginsWith(command, "AOM_INIT")) {
        if (c) {
            const std::vector<std::string> parts = kp::text::SplitAtCommas(command);
            const double v = parts.size() > 1 ? kp::text::ReadCDouble(parts[1]) : 0.0;
            hr = c->Initialize(d, v);
            const std::string line =
                kp::text::FormatC("Initialize[%1d, %.3f]---ReturnValue[%X]", d, v, unsigned(hr));
            Log("SendToAOM", line.substr(0, 95), 1, d);
            struct Step {
                bool edd;
                int channel;
                const char* file;
            } const steps[] = {{true, 1, "Ch2.edd"},  {true, 2, "Ch2.edd"},  {true, 4, "Ch1.edd"},
                               {false, 1, "Ch2.cal"}, {false, 2, "Ch2.cal"}, {false, 4, "Ch1.cal"}};
            // Loads the .edd files before the .cal files. Channels 1 and 2 share the "Ch2" files
            // and channel 4 uses "Ch1". The first failure, including that of Initialize, ends the
            // loop and becomes the result.
            for (const Step& step : steps) {
                if (FAILED(hr)) break;
                const CComBSTR name = CComBSTR::FromUtf8(QxFile(step.file));
                hr = step.edd ? c->SetEddFileName(d, step.channel, name)
                              : c->SetCalFileName(d, step.channel, 0, TRUE, name);
                Log("SendToAOM",
                    std::string("Set Channel") + char('0' + step.channel) + (step.edd ? " Edd" : " Cal") +
                        " file, ---ReturnValue[" + Hex(hr) + "]",
                    1, d);
            }
        }
    } else if (BeginsWith(command, "AOM_SRC1") || BeginsWith(command, "AOM_SRC2")) {
        const std::vector<std::string> parts = kp::text::SplitAtCommas(command);
        // Everything after the second comma is the path, so a comma within a file name survives.
        // With fewer fields the path is empty, which the folder check refuses.
        const std::string path = parts.size() > 2 ? command.substr(command.find(',', command.find(',') + 1) + 1) : "";
        if (!InQxFolder(path)) return Internal(QXS_ERROR_INVALIDARG);
        if (c) {
            // A path that passed the check came from a third field, so parts[1] exists.
            const int channel = kp::text::ReadCInt(parts[1]);
            const CComBSTR name = CComBSTR::FromUtf8(path);
            // Character 7 is the digit of "AOM_SRC1" or "AOM_SRC2": 1 sets the .edd file, 2 the
            // .cal file.
            hr = command[7] == '1' ? c->SetEddFileName(d, channel, name) : c->SetCalFileName(d, channel, 0, TRUE, name);
        }
    }
    // For index 0 a failure of the library counts as success; the refusals returned earlier are
    // not softened.
    if (FAILED(hr) && k == 0) return S_OK;
    return hr;
}

// Answers a query and creates the library object if there is none yet; SendToAOM never creates it.
// If the creation fails, the caller gets S_OK with an empty text, and the reason goes to the log.
HRESULT ReceiveFromAOM(int k, const std::string& command, std::string& text)
{
    AomProcessState& s = Aom();
    text.clear();
    if (!s.control) {
        Log("GetAOMDeviceCount", "------------CreateInstance Start!--------------", 1, 0);
        INiCardControl* created = nullptr;
        const HRESULT hr = CoCreateInstance(CLSID_NiCardControl, nullptr, CLSCTX_ALL, IID_INiCardControl,
                                            reinterpret_cast<void**>(&created));
        if (FAILED(hr) || !created) {
            Log("GetAOMDeviceCount", "CreateInstance Error [" + Hex(hr) + "]!", 3, 0);
            return S_OK;
        }
        // The process keeps this one reference until ReleaseAOMControl gives it back.
        s.control = created;
    }
    HRESULT hr = S_OK;
    const int d = s.table[k];
    if (BeginsWith(command, "AOM_DEVT")) {
        CComBSTR name;
        hr = s.control->GetDeviceType(d, &name);
        if (SUCCEEDED(hr)) text = name ? kp::bstr::ToUtf8(name) : "";
        Log("ReceiveFromAOM", "GetDeviceType[" + std::to_string(d) + "], RetValue[" + text + "]!", 1, d);
    } else if (BeginsWith(command, "AOM_DEVS")) {
        LONG n = 0;
        hr = s.control->GetDevices(&n);
        if (SUCCEEDED(hr)) {
            // The table is cleared first, so entries of an earlier, longer list do not linger.
            for (int& entry : s.table) entry = 0;
            int next = 1;
            // Devices whose type contains "unknown" are skipped and the rest are numbered from 1.
            // If number 1 of devices 0, 1 and 2 is unknown, entry 1 holds 0, entry 2 holds 2, and
            // the answer is "2".
            for (LONG i = 0; i < n; ++i) {
                CComBSTR name;
                s.control->GetDeviceType(i, &name);
                std::string lower = name ? kp::bstr::ToUtf8(name) : "";
                for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
                if (lower.find("unknown") != std::string::npos) continue;
                // The counter stops with the table, so the answer is at most 100.
                if (next <= 100) s.table[next++] = int(i);
            }
            Log("ReceiveFromAOM", "GetDevices, RetValue[" + std::to_string(next - 1) + "]!", 1, d);
            text = std::to_string(next - 1);
        }
    }
    if (FAILED(hr)) {
        if (k == 0) return S_OK;
        Log("ReceiveFromAOM", "Error received[" + Hex(hr) + "]!", 3, d);
    }
    return hr;
}

// In overlapped mode the caller learns of a failure through the AOM's last error.
HRESULT RecordAOMError(OverlappedMode& overlap, AccessoryResults& results, HRESULT mapped)
{
    // Outside overlapped mode, or on success, the stored result is left alone. The return value is
    // the mapped code in either mode.
    if (!overlap.IsOverlapped() || mapped == S_OK) return mapped;
    const int code = mapped == Internal(QXS_ERROR_NOACCESSORY) ? 5
                     : mapped == Internal(QXS_ERROR_INVALIDARG) ? 2
                     : mapped == Internal(QXS_ERROR_UNSAFE)     ? 7
                                                                  : 8;
    results.StoreAccessoryResult(kAccessoryResultAom, code);
    return mapped;
}

// Turns the library's result codes into the server's internal ones; a code not listed becomes a
// device error.
HRESULT MapAOMError(HRESULT hr)
{
    switch (DWORD(hr)) {
    case 0: return S_OK;
    // 1 is S_FALSE, a success to the SUCCEEDED macro, but here it means the accessory is missing.
    case 1:
    case 0x80041101u:
    case 0x80049101u: return Internal(QXS_ERROR_NOACCESSORY);
    case 0x80041102u:
    case 0x80041103u: return Internal(QXS_ERROR_INVALIDARG);
    case 0x80049102u:
    case 0x80049103u:
    case 0xB0800000u: return Internal(QXS_ERROR_UNSAFE);
    default: break;
    }
    // SendToAOM can return internal codes itself; without this line they would all end as a device
    // error.
    if (IsInternalCode(hr)) return hr;  // already one of ours
    return Internal(QXS_ERROR_DEVICE);
}

}  // namespace

void ReleaseAOMControl()
{
    AomProcessState& s = Aom();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (s.control) s.control->Release();
    // Null makes the next device query create a new object instead of calling the released one.
    s.control = nullptr;
}

void MicroscopeLaserFeature::ReleaseAomInit()
{
    AomProcessState& s = Aom();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    // A device counts as one holder however often it was initialised, and the last one to leave
    // releases the object. With two holders, the first release lowers the count to 1 and keeps the
    // object; the second frees it.
    if (m_nAomInitCount > 0 && --s.initHolders <= 0) {
        s.initHolders = 0;
        ReleaseAOMControl();
    }
    m_nAomInitCount = 0;
}

// Handles device selection and disable itself and passes other commands to SendToAOM. It then
// updates this device's stored values from the raw result, before that result is mapped for the
// caller.
HRESULT MicroscopeLaserFeature::AomSend(const std::string& command)
{
    AomProcessState& s = Aom();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (BeginsWith(command, "AOM_PDEV")) {
        const size_t comma = command.find(',');
        const int k = comma == std::string::npos ? 0 : kp::text::ReadCInt(command.c_str() + comma + 1);
        // An index outside the table is answered with S_FALSE and the earlier selection stays.
        // This check is what lets SendToAOM index the table directly.
        if (k < 0 || k > 100) return S_FALSE;
        m_nAomDeviceIndex = k;
        return S_OK;
    }
    if (BeginsWith(command, "AOM_DIS")) {
        if (m_nAomInitCount == 1) ReleaseAomInit();
        else --m_nAomInitCount;
        m_bAomInitialized = 0;
        return S_OK;
    }
    const HRESULT f = SendToAOM(m_nAomDeviceIndex, command);
    if (BeginsWith(command, "AOM_WVOL")) {
        const std::vector<std::string> parts = kp::text::SplitAtCommas(command);
        const std::string channel = parts.size() > 1 ? parts[1] : "";
        const std::string value = parts.size() > 2 ? parts[2] : "";
        // Compared as text, so "4" matches and "04" does not. AomReceive reads the three values
        // back by the same channel order.
        double* stored = channel == "4" ? &m_dAomVoltage1 : channel == "1" ? &m_dAomVoltage2 : channel == "2" ? &m_dAomVoltage3 : nullptr;
        if (f == S_OK && stored) {
            *stored = kp::text::ReadCDouble(value);
            const int which = channel == "4" ? 1 : channel == "1" ? 2 : 3;
            char text[128];
            // "AOM_WVOL,4,2.5" at index 0 posts "DEVICE VALUE: AOM VOLTAGE1:0000 2.5", with the
            // value just as the client wrote it.
            std::snprintf(text, sizeof text, "DEVICE VALUE: AOM VOLTAGE%d:%04d %s", which, m_nAomDeviceIndex, value.c_str());
            posts_.PostText(text);
        }
    } else if (BeginsWith(command, "AOM_PCNTL")) {
        const int type = LastDigit(command);
        // Posted on a change only, so repeating the same type sends no further message.
        if (type != m_nPowerControlType) {
            m_nPowerControlType = type;
            posts_.PostText("DEVICE VALUE: LASER POWER CNTL " + std::to_string(type));
        }
    } else if (BeginsWith(command, "AOM_INIT")) {
        // The device joins the holders when its own count reaches 1. The init is counted whatever
        // its result; the flag below records whether it succeeded.
        if (++m_nAomInitCount == 1) ++s.initHolders;
        m_bAomInitialized = f == S_OK ? 1 : 0;
    }
    return RecordAOMError(overlap_, results_, MapAOMError(f));
}

// Answers queries from the library or from this device's stored values. A command that matches no
// branch leaves the reply as it was and returns S_OK.
HRESULT MicroscopeLaserFeature::AomReceive(const std::string& command, std::string& reply)
{
    AomProcessState& s = Aom();
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    HRESULT hr = S_OK;
    if (BeginsWith(command, "AOM_DEVS")) {
        hr = ReceiveFromAOM(m_nAomDeviceIndex, command, reply);
    } else if (BeginsWith(command, "AOM_DEVT")) {
        const size_t comma = command.find(',');
        // "AOM_DEVT" without an index is no error: it answers an empty text.
        if (comma == std::string::npos || comma + 1 >= command.size()) {
            reply.clear();
            return S_OK;
        }
        // The index in the query applies to this query alone; the device chosen by "AOM_PDEV"
        // stays selected.
        const int k = kp::text::ReadCInt(command.c_str() + comma + 1);
        if (k < 0 || k > 100) return Internal(QXS_ERROR_INVALIDARG);
        hr = ReceiveFromAOM(k, command, reply);
    } else if (BeginsWith(command, "AOM_RVOL")) {
        // The last character names the channel. The answer is the value stored at the last
        // successful write, not one read from the library: 2.5 comes back as "2.50", and another
        // channel gives an empty reply.
        const char c = command.empty() ? 0 : command.back();
        std::string text;
        if (c == '4') text = kp::text::FormatC("%.2f", m_dAomVoltage1);
        else if (c == '1') text = kp::text::FormatC("%.2f", m_dAomVoltage2);
        else if (c == '2') text = kp::text::FormatC("%.2f", m_dAomVoltage3);
        reply = text.substr(0, 31);
    } else if (BeginsWith(command, "AOM_rINIT")) {
        reply = std::to_string(m_bAomInitialized);
    }
    return RecordAOMError(overlap_, results_, MapAOMError(hr));
}

}  // namespace qxs
