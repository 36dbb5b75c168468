// The minimal ITypeInfo over an interface description: attributes, documentation, names
// and late-bound calls.
#pragma once

#include "platform/com/automation/description.h"

namespace kp::com {

// A new type information object (one reference) for `desc`.
KP_API ITypeInfo* CreateDescriptionTypeInfo(const InterfaceDesc& desc);

}  // namespace kp::com
