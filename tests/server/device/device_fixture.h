// Shared set-up of the device object tests: the fake USB controllers, the simulator planted in
// the sandbox's install folder with quick reply polls, the classes in a module's object map,
// and a message pump for the device windows (they belong to the test's thread).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/fake_usb_backend.h"
#include "server/laser_device/kavro_laser_devices.h"
#include "server/device/device_services.h"
#include "server/device/kavro_qx_devices.h"

// A sink of _IDeviceEvents that keeps every text.
class TextSink final : public IDispatch {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override;

    std::vector<std::string> texts;
};

// A window of the test's thread that keeps every WM_SETTEXT with wParam 2.
class TextWindow : public CWindowImpl<TextWindow> {
public:
    BEGIN_MSG_MAP(TextWindow)
        MESSAGE_HANDLER(WM_SETTEXT, OnSetText)
    END_MSG_MAP()
    TextWindow();
    ~TextWindow() override;
    LRESULT OnSetText(UINT, WPARAM wParam, LPARAM lParam, BOOL&);

    std::vector<std::string> texts;
};

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The simulator library and its ini files in the install folder.
    static void PlantSimulator();
    // Dispatches the thread's messages for `ms`.
    static void Pump(DWORD ms);
    // Dispatches until `done` or `ms` have passed; true when done.
    static bool PumpUntil(const std::function<bool()>& done, DWORD ms);
    // Dispatches until no message came for `quietMs`.
    static void PumpQuiet(DWORD quietMs, DWORD maxMs = 10000);

    // A stand-alone device (slot 0), with one reference held by the test.
    qxs::CKavroQxDevice* NewDevice();
    IKavroQxDevices* NewCollection();
    IKavroLaserDevices* NewLaserCollection();
    // A controller answering as controller type 0 (one synchronous handle).
    int AddController(DWORD id);
    DWORD Advise(IUnknown* device, TextSink& sink);

    std::shared_ptr<kp::usb::FakeUsbBackend> fake_;
    TextSink sink_;  // outlives the devices it is advised on
    std::vector<IUnknown*> held_;
};

// The services devices made in a test get unless the test installs others: the program's
// features, without its mirror services. Installed before any test runs.
qxs::DeviceServices TestDeviceServices(qxs::CKavroQxDevice& device);

CComModule& DeviceModule();
// Through the class object of the module's map.
HRESULT CreateFromModule(REFCLSID clsid, REFIID iid, void** ppv);
