/*
 * Checks that an interface's identifier can be reached through its C++ type and, printed as text,
 * is the published one.
 */
#include <gtest/gtest.h>

#include "platform/com/automation/oaidl.h"
#include "platform/com/runtime/ocidl.h"

namespace {

// Templates find an interface's identifier through its type, as generated code will.
template <typename Itf>
std::string IidText()
{
    return kp::guid::ToString(kp::IidOf<Itf>());
}

TEST(InterfaceIds, WellKnownValuesReachableByType)
{
    EXPECT_EQ("{00000000-0000-0000-C000-000000000046}", IidText<IUnknown>());
    EXPECT_EQ("{00020400-0000-0000-C000-000000000046}", IidText<IDispatch>());
    EXPECT_EQ("{00020404-0000-0000-C000-000000000046}", IidText<IEnumVARIANT>());
    EXPECT_EQ("{1CF2B120-547D-101B-8E65-08002B2BD119}", IidText<IErrorInfo>());
    EXPECT_EQ("{B196B284-BAB4-101A-B69C-00AA00341D07}", IidText<IConnectionPointContainer>());
    EXPECT_EQ("{A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851}", IidText<IProvideClassInfo2>());
    // Compares addresses: the lookup by type must give the IID_IDispatch object itself and not an
    // equal copy.
    EXPECT_EQ(&IID_IDispatch, &kp::IidOf<IDispatch>());
    EXPECT_EQ(GUID_NULL, IID_NULL);
}

}  // namespace
