// The laser unit root's observation modes: named laser settings kept per user and program in
// the registry, applied to the unit in one overlapped batch and undone again.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/laser/qm5r_laser.h"
#include "platform/base/bstr.h"
#include "platform/registry/registry.h"
#include "platform/text/c_numbers.h"

namespace {

// Turns a set of laser settings into a registry value and back, and sends such a set to the unit.
// Saving formats a record as text and writes it under its name; reading and running look the name
// up and parse the text, or take m_currentMode when the name is empty. Running and resetting both
// go through RunMode, which first fills the m_commands slots and then sends them in slot order.
// During a run it also asks the unit for the values about to be replaced and keeps them in
// m_resetMode, the record a later reset sends.
constexpr HRESULT kModesNoDevice = HRESULT(0xE00004B9u);
constexpr size_t kNameSize = 256;  // the record's name field and the text buffer
// Marks a slot whose setting takes no part in the mode. It is never sent, but it turns the result
// of the run into S_FALSE, which an empty slot does not.
constexpr char kModeCommandSkipped[] = "S_FALSE";

HRESULT RegistryResult(LONG error) { return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(DWORD(error)); }

// Creates the key if it does not exist, so a lookup before the first save finds an empty key
// instead of failing. On success the caller must close the key.
HRESULT OpenModeKey(const std::string& path, HKEY& key)
{
    key = nullptr;
    return RegistryResult(
        RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
}

// The cast truncates, so the added 0.1 keeps a product just below a whole number from losing a
// tenth. This is not rounding to nearest: 12.3 gives 123, and 12.35 also gives 123.
LONG TenthsOf(double power) { return LONG(power * 10.0 + 0.1); }

}  // namespace

HRESULT CQM5RLaser::SaveObservationModeQM5R(BSTR name, double p1, double p2, double p3, double p4, double p5,
                                            double p6, double p7, double p8, LONG s1, LONG s2, LONG s3, LONG s4,
                                            LONG s5, LONG s6, LONG opticalPath)
{
    std::string modeName = kp::bstr::ToUtf8(name);
    if (modeName.empty()) return S_FALSE;
    LaserModeRecord record;
    record.name = modeName;
    const double powers[8] = {p1, p2, p3, p4, p5, p6, p7, p8};
    const LONG shutters[6] = {s1, s2, s3, s4, s5, s6};
    std::memcpy(record.power, powers, sizeof powers);
    std::memcpy(record.shutter, shutters, sizeof shutters);
    record.opticalPath = opticalPath;
    const std::string text = FormatLaserModeText(record);
    // The name and the text must fit the record and the stored buffer with their zero.
    if (modeName.size() >= kNameSize || text.size() >= kNameSize) return ReportError(E_INVALIDARG, "");
    // The record becomes the current mode before the registry is touched, so it stays current even
    // if the write below fails.
    m_currentMode = record;

    HKEY key = nullptr;
    HRESULT hr = OpenModeKey(m_strModeKey, key);
    if (FAILED(hr)) return ReportError(hr, "");
    BYTE data[kNameSize] = {};
    std::memcpy(data, text.data(), text.size());
    // The whole zero-filled buffer is written, so the stored text always has its terminating zero.
    hr = RegistryResult(RegSetValueExA(key, modeName.c_str(), 0, REG_SZ, data, DWORD(sizeof data)));
    RegCloseKey(key);
    if (FAILED(hr)) return ReportError(hr, "");
    return S_OK;
}

// Walks the values of the key until one matches the name exactly, including case. The record is
// changed only when S_OK is returned.
HRESULT CQM5RLaser::FindMode(const std::string& name, LaserModeRecord& record)
{
    HKEY key = nullptr;
    HRESULT hr = OpenModeKey(m_strModeKey, key);
    if (FAILED(hr)) return hr;
    bool found = false;
    std::string text;
    for (DWORD index = 0;; ++index) {
        char valueName[kNameSize + 1] = {};
        BYTE data[kNameSize + 1] = {};
        DWORD nameSize = sizeof valueName;
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        LONG error = RegEnumValueA(key, index, valueName, &nameSize, nullptr, &type, data, &dataSize);
        if (error == ERROR_NO_MORE_ITEMS) break;
        if (error == ERROR_MORE_DATA) continue;  // longer than any mode: not one of ours
        if (error != ERROR_SUCCESS) {
            hr = RegistryResult(error);
            break;
        }
        if (name == valueName) {
            found = true;
            // The text ends at the first zero, which drops the padding written by the save;
            // dataSize bounds the search if a value has no zero.
            text.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), dataSize));
            break;
        }
    }
    RegCloseKey(key);
    if (FAILED(hr)) return hr;
    if (!found) return S_FALSE;
    record = ParseLaserModeText(name, text);
    return S_OK;
}

