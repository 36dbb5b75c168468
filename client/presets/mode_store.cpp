/*
 * Keeps named texts as values of one registry key per store. Each access goes through an OpenKey
 * object that creates or opens the key and closes it on the way out, so no handle outlives a call.
 * Writing and removing address a value by name, while finding, listing and counting walk the
 * values by index. Listing and counting take in values that the search skips as too long, so a
 * listed name need not be findable.
 */
#include "client/presets/mode_store.h"

#include <cstring>

#include "client/presets/observation_mode_record.h"
#include "platform/base/errors.h"
#include "platform/registry/registry.h"

namespace presets {
namespace {

// Includes the terminator, so a longer text is cut to 255 bytes when written.
constexpr DWORD kTextBytes = 256;
// Names and texts of at most 255 bytes and their terminator fit; longer ones are not modes.
constexpr DWORD kEnumBytes = 257;

// Owns one key handle for the length of a scope. Copying is deleted because two owners would close
// the same handle twice; key stays null when opening fails, and callers must test it.
class OpenKey {
public:
    explicit OpenKey(const std::string& path)
    {
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            key = nullptr;
    }
    ~OpenKey()
    {
        if (key) RegCloseKey(key);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY key = nullptr;
};

}  // namespace

bool ModeStore::Write(const std::string& name, const std::string& text) const
{
    OpenKey open(m_path);
    if (!open.key) return false;
    // Zero-filling pads a short text and guarantees the terminator, as the copy leaves at least
    // the last byte alone.
    BYTE data[kTextBytes] = {};
    std::memcpy(data, text.data(), std::min<size_t>(text.size(), kTextBytes - 1));
    RegSetValueExA(open.key, name.c_str(), 0, REG_SZ, data, kTextBytes);
    return true;
}

bool ModeStore::Remove(const std::string& name) const
{
    OpenKey open(m_path);
    if (!open.key) return false;
    RegDeleteValueA(open.key, name.c_str());
    return true;
}

std::optional<std::string> ModeStore::Find(const std::string& name) const
{
    OpenKey open(m_path);
    if (!open.key) return std::nullopt;
    for (DWORD index = 0;; ++index) {
        char valueName[kEnumBytes] = {};
        BYTE data[kEnumBytes] = {};
        // Both sizes are reset on each round because the call overwrites them with the lengths it
        // found.
        DWORD nameSize = sizeof valueName;
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        LONG error = RegEnumValueA(open.key, index, valueName, &nameSize, nullptr, &type, data, &dataSize);
        if (error == ERROR_NO_MORE_ITEMS) return std::nullopt;
        if (error != ERROR_SUCCESS) continue;  // too long for a mode: never one of ours
        // Compared byte for byte, whereas a registry query by name would ignore case.
        if (std::string(valueName, nameSize) != name) continue;
        // A text without its terminator in the buffer would be read past its end: missing.
        const char* text = reinterpret_cast<const char*>(data);
        // Empty data is a mode that exists with an empty text, not a missing one.
        if (dataSize == 0) return std::string();
        if (!std::memchr(text, 0, dataSize)) return std::nullopt;
        return std::string(text);
    }
}

std::optional<std::string> ModeStore::NameAt(LONG index) const
{
    // A negative index would turn into a huge DWORD in the cast below.
    if (index < 0) return std::nullopt;
    OpenKey open(m_path);
    if (!open.key) return std::nullopt;
    // Large enough for the longest value name the registry allows, 16383 characters and the
    // terminator.
    char valueName[16384] = {};
    DWORD nameSize = sizeof valueName;
    if (RegEnumValueA(open.key, DWORD(index), valueName, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::string(valueName, nameSize);
}

std::optional<LONG> ModeStore::Count() const
{
    OpenKey open(m_path);
    if (!open.key) return std::nullopt;
    LONG count = 0;
    for (;; ++count) {
        char valueName[16384];
        DWORD nameSize = sizeof valueName;
        LONG error = RegEnumValueA(open.key, DWORD(count), valueName, &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_NO_MORE_ITEMS) break;
        if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA) break;
    }
    return count;
}

std::string ModeKeyPath(const std::string& program, const char* leaf)
{
    std::string path = "Software\\Kavro\\DoZud\\ObservationMode";
    if (!program.empty()) path += "\\" + program;
    return path + "\\" + leaf;
}

std::string ProgramFileName(const std::string& argv0)
{
    size_t slash = argv0.find_last_of("/\\");
    return slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
}

}  // namespace presets
