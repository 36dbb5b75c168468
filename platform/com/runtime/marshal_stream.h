// Handing an interface pointer to another thread: the marshalling thread writes an object
// reference into a stream, the other thread reads it back as a pointer it may call.
#pragma once

#include "platform/com/runtime/unknwn.h"

// Only marshal streams exist; nothing reads or writes them but the two calls below.
struct IStream : IUnknown {
protected:
    ~IStream() = default;
};
KP_DECLARE_IID(IStream, "0000000C-0000-0000-C000-000000000046");

extern "C" {
// The stream names the object and its apartment and holds one reference on it until it is
// read (or released unread).
KP_API HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, IUnknown* pUnk, IStream** ppStm);
// Gives the object itself on its own apartment (or when it is agile), else a proxy whose
// calls run on the object's apartment. Releases the stream whatever the outcome.
KP_API HRESULT CoGetInterfaceAndReleaseStream(IStream* pStm, REFIID iid, void** ppv);
}
