// The client-check mutexes live on one thread of the library, the keeper, which exists until
// the process ends. The server watches each mutex and stops when it finds one abandoned; a
// mutex owned by the thread that happened to bind an object would be abandoned when that
// thread ends, or could not be released when another thread destroys the object. Owned by the
// keeper, a mutex is released normally whenever its object goes, and abandoned only when the
// client process dies.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace kavroqx {

// Creates (or opens) the named mutex and takes ownership of it on the keeper thread. Null when
// the keeper or the mutex cannot be made.
HANDLE AcquireClientCheckMutex(const std::string& name);

// Releases one ownership of the mutex on the keeper thread and closes the handle. Null does
// nothing.
void ReleaseClientCheckMutex(HANDLE mutex);

}  // namespace kavroqx
