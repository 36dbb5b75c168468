/*
 * Finds USB devices through a folder tree of small text files and talks to them through their
 * device nodes. Below the root there is one folder per interface class, with one subfolder per
 * device whose "node" file gives the path to open. Enumerate turns these entries into
 * InterfaceInfo records, and Open accepts only a path that such an entry lists. An open node is
 * then used through NodeChannel for requests, while NodeWatch holds a descriptor of its own to
 * report status, loss and return of the device.
 */
#include "platform/devices/usb/class_folder_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/base/errors.h"
#include "platform/devices/usb/usb_requests.h"
#include "platform/registry/registry.h"

namespace kp::usb {

namespace {

namespace fs = std::filesystem;

// A missing file gives an empty list. Blank lines and a trailing carriage return are dropped, so
// files with either line ending read the same.
std::vector<std::string> ReadLines(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

std::string ReadFirstLine(const fs::path& file)
{
    std::vector<std::string> lines = ReadLines(file);
    return lines.empty() ? std::string() : lines.front();
}

// Every entry of every class, in name order.
std::vector<fs::path> Entries(const fs::path& classFolder)
{
    std::vector<fs::path> entries;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(classFolder, ec))
        if (entry.is_directory(ec)) entries.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the indexes given by Enumerate stable while
    // the folder is unchanged.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Compares the text exactly, so another spelling of the same node, such as through a symbolic
// link, does not match.
bool IsListedNode(const std::string& path)
{
    std::error_code ec;
    for (const auto& cls : fs::directory_iterator(ClassFolderBackend::Folder(), ec))
        for (const fs::path& entry : Entries(cls.path()))
            if (ReadFirstLine(entry / "node") == path) return true;
    return false;
}

// Returns 0 for a code without a driver request, which Request turns into ERROR_INVALID_FUNCTION.
uint64_t IoctlFor(DWORD code)
{
    switch (code) {
    case IOCTL_KAVRO_USB_WRITE: return KAVRO_USB_IOC_WRITE;
    case IOCTL_KAVRO_USB_READ_REPLY: return KAVRO_USB_IOC_READ_REPLY;
    case IOCTL_KAVRO_USB_READ_STATUS: return KAVRO_USB_IOC_READ_STATUS;
    case IOCTL_KAVRO_USB_ALIVE: return KAVRO_USB_IOC_ALIVE;
    case IOCTL_KAVRO_USB_DEVICE_ID: return KAVRO_USB_IOC_DEVICE_ID;
    case IOCTL_KAVRO_USB_DRIVER_VERSION: return KAVRO_USB_IOC_DRIVER_VERSION;
    default: return 0;
    }
}

// Owns the descriptor and closes it when destroyed.
class NodeChannel final : public Channel {
public:
    explicit NodeChannel(int fd) : fd_(fd) {}
    ~NodeChannel() override { ::close(fd_); }

    DWORD Request(DWORD code, const BYTE* in, DWORD inSize, BYTE* out, DWORD& returned, bool mayPend) override
    {
        const uint64_t request = IoctlFor(code);
        if (request == 0) return ERROR_INVALID_FUNCTION;
        if (code == IOCTL_KAVRO_USB_READ_STATUS && mayPend) {
            pollfd p{fd_, POLLIN, 0};
            // Hang-up and error count as ready too, so the request below can report the failure
            // instead of staying pending for good.
            if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return ERROR_IO_PENDING;
        }
        int rc;
        if (code == IOCTL_KAVRO_USB_WRITE) {
            WriteRecord record{};
            record.length = inSize;
            std::memcpy(record.data, in, inSize);
            rc = ioctl(fd_, request, &record);
        } else {
            PageRecord record{};  // large enough for every read record
            rc = ioctl(fd_, request, &record);
            if (rc == 0) {
                // The size depends on the request code alone. `out` must have room for that many
                // bytes, as no capacity is passed in.
                returned = RequestOutputSize(code);
                std::memcpy(out, record.data, returned);
            }
        }
        return rc == 0 ? 0 : DriverErrorFromErrno(errno);
    }

    // Returns early once a status is ready or the node hangs up; the outcome is left to the next
    // Request.
    void WaitStatus(int timeoutMs) override
    {
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, timeoutMs);
    }

private:
    const int fd_;
};

// Polls the node; after a hang-up, looks for it again until it is back.
class NodeWatch final : public DeviceWatch {
public:
    // The node may be absent at this point; the first Wait that manages to open it then reports
    // Back.
    explicit NodeWatch(std::string path) : path_(std::move(path)) { fd_ = Reopen(); }
    ~NodeWatch() override
    {
        if (fd_ >= 0) ::close(fd_);
    }