HRESULT CQM5RLaser::ReadObservationModeQM5R(BSTR name, double* p1, double* p2, double* p3, double* p4, double* p5,
                                            double* p6, double* p7, double* p8, LONG* s1, LONG* s2, LONG* s3,
                                            LONG* s4, LONG* s5, LONG* s6, LONG* opticalPath)
{
    double* powers[8] = {p1, p2, p3, p4, p5, p6, p7, p8};
    LONG* switches[7] = {s1, s2, s3, s4, s5, s6, opticalPath};
    bool any = false;
    for (double* p : powers) any = any || p;
    for (LONG* s : switches) any = any || s;
    if (!any) return ReportError(E_POINTER, "");
    std::string modeName = kp::bstr::ToUtf8(name);
    if (modeName.size() >= kNameSize) return ReportError(E_INVALIDARG, "");
    LaserModeRecord record = m_currentMode;
    if (!modeName.empty()) {
        HRESULT hr = FindMode(modeName, record);
        if (FAILED(hr)) return ReportError(hr, "");
        // S_FALSE passes the FAILED test, so an unknown name needs its own check before the
        // outputs are written.
        if (hr == S_FALSE) return S_FALSE;
    }
    // Outputs the caller left out are skipped.
    for (int i = 0; i < 8; ++i)
        if (powers[i]) *powers[i] = record.power[i];
    for (int i = 0; i < 6; ++i)
        if (switches[i]) *switches[i] = record.shutter[i];
    if (opticalPath) *opticalPath = record.opticalPath;
    return S_OK;
}

HRESULT CQM5RLaser::RunLaserObservationMode(BSTR name)
{
    std::string modeName = kp::bstr::ToUtf8(name);
    if (modeName.size() >= kNameSize) return ReportError(E_INVALIDARG, "");
    LaserModeRecord record = m_currentMode;
    if (!modeName.empty()) {
        HRESULT hr = FindMode(modeName, record);
        if (FAILED(hr)) return ReportError(hr, "");
        if (hr == S_FALSE) return S_FALSE;
    }
    // Starts a fresh undo record, so that nothing saved by an earlier run is sent by the next
    // reset.
    m_resetMode = LaserModeRecord{};
    m_resetMode.name = modeName;
    return ReportError(RunMode(record, true), "");
}

HRESULT CQM5RLaser::ResetLaserObservationMode()
{
    LaserModeRecord record = m_resetMode;
    // With save off m_resetMode stays as it is, so the same reset can be repeated.
    return ReportError(RunMode(record, false), "");
}

HRESULT CQM5RLaser::RemoveLaserObservationMode(BSTR name)
{
    std::string modeName = kp::bstr::ToUtf8(name);
    if (modeName.empty()) return S_FALSE;
    if (modeName.size() >= kNameSize) return ReportError(E_INVALIDARG, "");
    // The current mode is forgotten even if the registry delete fails. A name that is not stored
    // counts as removed.
    if (modeName == m_currentMode.name) m_currentMode = LaserModeRecord::Cleared();
    HKEY key = nullptr;
    HRESULT hr = OpenModeKey(m_strModeKey, key);
    if (FAILED(hr)) return ReportError(hr, "");
    LONG error = RegDeleteValueA(key, modeName.c_str());
    RegCloseKey(key);
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return ReportError(RegistryResult(error), "");
    return S_OK;
}

LONG CQM5RLaser::AskCurrent(char kind, int number)
{
    // Returns -1 when nothing can be asked and 0 when the question fails or the answer has no
    // comma. Otherwise the number before the first comma counts: "120,0,0,0" gives 120.
    if (!BoundDevice() || Value(m_PowerCntlAccessory) != 2) return -1;
    char command[16];
    std::snprintf(command, sizeof command, "29%c%1d", kind, number);
    std::string answer;
    if (FAILED(Ask(command, "0,0,0,0", answer))) return 0;
    size_t comma = answer.find(',');
    if (comma == std::string::npos) return 0;
    return LONG(kp::text::ReadCLong(answer.substr(0, comma), 10));
}

