// The microscope collection: one per process, 101 device slots in place; slot 0 is the
// simulator, slots 1 to 100 the USB controllers in enumeration order.
#pragma once

#include <string>

#include "framework/contained_array_impl.h"
#include "framework/device_events_proxy.h"
#include "framework/singleton_class_factory.h"
#include "server/device/kavro_qx_device.h"

namespace qxs {

class CKavroQxDevices
    : public CComObjectRootEx<CComMultiThreadModel>,
      public CComCoClass<CKavroQxDevices, &CLSID_KavroQxDevices>,
      public ISupportErrorInfo,
      public IConnectionPointContainerImpl<CKavroQxDevices>,
      // The array of items comes last: the other bases stay near the top of the object.
      public CProxy_IDevicesEvents<CKavroQxDevices>,
      public IContainedArrayImpl<101, 0, CKavroQxDevice, IKavroQxDevice, CContainedItemCopy<CKavroQxDevice, IKavroQxDevice>,
                                 IKavroQxDevices, &IID_IKavroQxDevices, &LIBID_KAVROQXSLib> {
public:
    DECLARE_KOL_SINGLETON(CKavroQxDevices)
    DECLARE_NO_REGISTRY()
    BEGIN_COM_MAP(CKavroQxDevices)
        COM_INTERFACE_ENTRY(IKavroQxDevices)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(CKavroQxDevices)
        CONNECTION_POINT_ENTRY(DIID__IDevicesEvents)
    END_CONNECTION_POINT_MAP()

    CKavroQxDevices();

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
    HRESULT Refresh() override;

    CKavroQxDevice& Device(int slot) { return GetItem(slot); }

    std::string m_strErrorText = "No available devices.";

private:
    void BindSlots();
};

}  // namespace qxs
