/*
 * Decides whether the installed DAQ driver can be used and gives the message id to report if not.
 * CheckDriverVersion takes the version text from the driver library; IsOlderVersion splits it and
 * the minimum into numbers and lets the first differing part decide.
 */
#include "aom/driver_version.h"

#include <cstdint>

#include "aom/messages.h"
#include "platform/devices/daq/library.h"
#include "platform/registry/registry.h"

namespace fotelyn {

namespace {

// Parts the text lacks stay 0, so "1.9" equals "1.9.0", and an empty text is 0.0.0 and older than
// the minimum.
struct VersionParts {
    uint64_t part[3] = {0, 0, 0};
};

// Leading digits of `text` in `base`, at most `maxDigits` of them.
uint64_t LeadingNumber(const std::string& text, int base, size_t maxDigits)
{
    uint64_t value = 0;
    for (size_t i = 0; i < text.size() && i < maxDigits; ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        value = value * uint64_t(base) + uint64_t(digit);
    }
    return value;
}

// "1.9.0f0" becomes 1, 9 and 0xF0, which is 240. Nine digits at most keep even a hexadecimal part
// within 36 bits.
VersionParts Split(const std::string& text)
{
    VersionParts v;
    size_t start = 0;
    for (int i = 0; i < 3 && start <= text.size(); ++i) {
        size_t dot = i < 2 ? text.find('.', start) : std::string::npos;
        std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        v.part[i] = i < 2 ? LeadingNumber(part, 10, 9) : LeadingNumber(part, 16, 9);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return v;
}

}  // namespace

bool IsOlderVersion(const std::string& installed, const std::string& minimum)
{
    VersionParts a = Split(installed);
    VersionParts b = Split(minimum);
    for (int i = 0; i < 3; ++i) {
        if (a.part[i] != b.part[i]) return a.part[i] < b.part[i];
    }
    return false;
}

DWORD CheckDriverVersion(std::string& versionText)
{
    versionText.clear();
    if (!kp::daq::Library::Get().VersionText(versionText)) return MSG_NO_DRIVER;
    if (!IsOlderVersion(versionText, kMinimumDriverVersion)) return 0;

    // The verdict stands by now; the registry only supplies a version text for the report, if it
    // has one.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\National Ravazovavuz\\NI-DAQ\\CurrentVersion", 0, KEY_READ,
                      &key) == 0) {
        char value[256] = {};
        DWORD type = 0;
        // One byte is held back, so the zeroed buffer ends the text even if the stored string has
        // no terminator.
        DWORD size = sizeof value - 1;
        if (RegQueryValueExA(key, "VersionString", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == 0 &&
            type == REG_SZ) {
            versionText = value;
        }
        RegCloseKey(key);
    }
    return MSG_DRIVER_VERSION;
}

}  // namespace fotelyn
