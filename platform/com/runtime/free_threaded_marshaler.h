// Markers of objects that may be called from any thread: IAgileObject, and the free-threaded
// marshaler an object aggregates to answer IMarshal.
#pragma once

#include "platform/com/runtime/unknwn.h"

// Answered by an object that may be used directly from any apartment.
struct IAgileObject : IUnknown {
protected:
    ~IAgileObject() = default;
};
KP_DECLARE_IID(IAgileObject, "94EA2B94-E9CC-49E0-C0FF-EE64CA8F5B90");

// Only the free-threaded marshaler answers it here; nothing calls its members.
struct IMarshal : IUnknown {
protected:
    ~IMarshal() = default;
};
KP_DECLARE_IID(IMarshal, "00000003-0000-0000-C000-000000000046");

extern "C" {
// The inner, non-delegating IUnknown of a free-threaded marshaler aggregated by `outer`;
// the outer object hands IID_IMarshal queries to it.
KP_API HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshaler);
}

namespace kp::com {
// True when `itf`'s object answers IMarshal with the free-threaded marshaler.
KP_API bool AggregatesFreeThreadedMarshaler(IUnknown* itf);
}  // namespace kp::com
