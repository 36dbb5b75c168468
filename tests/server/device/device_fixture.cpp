/*
 * Each test gets its own fake USB backend in SetUp and creates its device objects through the New
 * helpers, which put one reference to each into held_. TearDown releases them, so tests use the
 * returned pointers without releasing them. The pump functions dispatch messages on the calling
 * thread, because windows created on it get posted messages only while it serves its queue.
 * TextSink and TextWindow keep the texts they receive for the test to compare.
 */
#include "tests/server/device/device_fixture.h"

#include <filesystem>

#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/testing/sandbox.h"
#include "server/feature_list/device_feature_list.h"
#include "server/mirror/mirror_feature.h"
#include "server/transport/qx_dummy_binding.h"
#include "server/transport/transport_timing.h"
#include "server/transport/usb_device_tables.h"
#include "server/transport/usb_discovery.h"
#include "tests/server/transport/transport_fixture.h"

namespace fs = std::filesystem;

qxs::DeviceServices TestDeviceServices(qxs::CKavroQxDevice& device)
{
    qxs::DeviceServices services;
    services.features =
        qxs::MakeDeviceFeatures(device, [](std::string_view featureClass) { return featureClass != "MirrorFeature"; });
    return services;
}

namespace {
// The comma yields true whatever the call returns, so the factory can be installed by a static
// initializer.
const bool g_servicesInstalled = (qxs::SetDeviceServicesFactory(TestDeviceServices), true);
}  // namespace

HRESULT TextSink::QueryInterface(REFIID riid, void** ppv)
{
    *ppv = nullptr;
    // The three interfaces share one IDispatch pointer, and no reference is counted: the test owns
    // the sink, and Release never deletes it.
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != DIID__IDeviceEvents) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    return S_OK;
}

HRESULT TextSink::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*)
{
    if (p && p->cArgs == 1 && p->rgvarg[0].vt == VT_BSTR) texts.push_back(kp::bstr::ToUtf8(p->rgvarg[0].bstrVal));
    return S_OK;
}

TextWindow::TextWindow()
{
    RECT r{0, 0, 10, 10};
    Create(nullptr, r, u"TextWindow");
}

TextWindow::~TextWindow()
{
    if (IsWindow()) DestroyWindow();
}

LRESULT TextWindow::OnSetText(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (wParam == 2) {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        std::string s;
        // Keeps the low byte of each UTF-16 unit, enough for ASCII; a null lParam records an empty
        // text.
        for (; text && *text; ++text) s.push_back(char(*text));
        texts.push_back(s);
    }
    return 1;
}

CComModule& DeviceModule()
{
    // Built on the first call and never deleted, so it is still there for objects released while
    // the process exits.
    static CComModule* module = [] {
        BEGIN_OBJECT_MAP(ObjectMap)
            OBJECT_ENTRY(CLSID_KavroQxDevices, qxs::CKavroQxDevices)
            OBJECT_ENTRY(CLSID_KavroQxDevice, qxs::CKavroQxDevice)
            OBJECT_ENTRY(CLSID_KavroLaserDevices, qxs::CKavroLaserDevices)
        END_OBJECT_MAP()
        auto* m = new CComModule;
        m->Init(ObjectMap, nullptr, &LIBID_KAVROQXSLib);
        return m;
    }();
    return *module;
}

HRESULT CreateFromModule(REFCLSID clsid, REFIID iid, void** ppv)
{
    CComPtr<IClassFactory> factory;
    HRESULT hr = DeviceModule().GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, iid, ppv);
}

void DeviceTest::SetUp()
{
    // NewDevice does not go through CreateFromModule, so the module is made here first.
    DeviceModule();
    SetVendorSetting(kTestVendor);
    fake_ = std::make_shared<kp::usb::FakeUsbBackend>(qxs::kUsbInterfaceClass);
    kp::usb::SetBackend(fake_);
    qxs::ResetDeviceTables();
    qxs::SetQxDummyTimings({5, 400, 0});
}

void DeviceTest::TearDown()
{
    // Newest first, and while sink_ is still alive, since that is destroyed only with the fixture.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) (*it)->Release();
    held_.clear();
    qxs::SetTransportSleepHook(nullptr);
}

void DeviceTest::PlantSimulator()
{
    const std::string bin = kp::testing::Sandbox::InstallBinDir();
    fs::create_directories(bin);
    fs::copy_file(QX_LIBRARY, bin + "/libQxDummy.so", fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::directory_iterator(QX_DEFAULTS_DIR))
        fs::copy_file(entry.path(), bin + "/" + entry.path().filename().string(), fs::copy_options::overwrite_existing);
}

void DeviceTest::Pump(DWORD ms)
{
    PumpUntil([] { return false; }, ms);
}

bool DeviceTest::PumpUntil(const std::function<bool()>& done, DWORD ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        // Checked after the queue is drained and before the limit, so an ms of 0 still makes one
        // full pass.
        if (done()) return true;
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32
        // ms.
        if (GetTickCount() - start >= ms) return false;
        Sleep(2);
    }
}

void DeviceTest::PumpQuiet(DWORD quietMs, DWORD maxMs)
{
    const DWORD start = GetTickCount();
    DWORD last = start;
    while (GetTickCount() - start < maxMs && GetTickCount() - last < quietMs) {
        MSG msg;
        bool any = false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
            any = true;
        }
        // A pass that dispatched something restarts the quiet period: with quietMs 50 and messages
        // at 0 and 30 ms the loop ends near 80 ms, while steady traffic ends it at maxMs.
        if (any) last = GetTickCount();
        Sleep(2);
    }
}

qxs::CKavroQxDevice* DeviceTest::NewDevice()
{
    CComObject<qxs::CKavroQxDevice>* device = nullptr;
    EXPECT_EQ(S_OK, CComObject<qxs::CKavroQxDevice>::CreateInstance(&device));
    // CComObject's CreateInstance returns an object with a count of zero; this is the reference
    // that TearDown gives back.
    device->AddRef();
    held_.push_back(static_cast<IKavroQxDevice*>(device));
    return device;
}

IKavroQxDevices* DeviceTest::NewCollection()
{
    IKavroQxDevices* devices = nullptr;
    EXPECT_EQ(S_OK, CreateFromModule(CLSID_KavroQxDevices, IID_IKavroQxDevices,
                                                   reinterpret_cast<void**>(&devices)));
    // The class factory already returned a counted reference, so none is added; a null must stay
    // out because TearDown calls Release on each entry.
    if (devices) held_.push_back(devices);
    return devices;
}

IKavroLaserDevices* DeviceTest::NewLaserCollection()
{
    IKavroLaserDevices* devices = nullptr;
    EXPECT_EQ(S_OK, CreateFromModule(CLSID_KavroLaserDevices, IID_IKavroLaserDevices,
                                                   reinterpret_cast<void**>(&devices)));
    if (devices) held_.push_back(devices);
    return devices;
}

int DeviceTest::AddController(DWORD id)
{
    const int dev = fake_->AddDevice({ControllerId()}, id);
    fake_->SetDriverVersion(dev, 0x01, 0x00, 0x00, 0x00);
    return dev;
}

DWORD DeviceTest::Advise(IUnknown* device, TextSink& sink)
{
    CComQIPtr<IConnectionPointContainer> container(device);
    CComPtr<IConnectionPoint> point;
    EXPECT_EQ(S_OK, container->FindConnectionPoint(DIID__IDeviceEvents, &point));
    DWORD cookie = 0;
    EXPECT_EQ(S_OK, point->Advise(&sink, &cookie));
    return cookie;
}
