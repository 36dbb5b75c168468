// The minimal ITypeInfo over an interface description (attributes, members, documentation,
// names and late-bound calls) or an enumeration (its constants), and ITypeLib over a library.
#pragma once

#include "platform/com/automation/description.h"

namespace kp::com {

// A new type information object (one reference) for `desc`.
KP_API ITypeInfo* CreateDescriptionTypeInfo(const InterfaceDesc& desc);
KP_API ITypeInfo* CreateEnumTypeInfo(const EnumDesc& desc);
KP_API ITypeLib* CreateDescriptionTypeLib(const LibraryDesc& desc);

}  // namespace kp::com

// The type library of a loaded module's descriptions: major version as given, minor at least.
KP_API HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** out);
