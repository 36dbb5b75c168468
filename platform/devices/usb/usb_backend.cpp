/*
 * Keeps the process-wide backend in one slot behind a mutex. CurrentBackend fills an empty slot
 * with a ClassFolderBackend, so SetBackend with null brings the default back at the next call.
 */
#include "platform/devices/usb/usb_backend.h"

#include <mutex>

#include "platform/devices/usb/class_folder_backend.h"

namespace kp::usb {

namespace {
std::mutex& BackendLock()
{
    static std::mutex& lock = *new std::mutex;
    return lock;
}
std::shared_ptr<Backend>& Installed()
{
    static std::shared_ptr<Backend>& backend = *new std::shared_ptr<Backend>;
    return backend;
}
}  // namespace

std::shared_ptr<Backend> CurrentBackend()
{
    std::lock_guard<std::mutex> guard(BackendLock());
    std::shared_ptr<Backend>& backend = Installed();
    if (!backend) backend = std::make_shared<ClassFolderBackend>();
    return backend;
}

void SetBackend(std::shared_ptr<Backend> backend)
{
    std::lock_guard<std::mutex> guard(BackendLock());
    Installed() = std::move(backend);
}

std::vector<InterfaceInfo> EnumerateInterfaces(const GUID& interfaceClass)
{
    // The returned shared_ptr keeps the backend alive through Enumerate, even if SetBackend
    // replaces it meanwhile.
    return CurrentBackend()->Enumerate(interfaceClass);
}

}  // namespace kp::usb
