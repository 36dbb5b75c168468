// The accessory tests' fixture: an MTA thread with the parameter library registered in the
// sandbox, a manual accessory clock and a scripted device.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "client/accessory_framework/accessory_clock.h"
#include "tests/client/support/event_recorder.h"
#include "tests/client/support/scripted_device.h"
#include "tests/client/support/test_accessory.h"

namespace kp::testing {

// Ticks stand still until set; each sleep moves them on.
class ManualClock final : public kavroqx::AccessoryClock {
public:
    DWORD Ticks() override { return now.load(); }
    void Sleep(DWORD milliseconds) override
    {
        now += milliseconds;
        ++sleeps;
    }
    std::atomic<DWORD> now{1000};
    std::atomic<int> sleeps{0};
};

class AccessoryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new accessory of class T with one reference; linked to `device` with the cookie "C1".
    template <class T>
    CComPtr<CComObject<T>> Make(bool linked = true)
    {
        CComObject<T>* made = nullptr;
        EXPECT_EQ(S_OK, CComObject<T>::CreateInstance(&made));
        CComPtr<CComObject<T>> object(made);
        if (linked) Link(object.p);
        return object;
    }
    template <class T>
    void Link(T* object)
    {
        BSTR cookie = SysAllocString(u"C1");
        EXPECT_EQ(S_OK, object->put__LockCookie(cookie));
        SysFreeString(cookie);
        EXPECT_EQ(S_OK, object->put__Device(device));
    }

    // The commands sent so far, one text each.
    std::vector<std::string> Sent();

    ManualClock clock;
    CComPtr<ScriptedDevice> device;
    // Outlives the accessories, which release their sinks when they go.
    EventRecorder events;
};

HRESULT RegisterParameterLibrary();
std::string Utf8(BSTR text);
std::string ErrorDescription();

}  // namespace kp::testing
