/*
 * Implements the service control calls on top of unit files and systemctl, without a database of
 * its own. A manager handle fixes the unit folder when it is opened, and service handles made from
 * it copy that folder and add a name. Creating and deleting change the unit file first and then
 * ask for a reload; opening only looks at the file, and stopping goes through systemctl. Since the
 * files are the only record of a service, a handle can outlive the service it names.
 */
#include "platform/service/service_control_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/base/debug.h"
#include "platform/base/descriptor_io.h"
#include "platform/base/errors.h"
#include "platform/kernel/handle_table.h"
#include "platform/service/systemctl.h"
#include "platform/service/unit_file.h"

namespace kp::service {

namespace {

// A manager handle knows the unit folder; a service handle also its name.
class ScObject final : public kern::Object {
public:
    ScObject(std::string folder, std::string name) : folder(std::move(folder)), name(std::move(name)) {}
    // An empty name is what marks a manager, so both kinds share one class and Reference tells
    // them apart.
    bool IsService() const { return !name.empty(); }
    std::string UnitPath() const { return folder + "/" + name + ".service"; }

    const std::string folder;
    const std::string name;

private:
    ~ScObject() override = default;
};

// Callers do not release an object after inserting it; they call Release only on paths that end
// before this.
SC_HANDLE Insert(ScObject* object) { return reinterpret_cast<SC_HANDLE>(kern::InsertHandle(object)); }

// The object behind a manager (wantService false) or service handle; ERROR_INVALID_HANDLE else.
kern::Ref<ScObject> Reference(SC_HANDLE handle, bool wantService)
{
    auto object = kern::ReferenceHandleAs<ScObject>(reinterpret_cast<HANDLE>(handle));
    // A valid handle of the wrong kind is refused here, so a manager handle cannot reach the code
    // that deletes or stops a unit.
    if (object && object->IsService() != wantService) {
        SetLastError(ERROR_INVALID_HANDLE);
        return {};
    }
    return object;
}

// The manager reads a unit it missed when it next starts, so a failed reload is only noted.
void Reload()
{
    if (RunSystemctl({"daemon-reload"}) != 0) kp::debug::Printf("service: the service manager did not reload\n");
}


// Writes `path` only when it does not exist yet: a complete temporary file is linked into
// place, so a reader never sees half a unit and an existing one is never replaced.
DWORD CreateUnitFile(const std::string& folder, const std::string& path, const std::string& text)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return kp::Win32FromErrno(ec.value());
    static std::atomic<uint32_t> counter{0};
    // Process id and counter keep concurrent creators apart, in this process and in others. The
    // file sits beside its target because a hard link cannot cross file systems, and its name,
    // such as "x.service.tmp-1234-0", does not end in a unit suffix.
    std::string temp = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return kp::Win32FromErrno(errno);
    // The data is synced before the link gives it its final name, so that name does not appear
    // ahead of the contents.
    bool written = kp::WriteAll(fd, text.data(), text.size()) == 0 && fsync(fd) == 0;
    // Saved before close can overwrite it; it is used only when the write or the sync failed.
    int err = errno;
    close(fd);
    DWORD result = ERROR_SUCCESS;
    if (!written)
        result = kp::Win32FromErrno(err);
    else if (link(temp.c_str(), path.c_str()) != 0)
        result = errno == EEXIST ? ERROR_SERVICE_EXISTS : kp::Win32FromErrno(errno);
    // Done on success as well: the unit then lives on under its linked name. The result is already
    // fixed, so a failure here does not change it.
    unlink(temp.c_str());
    return result;
}

bool Fail(DWORD code)
{
    SetLastError(code);
    return false;
}

}  // namespace

}  // namespace kp::service

using kp::service::Fail;
using kp::service::Reference;
using kp::service::ScObject;

extern "C" {

SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD)
{
    // An empty machine name means this computer, but an empty database name is refused; only null
    // or the exact name passes.
    if ((machineName && *machineName) || (databaseName && std::strcmp(databaseName, "ServicesActive") != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string folder = kp::service::UnitFolder();
    if (folder.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    return kp::service::Insert(new ScObject(folder, ""));
}

SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR serviceName, LPCSTR displayName, DWORD, DWORD serviceType,
                         DWORD startType, DWORD, LPCSTR binaryPathName, LPCSTR, DWORD*, LPCSTR, LPCSTR, LPCSTR)
{
    auto scm = Reference(manager, false);
    if (!scm) return nullptr;
    if (!serviceName || !kp::service::IsValidServiceName(serviceName)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    // One surrounding pair of quotes is removed, so "/opt/a b" in quotes becomes the bare path.
    // The length test keeps a single quote character from counting as both ends.
    std::string program = binaryPathName ? binaryPathName : "";
    if (program.size() >= 2 && program.front() == '"' && program.back() == '"')
        program = program.substr(1, program.size() - 2);
    std::string text;
    // The order matters: emptiness is tested before the first character is read, and the unit text
    // is built only once the other checks have passed.
    if (serviceType != SERVICE_WIN32_OWN_PROCESS || startType != SERVICE_DEMAND_START || program.empty() ||
        program[0] != '/' || !kp::service::UnitText(displayName ? displayName : serviceName, program, text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Made before the file because it supplies the unit path; when the file cannot be created, the
    // object is released and no handle exists.
    auto* service = new ScObject(scm->folder, serviceName);
    DWORD result = kp::service::CreateUnitFile(scm->folder, service->UnitPath(), text);
    if (result != ERROR_SUCCESS) {
        service->Release();
        SetLastError(result);
        return nullptr;
    }
    // Reached only with the unit in place; the outcome of the reload does not affect the returned
    // handle.
    kp::service::Reload();
    return kp::service::Insert(service);
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD)
{
    auto scm = Reference(manager, false);
    if (!scm) return nullptr;
    if (!serviceName || !kp::service::IsValidServiceName(serviceName)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    auto* service = new ScObject(scm->folder, serviceName);
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts as a service. Any stat
    // failure, whatever its cause, is reported as a missing service.
    if (stat(service->UnitPath().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        service->Release();
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    return kp::service::Insert(service);
}

BOOL DeleteService(SC_HANDLE handle)
{
    auto service = Reference(handle, true);
    if (!service) return FALSE;
    // Only the file goes: a running service is not stopped, and the handle stays open until
    // closed. A second delete through it finds no file and reports that the service does not
    // exist.
    if (unlink(service->UnitPath().c_str()) != 0)
        return Fail(errno == ENOENT ? ERROR_SERVICE_DOES_NOT_EXIST : kp::Win32FromErrno(errno));
    kp::service::Reload();
    return TRUE;
}

BOOL ControlService(SC_HANDLE handle, DWORD control, LPSERVICE_STATUS status)
{
    auto service = Reference(handle, true);
    if (!service) return FALSE;
    if (!status) return Fail(ERROR_INVALID_PARAMETER);
    if (control != SERVICE_CONTROL_STOP) return Fail(ERROR_INVALID_SERVICE_CONTROL);
    int code = kp::service::RunSystemctl({"stop", service->name + ".service"});
    // A negative result leaves the last error as RunSystemctl left it; any other nonzero one is
    // mapped to a fixed code below.
    if (code < 0) return FALSE;
    if (code != 0) return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    *status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
    return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle)
{
    // Accepts manager and service handles alike, but no handle to another type of object.
    if (!kp::kern::ReferenceHandleAs<ScObject>(reinterpret_cast<HANDLE>(handle))) return FALSE;
    return CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}
