// The laser collection: one per process, 101 laser device slots in place; slot 0 is the
// simulator, slots 1 to 100 the USB laser units in enumeration order.
#pragma once

#include <string>

#include "framework/contained_array_impl.h"
#include "framework/device_events_proxy.h"
#include "framework/singleton_class_factory.h"
#include "server/laser_device/kavro_laser_device.h"

namespace qxs {

class CKavroLaserDevices
    : public CComObjectRootEx<CComMultiThreadModel>,
      public CComCoClass<CKavroLaserDevices, &CLSID_KavroLaserDevices>,
      public ISupportErrorInfo,
      public IConnectionPointContainerImpl<CKavroLaserDevices>,
      // The array of items comes last: the other bases stay near the top of the object.
      public CProxy_IDevicesEvents<CKavroLaserDevices>,
      public IContainedArrayImpl<101, 0, CKavroLaserDevice, IKavroLaserDevice,
                                 CContainedItemCopy<CKavroLaserDevice, IKavroLaserDevice>, IKavroLaserDevices,
                                 &IID_IKavroLaserDevices, &LIBID_KAVROQXSLib> {
public:
    DECLARE_KOL_SINGLETON(CKavroLaserDevices)
    DECLARE_NO_REGISTRY()
    BEGIN_COM_MAP(CKavroLaserDevices)
        COM_INTERFACE_ENTRY(IKavroLaserDevices)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(CKavroLaserDevices)
        CONNECTION_POINT_ENTRY(DIID__IDevicesEvents)
    END_CONNECTION_POINT_MAP()

    CKavroLaserDevices();

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
    HRESULT Refresh() override;
    HRESULT _GetDeviceType(LONG index, BSTR* pVal) override;

    std::string m_strErrorText = "No available devices.";

private:
    void BindSlots();
};

}  // namespace qxs
