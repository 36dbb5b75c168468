// Looking up a class by its program identifier: HKCR\<ProgID>\CLSID, which registration writes
// for the versioned and the version-independent identifier alike.
#pragma once

#include "platform/base/guid.h"

extern "C" {
// E_INVALIDARG for a null argument. CO_E_CLASSSTRING when the identifier is not registered, is
// empty or names a key path (holds a backslash); *clsid is untouched then.
KP_API HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid);
}