    DeviceEvent Wait(int timeoutMs) override
    {
        if (fd_ < 0) {
            fd_ = Reopen();
            if (fd_ >= 0) return DeviceEvent::Back;
            // Sleeps for the time-out so that a caller looping on Wait does not spin while the
            // device is away.
            usleep(static_cast<useconds_t>(timeoutMs) * 1000);
            return DeviceEvent::None;
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return DeviceEvent::None;
        // Gone is reported once per loss, because Lost clears fd_ and the next Wait goes looking
        // for the node again.
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return Lost();
        // The page content is dropped; the caller only learns that a status was read.
        PageRecord page{};
        if (ioctl(fd_, KAVRO_USB_IOC_READ_STATUS, &page) == 0) return DeviceEvent::Status;
        // The device can also vanish between poll and the request, which shows up as one of these
        // codes.
        if (errno == ENODEV || errno == ENXIO) return Lost();
        return DeviceEvent::None;
    }

private:
    int Reopen() const { return ::open(path_.c_str(), O_RDONLY | O_CLOEXEC); }
    DeviceEvent Lost()
    {
        ::close(fd_);
        fd_ = -1;
        return DeviceEvent::Gone;
    }

    const std::string path_;
    int fd_ = -1;
};

}  // namespace

// Looked up again on each call, so a changed registry value applies from the next enumeration or
// open. A missing, empty or non-string value gives the default folder.
std::string ClassFolderBackend::Folder()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPlatformKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        char folder[1024] = {};
        DWORD type = 0;
        DWORD size = sizeof(folder) - 1;
        LONG rc = RegQueryValueExA(key, "UsbClassFolder", nullptr, &type, reinterpret_cast<BYTE*>(folder), &size);
        RegCloseKey(key);
        if (rc == ERROR_SUCCESS && type == REG_SZ && folder[0]) return folder;
    }
    return "/run/kavro/usb";
}

std::vector<InterfaceInfo> ClassFolderBackend::Enumerate(const GUID& interfaceClass)
{
    std::vector<InterfaceInfo> result;
    for (const fs::path& entry : Entries(fs::path(Folder()) / guid::ToString(interfaceClass))) {
        InterfaceInfo info;
        info.path = ReadFirstLine(entry / "node");
        if (info.path.empty()) continue;
        // Counts accepted entries only. If the second of three folders has no node, the first and
        // third get indexes 0 and 1.
        info.enumIndex = static_cast<int>(result.size());
        // From here on a missing file just leaves its field empty and does not drop the device.
        info.hardwareIds = ReadLines(entry / "hardware_id");
        info.classGuidText = ReadFirstLine(entry / "class_guid");
        info.driverKey = ReadFirstLine(entry / "driver_key");
        info.providerName = ReadFirstLine(entry / "provider");
        info.infSection = ReadFirstLine(entry / "inf_section");
        info.driverVersion = ReadFirstLine(entry / "driver_version");
        info.parentService = ReadFirstLine(entry / "parent_service");
        info.grandparentInstanceId = ReadFirstLine(entry / "grandparent_instance_id");
        result.push_back(std::move(info));
    }
    return result;
}

std::unique_ptr<Channel> ClassFolderBackend::Open(const std::string& path, bool, DWORD& error)
{
    if (!IsListedNode(path)) {
        error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = Win32FromErrno(errno);
        return nullptr;
    }
    error = 0;
    // The channel takes over the descriptor and closes it.
    return std::make_unique<NodeChannel>(fd);
}

std::unique_ptr<DeviceWatch> ClassFolderBackend::Watch(const std::string& path)
{
    return std::make_unique<NodeWatch>(path);
}

}  // namespace kp::usb
