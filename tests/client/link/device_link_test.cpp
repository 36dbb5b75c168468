// The device link's fields, reports and the client-check handshake against a fake device.
#include <gtest/gtest.h>

#include <thread>

#include "client/link/device_link_impl.h"
#include "platform/base/process.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/mutex.h"
#include "tests/client/root/root_fixture.h"

namespace kp::testing {
namespace {

class CTestLink : public CComObjectRootEx<CComMultiThreadModel>,
                  public IDeviceLinkImpl<IDatabase, &IID_IDatabase> {
public:
    BEGIN_COM_MAP(CTestLink)
        COM_INTERFACE_ENTRY(IDatabase)
        COM_INTERFACE_ENTRY(_IDeviceLink)
        COM_INTERFACE_ENTRY2(IDispatch, IDatabase)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()
    HRESULT _OnStatusChanged(BSTR) override { return S_OK; }
    HRESULT ReportError(HRESULT hr, const char* text) override
    {
        return ReportLinkError(hr, text, CLSID_Database, IID_IDatabase);
    }
    std::string StatusText() { return Status(); }
    // The database's own members, which these tests do not reach.
    HRESULT get_Objectives(IDbObjectives**) override { return E_NOTIMPL; }
    HRESULT get_Condensers(IDbCondensers**) override { return E_NOTIMPL; }
    HRESULT get_ExcitationFilters(IDbExcitationFilters**) override { return E_NOTIMPL; }
    HRESULT get_BarrierFilters(IDbBarrierFilters**) override { return E_NOTIMPL; }
    HRESULT get_FilterBlocks(IDbFilterBlocks**) override { return E_NOTIMPL; }
    HRESULT get_DichroicMirrors(IDbDichroicMirrors**) override { return E_NOTIMPL; }
    HRESULT get_ObjectiveTypes(IDbObjectiveTypes**) override { return E_NOTIMPL; }
    HRESULT get_ObjectiveModels(IDbObjectiveModels**) override { return E_NOTIMPL; }
    HRESULT get_ObjectiveMagnifications(IDbObjectiveMagnifications**) override { return E_NOTIMPL; }
    HRESULT get_ObjectiveLyras(IDbObjectiveLyras**) override { return E_NOTIMPL; }
    HRESULT get_ObjectiveWDTypes(IDbObjectiveWDTypes**) override { return E_NOTIMPL; }
    HRESULT get_ObjectiveUsages(IDbObjectiveUsages**) override { return E_NOTIMPL; }
    HRESULT get_PresetObjectives(LONG*) override { return E_NOTIMPL; }
    HRESULT get_PresetCondensers(LONG*) override { return E_NOTIMPL; }
    HRESULT get_PresetExcitationFilters(LONG*) override { return E_NOTIMPL; }
    HRESULT get_PresetBarrierFilters(LONG*) override { return E_NOTIMPL; }
    HRESULT get_PresetFilterBlocks(LONG*) override { return E_NOTIMPL; }
    HRESULT get_PresetDichroicMirrors(LONG*) override { return E_NOTIMPL; }
};

CComPtr<CTestLink> MakeLink()
{
    CComObject<CTestLink>* link = nullptr;
    CComObject<CTestLink>::CreateInstance(&link);
    return CComPtr<CTestLink>(link);
}

std::string ExpectedName()
{
    return "Global\\KavroQxSClientCheck-" + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(GetCurrentThreadId());
}

// A handle on the client-check mutex, as the server's watch holds one (a mutex whose last
// handle closes is gone).
HANDLE Watch(const std::string& name) { return OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str()); }

// What another thread sees when it tries to take the mutex within `ms`.
DWORD TryTake(HANDLE mutex, DWORD ms)
{
    DWORD result = 0xFFFFFFFFu;
    std::thread([&] {
        result = WaitForSingleObject(mutex, ms);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(mutex);
    }).join();
    return result;
}

class DeviceLinkTest : public RootTest {};

TEST_F(DeviceLinkTest, NewObjectHasNoCookieAndNoDevice)
{
    CComPtr<CTestLink> link = MakeLink();
    CComBSTR cookie;
    EXPECT_EQ(S_OK, link->get__LockCookie(&cookie));
    ASSERT_NE(nullptr, cookie.m_str);  // empty, not null
    EXPECT_EQ(0u, cookie.Length());
    EXPECT_EQ(E_POINTER, link->get__LockCookie(nullptr));
    EXPECT_EQ("Not connected.", ErrorDescription());

    CComPtr<IDevice> device;
    EXPECT_EQ(HRESULT(0xE01004B8u), link->get__Device(&device));
    EXPECT_EQ(nullptr, device.p);

    EXPECT_EQ(S_OK, link->put__LockCookie(nullptr));
    cookie.Empty();
    EXPECT_EQ(S_OK, link->get__LockCookie(&cookie));
    EXPECT_EQ(0u, cookie.Length());
    EXPECT_EQ(S_OK, link->put__Device(nullptr));  // nothing bound: no server call
    EXPECT_EQ("Not connected.", link->StatusText());
}

TEST_F(DeviceLinkTest, FirstBindingRegistersTheThreadOnce)
{
    CComPtr<CFakeDevice> device = CFakeDevice::Make();
    CComPtr<CFakeDevice> other = CFakeDevice::Make();
    const std::string name = ExpectedName();
    HANDLE watch = nullptr;
    {
        CComPtr<CTestLink> first = MakeLink();
        ASSERT_EQ(S_OK, first->put__LockCookie(CComBSTR(u"{cookie}")));
        ASSERT_EQ(S_OK, first->put__Device(device));
        EXPECT_EQ((std::vector<std::string>{"GetLongData {cookie} " + name, "SendLongData {cookie} " + name + " 1"}),
                  device->Calls());
        EXPECT_EQ("", first->StatusText());  // "Connected." counts as no description
        watch = Watch(name);
        ASSERT_NE(nullptr, watch);
        EXPECT_EQ(WAIT_TIMEOUT, TryTake(watch, 50));

        // A second object of this thread: the server already watches the name.
        CComPtr<CTestLink> second = MakeLink();
        ASSERT_EQ(S_OK, second->put__Device(device));
        EXPECT_EQ(1, device->CountCalls("SendLongData"));
        EXPECT_EQ(2, device->CountCalls("GetLongData"));

        // Rebinding, another device and unbinding make no further call.
        ASSERT_EQ(S_OK, first->put__Device(device));
        ASSERT_EQ(S_OK, first->put__Device(other));
        ASSERT_EQ(S_OK, first->put__Device(nullptr));
        EXPECT_TRUE(other->Calls().empty());
        EXPECT_EQ(2u + 1u, device->Calls().size());
        EXPECT_EQ("Not connected.", first->StatusText());
        EXPECT_EQ(WAIT_TIMEOUT, TryTake(watch, 50));
    }
    // The owner is gone: the mutex was released normally.
    EXPECT_EQ(WAIT_OBJECT_0, TryTake(watch, 2000));
    CloseHandle(watch);
}

// An object bound on a thread that then ends, destroyed on another: the mutex is neither left
// abandoned (the server would stop) nor kept owned.
TEST_F(DeviceLinkTest, BindingThreadEndsFirstThenOwnerGoesElsewhere)
{
    CComPtr<CFakeDevice> device = CFakeDevice::Make();
    CComPtr<CTestLink> link = MakeLink();
    std::string name;
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        name = ExpectedName();
        link->put__Device(device);
        CoUninitialize();
    }).join();
    ASSERT_EQ(1, device->CountCalls("SendLongData"));
    HANDLE watch = Watch(name);
    ASSERT_NE(nullptr, watch);
    EXPECT_EQ(WAIT_TIMEOUT, TryTake(watch, 100));  // not abandoned by the thread's end
    link.Release();
    EXPECT_EQ(WAIT_OBJECT_0, TryTake(watch, 2000));
    CloseHandle(watch);
}

TEST_F(DeviceLinkTest, DeclinedOrFailedHandshakeStillSucceeds)
{
    CComPtr<CFakeDevice> device = CFakeDevice::Make();
    const std::string name = ExpectedName();
    CComPtr<CTestLink> holder = MakeLink();
    ASSERT_EQ(S_OK, holder->put__Device(device));  // the name is now watched
    CComPtr<CTestLink> link = MakeLink();
    EXPECT_EQ(S_OK, link->put__Device(device));
    CComPtr<IDevice> bound;
    EXPECT_EQ(S_OK, link->get__Device(&bound));
    EXPECT_EQ(static_cast<IDevice*>(device.p), bound.p);
    EXPECT_EQ(1, device->CountCalls("SendLongData"));
}

}  // namespace
}  // namespace kp::testing
