// The clock the accessories stamp their command ticks with and sleep on while they poll. Tests
// put a manual clock in its place.
#pragma once

#include "platform/base/types.h"

namespace kavroqx {

class AccessoryClock {
public:
    virtual ~AccessoryClock() = default;
    virtual DWORD Ticks() = 0;            // the 32-bit system tick count, in ms
    virtual void Sleep(DWORD milliseconds) = 0;
};

// The clock in use (the system's unless one was installed).
AccessoryClock& CurrentAccessoryClock();
// Installs `clock` (null: the system's again); returns the one it replaces.
AccessoryClock* InstallAccessoryClock(AccessoryClock* clock);

inline DWORD AccessoryTicks() { return CurrentAccessoryClock().Ticks(); }
inline void AccessorySleep(DWORD milliseconds) { CurrentAccessoryClock().Sleep(milliseconds); }

}  // namespace kavroqx
