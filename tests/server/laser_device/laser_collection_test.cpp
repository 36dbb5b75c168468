// The laser collection: its slots and the device type it reports for each.
#include <gtest/gtest.h>

#include "platform/base/bstr.h"
#include "tests/server/device/device_fixture.h"

namespace {

class LaserCollection : public DeviceTest {};

TEST_F(LaserCollection, DeviceTypeChecksItsIndex)
{
    IKavroLaserDevices* lasers = NewLaserCollection();
    ASSERT_NE(lasers, nullptr);
    BSTR type = nullptr;
    EXPECT_EQ(E_INVALIDARG, lasers->_GetDeviceType(-1, &type));
    EXPECT_EQ(E_INVALIDARG, lasers->_GetDeviceType(101, &type));
    EXPECT_EQ(E_POINTER, lasers->_GetDeviceType(0, nullptr));
    ASSERT_EQ(S_OK, lasers->_GetDeviceType(0, &type));
    EXPECT_EQ(kp::bstr::ToUtf8(type), "Simulator_FiberSwitcher");  // unbound, no stored type
    SysFreeString(type);
    LONG count = 0;
    lasers->get_Count(&count);
    EXPECT_EQ(count, 1);
}

}  // namespace
