// Interface identifiers by type: g++ has no __uuidof, so every interface declaration
// specialises kp::IidTraits through KP_DECLARE_IID and templates ask kp::IidOf<T>().
#pragma once

#include "platform/base/guid.h"

namespace kp {

template <typename Interface>
struct IidTraits;  // no primary definition: an undeclared interface does not compile

template <typename Interface>
constexpr const IID& IidOf()
{
    return IidTraits<Interface>::iid;
}

}  // namespace kp

// At global scope after the interface: defines IID_<Itf> and ties it to the type.
// The text is the GUID without braces, e.g. "00000000-0000-0000-C000-000000000046".
#define KP_DECLARE_IID(Itf, text)                                       \
    inline constexpr IID IID_##Itf = ::kp::guid::Make("{" text "}");    \
    template <>                                                         \
    struct kp::IidTraits<Itf> {                                         \
        static constexpr const IID& iid = IID_##Itf;                    \
    }
