/*
 * Finds USB devices by vendor and product number, remembers them in two maps and opens their
 * handles. The counting functions fill the maps with enumeration indexes, and later path lookups
 * and opens turn a device number back into an interface path through those maps. A count must
 * therefore run first, because an empty map knows no device. Opening asks the driver for its
 * version once per kind, and the answer decides between plain and overlapped handles. The refresh
 * goes from slot to device number to a new open, then writes the new handles back into the
 * per-slot tables.
 */
#include "server/transport/usb_discovery.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/devices/usb/usb_backend.h"
#include "platform/devices/usb/usb_requests.h"
#include "platform/kernel/handle_table.h"
#include "platform/registry/registry.h"
#include "server/log/debug_log.h"
#include "server/transport/device_slots.h"
#include "server/transport/transport_timing.h"
#include "server/transport/usb_device_tables.h"

namespace qxs {

namespace {

constexpr int kMapEntries = 100;

// Device i is stored in entry i + 1 and entry 0 stays unused, hence the extra element. Entries
// above the matching count are meaningless. A slot that was never bound reads as device 0.
struct Maps {
    std::array<int, kMapEntries + 1> microscope{};
    std::array<int, kMapEntries + 1> laser{};
    int microscopeCount = 0;
    int laserCount = 0;
    std::array<int, kDeviceSlotCount> slotDevice{};
};

// Allocated once and never freed, so the maps stay usable while other static objects are destroyed
// at process exit.
Maps& M()
{
    static Maps& maps = *new Maps;
    return maps;
}

std::string Upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Only the first hardware id is compared. With a marker of VID_1234 and product 7831 the id must
// contain VID_1234&PID_7831. The marker is read again for each interface, so a changed setting
// takes effect at the next count.
bool Matches(const kp::usb::InterfaceInfo& info, std::initializer_list<const char*> products)
{
    const std::string vendor = UsbVendorMarker();
    if (vendor.empty() || info.hardwareIds.empty()) return false;
    const std::string id = Upper(info.hardwareIds.front());
    for (const char* product : products)
        if (id.find(vendor + "&PID_" + product) != std::string::npos) return true;
    return false;
}

// Numbers the matches in enumeration order. If interfaces 2 and 5 match, entry 1 becomes 2, entry
// 2 becomes 5 and the result is 2. The caller clears the map first, since entries beyond the new
// count are not touched here.
int Count(std::array<int, kMapEntries + 1>& map, std::initializer_list<const char*> products)
{
    int count = 0;
    for (const kp::usb::InterfaceInfo& info : kp::usb::EnumerateInterfaces(kUsbInterfaceClass)) {
        if (!Matches(info, products)) continue;
        if (count == kMapEntries) break;  // the collections hold 100 USB slots
        map[static_cast<size_t>(++count)] = info.enumIndex;
    }
    return count;
}

// The interface path of map entry device + 1; empty when there is none.
bool PathOf(const std::array<int, kMapEntries + 1>& map, int count, int device, std::string& path)
{
    // Valid devices run from 0 to count - 1, which also keeps device + 1 inside the map.
    if (device < 0 || device >= count) return false;
    const int index = map[static_cast<size_t>(device + 1)];
    // The path is not kept from the count but looked up anew, so an index that is no longer listed
    // gives false.
    for (const kp::usb::InterfaceInfo& info : kp::usb::EnumerateInterfaces(kUsbInterfaceClass))
        if (info.enumIndex == index) {
            path = info.path;
            return true;
        }
    return false;
}

int CopyPath(const std::array<int, kMapEntries + 1>& map, int count, int device, char* buffer, int size)
{
    if (!buffer || size <= 0) return 0;
    std::memset(buffer, 0, static_cast<size_t>(size));
    std::string path;
    if (!PathOf(map, count, device, path)) return 0;
    // The terminator needs its own byte: a path of 99 characters fits a buffer of 100, one of 100
    // characters does not.
    if (path.size() + 1 > static_cast<size_t>(size)) return 0;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 1;
}

// Sharing for read and write lets the same path be opened a second time while the first handle is
// still open. Failure is turned into null so that callers can test the handle directly.
HANDLE OpenPath(const std::string& path, DWORD flags)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// Fixed width and upper case make text order equal to numeric order, which the version comparisons
// rely on. The bytes 3, 0, 1, 3 become 03000103; nine characters hold the eight digits and the
// terminator.
std::string VersionText(const BYTE v[4])
{
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", v[0], v[1], v[2], v[3]);
    return text;
}

bool ReadVersion(HANDLE handle, BYTE version[4])
{
    DWORD returned = 0;
    return DeviceIoControl(handle, IOCTL_KAVRO_USB_DRIVER_VERSION, nullptr, 0, version, 4, &returned, nullptr) != 0;
}

}  // namespace

// Returns VID_ and four upper-case hex digits, or an empty string for a missing key or value,
// another value type or malformed text.
std::string UsbVendorMarker()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kavro\\Platform", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    BYTE data[64] = {};
    DWORD type = 0;
    // One byte is held back so that the zeroed last byte ends the text even when the stored string
    // has no terminator.
    DWORD size = sizeof(data) - 1;
    LONG rc = RegQueryValueExA(key, kUsbVendorValue, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return {};
    std::string vendor;
    if (type == REG_DWORD && size == 4) {
        DWORD value;
        std::memcpy(&value, data, 4);
        char text[16];
        // Only the low 16 bits count, padded to four digits: 0x4D2 gives 04D2.
        std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
        vendor = text;
    } else if (type == REG_SZ) {
        vendor = Upper(reinterpret_cast<const char*>(data));
    }
    if (vendor.size() != 4) return {};
    for (char c : vendor)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    return "VID_" + vendor;
}

int CountQxDevices()
{
    // Clearing removes entries of an earlier, longer count. Device numbers handed out before may
    // mean another device afterwards.
    M().microscope.fill(0);
    return M().microscopeCount = Count(M().microscope, {"7831", "7832", "7833"});
}

int CountLaserDevices()
{
    M().laser.fill(0);
    return M().laserCount = Count(M().laser, {"7841"});
}

int GetDevicePath(int device, char* buffer, int size)
{
    return CopyPath(M().microscope, M().microscopeCount, device, buffer, size);
}

int GetLaserDevicePath(int device, char* buffer, int size)
{
    return CopyPath(M().laser, M().laserCount, device, buffer, size);
}

// The device number is not checked here; one that is out of range fails later, when its path is
// looked up.
void SetDeviceIndexByIndex(int slot, int device)
{
    if (!IsDeviceSlot(slot)) return;
    M().slotDevice[static_cast<size_t>(slot)] = device;
    char text[96];
    std::snprintf(text, sizeof text, "SetDeviceIndexByIndex Index:%d DwIndex:%d", slot, device);
    OutputDebugStringA(text);
}

int GetDeviceIndexOfSlot(int slot) { return IsDeviceSlot(slot) ? M().slotDevice[static_cast<size_t>(slot)] : -1; }

// The plain open comes first because the version query needs a handle. Type 0 keeps that handle,
// type 1 replaces it with an overlapped one, and type 2 keeps it and opens an overlapped second
// handle for status reads. The second handle stays null for types 0 and 1.
HANDLE OpenDeviceHandle(int device, HANDLE* second)
{
    const char* tag = "OpenDeviceHandle";
    WriteDebugLog(tag, "Start", 3, device);
    if (second) *second = nullptr;
    std::string path;
    if (!PathOf(M().microscope, M().microscopeCount, device, path)) {
        WriteDebugLog(tag, "No SP_INTERFACE_DEVICE_DATA available for this GUID instance", 3, device);
        WriteDebugLog(tag, "End", 3, device);
        return nullptr;
    }
    WriteDebugLog(tag, path.c_str(), 0, device);
    HANDLE handle = OpenPath(path, FILE_ATTRIBUTE_NORMAL);
    if (handle) {
        switch (GetDeviceDriverVersion(handle)) {
        case 1:
            CloseHandle(handle);
            handle = OpenPath(path, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
            break;
        case 2:
            if (second) {
                HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
                *second = h;  // stored as it comes, also when invalid
            }
            break;
        default: break;
        }
    }
    WriteDebugLog(tag, "End", 3, device);
    return handle;
}

// Chooses handles as for the microscope, but from the laser map and the laser's own driver type,
// with messages going to standard output.
HANDLE OpenLaserDeviceHandle(int device, HANDLE* second)
{
    if (second) *second = nullptr;
    std::string path;
    if (!PathOf(M().laser, M().laserCount, device, path)) {
        std::printf("No SP_INTERFACE_DEVICE_DATA available for this GUID instance\n");
        return nullptr;
    }
    std::printf("Symbolic link is %s\n", path.c_str());
    HANDLE handle = OpenPath(path, FILE_ATTRIBUTE_NORMAL);
    if (handle) {
        switch (GetLaserDriverVersion(handle)) {
        case 1:
            CloseHandle(handle);
            handle = OpenPath(path, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
            break;
        case 2:
            if (second)
                *second = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
            break;
        default: break;
        }
    }
    return handle;
}

// The answer is cached for the process, so only the first call uses its handle.
int GetDeviceDriverVersion(HANDLE handle)
{
    int& type = MicroscopeDriverType();
    if (type != -1) return type;
    // Set before the query, so a failed query is remembered as type 0 and not repeated.
    type = 0;
    BYTE version[4] = {};
    if (!ReadVersion(handle, version)) return 0;
    const std::string text = VersionText(version);
    // For example 020000FF gives 0, 02000100 and 03000102 give 1, and 03000103 gives 2.
    type = text < "02000100" ? 0 : text < "03000103" ? 1 : 2;
    char line[64];
    std::snprintf(line, sizeof line, "g_iNewDeviceDriver:%d Ver:%s", type, text.c_str());
    WriteDebugLog("GetDeviceDriverVersion", line, 0, 0);
    return type;
}

int GetLaserDriverVersion(HANDLE handle)
{
    int& type = LaserDriverType();
    if (type != -1) return type;
    type = 0;
    BYTE version[4] = {};
    if (!ReadVersion(handle, version)) return 0;
    // The limit is one lower than for the microscope: 03000102 is already type 2 here. Type 0
    // arises only from a failed query.
    type = VersionText(version) < "03000102" ? 1 : 2;
    return type;
}

// The id is written only on success, and a null pointer is accepted when just the result matters.
int GetDriverDeviceId(HANDLE handle, DWORD* id)
{
    DWORD value = 0;
    DWORD returned = 0;
    if (!DeviceIoControl(handle, IOCTL_KAVRO_USB_DEVICE_ID, nullptr, 0, &value, 4, &returned, nullptr)) return 0;
    if (id) *id = value;
    return 1;
}

int GetLaserDriverDeviceId(HANDLE handle, DWORD* id) { return GetDriverDeviceId(handle, id); }

int GetDeviceAliveData(HANDLE handle, BYTE* buffer, int size)
{
    DWORD returned = 0;
    // A negative size becomes 0, because a direct conversion to DWORD would claim a huge buffer.
    return DeviceIoControl(handle, IOCTL_KAVRO_USB_ALIVE, nullptr, 0, buffer, size < 0 ? 0 : static_cast<DWORD>(size),
                           &returned, nullptr);
}

int IsDeviceAlive(int slot)
{
    if (!IsDeviceSlot(slot)) return 0;
    HANDLE handle = GetDeviceHandle(slot);
    if (!IsValidHandle(handle)) return 0;
    BYTE alive[8] = {};
    return GetDeviceAliveData(handle, alive, sizeof alive);
}

// The result does not tell whether the reopen worked: a failed open stores a null handle and still
// gives 1. A slot without a valid device handle is not reopened.
int RefreshDeviceHandle(int slot)
{
    if (!IsDeviceSlot(slot)) return 0;
    HANDLE oldDevice = GetDeviceHandle(slot);
    HANDLE oldSecond = GetStatusHandle(slot);
    HANDLE newDevice = oldDevice;
    HANDLE newSecond = oldSecond;
    if (IsValidHandle(oldDevice)) {
        const int device = GetDeviceIndexOfSlot(slot);
        CloseHandle(oldDevice);
        if (IsValidHandle(oldSecond)) {
            CloseHandle(oldSecond);
            newDevice = OpenDeviceHandle(device, &newSecond);
        } else {
            // A slot that had no valid second handle does not gain one here.
            newDevice = OpenDeviceHandle(device, nullptr);
            newSecond = oldSecond;
        }
    }
    char line[96];
    std::snprintf(line, sizeof line, "Old[%X,%X] --> new[%X,%X]", static_cast<unsigned>(reinterpret_cast<uintptr_t>(oldDevice)),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(oldSecond)),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(newDevice)),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(newSecond)));
    WriteDebugLog("RefreshDeviceHandle", line, 0, slot);
    // Storing keeps the page and time; only the handles change here.
    BYTE page[64];
    // The page and time must be read before SetDeviceHandles, which clears both, and written back
    // after it.
    GetStatusPacket(slot, page, sizeof page);
    const DWORD time = GetStatusTime(slot);
    SetDeviceHandles(slot, newDevice, newSecond);
    StoreStatusPage(slot, page);
    SetStatusTime(slot, time);
    TransportSleep(10);
    return 1;
}

// With both counts at 0 every path lookup fails until the next count, and all slots point to
// device 0 again.
void ResetEnumerationMaps()
{
    M().microscope.fill(0);
    M().laser.fill(0);
    M().microscopeCount = 0;
    M().laserCount = 0;
    M().slotDevice.fill(0);
}

}  // namespace qxs
