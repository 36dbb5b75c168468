// Named objects shared between processes: one small file per name in RT/objects, mapped
// shared, with a table of the processes that hold it. All names live in one per-user
// namespace ("Global\" and "Local\" are dropped).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/kernel_object.h"

namespace kp::kern {

enum class NamedKind : uint32_t { Event = 1, Mutex = 2 };

// The namespace key of a Win32 object name; false with the last error for a bad name.
bool NamespaceKey(const char* name, std::string& key);

class NamedMapping {
public:
    NamedMapping(std::string dir, std::string path, void* base);
    // Drops this process's hold; the last holder removes the file.
    ~NamedMapping();
    NamedMapping(const NamedMapping&) = delete;
    NamedMapping& operator=(const NamedMapping&) = delete;

    void* State() const;
    // Leaves the memory mapped after the hold is dropped (something of ours still points into it).
    void KeepMapped() { keepMapped_ = true; }

private:
    std::string dir_;
    std::string path_;
    void* base_;
    bool keepMapped_ = false;
};

// Opens the object file of `key`, or with `create` makes it when it is missing or stale.
// `init` prepares the state of a new file before any other process can open it.
// Fails (null, last error) with ERROR_FILE_NOT_FOUND, ERROR_INVALID_HANDLE for a name of
// another kind, ERROR_ACCESS_DENIED for a refused runtime directory.
std::unique_ptr<NamedMapping> OpenNamedObject(const std::string& key, NamedKind kind, bool create,
                                              const std::function<void(void* state)>& init, bool* existed);

// The handle of a named object, created (`create`) or opened. `make` wraps a mapping in this
// process's object for the name; `isKind` tells whether an object found by name is of this kind.
// After a create the last error is ERROR_ALREADY_EXISTS when the name existed, else 0.
HANDLE OpenNamedHandle(const char* name, NamedKind kind, bool create, const std::function<void(void* state)>& init,
                       const std::function<Object*(std::unique_ptr<NamedMapping>, const std::string& key)>& make,
                       bool (*isKind)(Object*));

// The live processes that hold the object of `name` open (each once); empty when there is none.
// Lets a process see that another one has opened an object, e.g. the mutex it waits on.
KP_API std::vector<DWORD> NamedObjectHolders(const char* name);

// One local object per name, so that all handles of a process reach the same waiters.
std::unique_lock<std::recursive_mutex> LockLocalNames();
// The local object of `key` with a new reference, or null.
Object* FindLocalName(const std::string& key);
void AddLocalName(const std::string& key, Object* object);
void RemoveLocalName(const std::string& key, Object* object);

}  // namespace kp::kern