// Slot 0 holds the optical path, 1 to 8 the powers, 9 to 12 shutters 1 to 4, and 13 the fifth and
// sixth shutters. With save set, m_resetMode is written while the record is still being read, so
// the record must not be m_resetMode itself.
HRESULT CQM5RLaser::RunMode(const LaserModeRecord& record, bool save)
{
    // A record without a name has nothing of its own to send: the list of an earlier run
    // would be sent in its place.
    if (record.name.empty()) return S_FALSE;

    char text[64];
    for (std::string& slot : m_commands) slot.clear();
    // For other device types slot 0 stays empty and does not count as skipped.
    if (m_lDeviceType == 1) {
        if (LaserModeRecord::SwitchTakesPart(record.opticalPath)) {
            // The command counts positions from one: path 0 sends "21A0,1,0,0".
            std::snprintf(text, sizeof text, "21A0,%d,0,0", int(record.opticalPath + 1));
            m_commands[0] = text;
            if (save) m_resetMode.opticalPath = AskCurrent('A', 0);
        } else {
            m_commands[0] = kModeCommandSkipped;
        }
    }
    for (int i = 0; i < 8; ++i) {
        if (!LaserModeRecord::PowerTakesPart(record.power[i])) {
            m_commands[1 + i] = kModeCommandSkipped;
            continue;
        }
        std::snprintf(text, sizeof text, "21B%d,%d,0,0", i, int(TenthsOf(record.power[i])));
        m_commands[1 + i] = text;
        // Old values are asked for while the list is built, before any command has changed them.
        // The answer is in tenths, the record in whole units: 123 is kept as 12.3.
        if (save) m_resetMode.power[i] = AskCurrent('B', i) / 10.0;
    }
    for (int n = 1; n <= 4; ++n) {
        LONG value = record.shutter[n - 1];
        if (!LaserModeRecord::SwitchTakesPart(value)) {
            m_commands[8 + n] = kModeCommandSkipped;
            continue;
        }
        std::snprintf(text, sizeof text, "21A%d,%d,0,0", n, int(value));
        m_commands[8 + n] = text;
        if (save) m_resetMode.shutter[n - 1] = AskCurrent('A', n);
    }
    const bool five = LaserModeRecord::SwitchTakesPart(record.shutter[4]);
    const bool six = LaserModeRecord::SwitchTakesPart(record.shutter[5]);
    if (m_lDeviceType == 2) {
        if (five || six) {
            LONG s5 = five ? record.shutter[4] : AskCurrent('A', 5);
            LONG s6 = six ? record.shutter[5] : AskCurrent('A', 6);
            if (save) {
                if (five) m_resetMode.shutter[4] = AskCurrent('A', 5);
                if (six) m_resetMode.shutter[5] = AskCurrent('A', 6);
            }
            // Device type 2 takes both shutters in one command, as inverted bits with the fifth
            // lowest, so a shutter missing from the record is filled in with its current value.
            // Fifth 1 and sixth 0 give 1, inverted 2: "21A7,2,0,0".
            std::snprintf(text, sizeof text, "21A7,%d,0,0", int(~(s5 + 2 * s6) & 3));
            m_commands[13] = text;
        } else {
            m_commands[13] = kModeCommandSkipped;
        }
    } else if (five) {
        std::snprintf(text, sizeof text, "21A5,%d,0,0", int(record.shutter[4]));
        m_commands[13] = text;
        if (save) m_resetMode.shutter[4] = AskCurrent('A', 5);
    } else {
        m_commands[13] = kModeCommandSkipped;
    }

    CComPtr<IDevice> device = BoundDevice();
    if (!device) return kModesNoDevice;
    CComPtr<IKavroLaserDevice> laser;
    HRESULT hr = device->QueryInterface(IID_IKavroLaserDevice, reinterpret_cast<void**>(&laser));
    if (FAILED(hr) || !laser) return FAILED(hr) ? hr : E_NOINTERFACE;
    hr = laser->put_Overlapped(1);
    bool skipped = false;
    bool failed = false;
    for (const std::string& slot : m_commands) {
        if (slot.empty()) continue;
        // Tests the result of put_Overlapped or of the previous Send, so nothing more is sent
        // after a failure. A failure in the last slot is caught after the loop.
        if (FAILED(hr)) {
            failed = true;
            break;
        }
        if (slot == kModeCommandSkipped) {
            skipped = true;
            continue;
        }
        hr = Send(slot);
    }
    if (FAILED(hr)) failed = true;
    LONG waited = 0;
    // Runs after a failure too, because earlier commands may already be under way and overlapped
    // mode must be switched off again.
    laser->WaitForDevice(60000, &waited);
    laser->put_Overlapped(0);
    if (failed) return hr;
    return skipped ? S_FALSE : S_OK;
}
