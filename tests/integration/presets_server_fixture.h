// The library-server fixture with the root's presets object, its device and lock cookie.
#pragma once

#include <string>

#include "tests/integration/library_server_fixture.h"

namespace kp::testing {

inline CComBSTR Text(const std::string& text) { return CComBSTR(kp::text::ToUtf16(text).c_str()); }

class PresetsServerTest : public LibraryServerTest {
protected:
    void SetUp() override
    {
        LibraryServerTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(S_OK, root->get_Presets(&presets));
        ASSERT_TRUE(presets);
        ASSERT_EQ(S_OK, root->get__Device(&device));
        ASSERT_EQ(S_OK, root->get__LockCookie(&cookie));
    }
    void TearDown() override
    {
        presets.Release();
        device.Release();
        LibraryServerTest::TearDown();
    }

    // A number the server's device keeps, read under the root's cookie.
    LONG DeviceLong(const char* selector)
    {
        LONG value = -1;
        EXPECT_EQ(S_OK, device->GetLongData(cookie, Text(selector), &value));
        return value;
    }

    CComPtr<IPresets> presets;
    CComPtr<IDevice> device;
    CComBSTR cookie;
};

}  // namespace kp::testing
