// CLightPathDrive: the light path selector (unit A9). It reads which port kind sits at each
// of its four positions; defining ports and changing the path by kind are not available.
#pragma once

#include "client/accessories/plain_turret.h"

class CLightPathDrive : public CPlainTurret<CLightPathDrive, ILightPathDrive, &IID_ILightPathDrive, &CLSID_LightPathDrive,
                                            AccessoryLightPathDrive> {
public:
    DECLARE_REGISTRY_RESOURCEID(463)

    HRESULT DefineLightPathPort(EnumLightPath, EnumLightPath) override { return ReportError(E_NOTIMPL, ""); }
    HRESULT ChangeLightPath(EnumLightPath) override { return ReportError(E_NOTIMPL, ""); }

    HRESULT ReadLightPathPort(LONG lPosition, EnumLightPath* pVal) override
    {
        if (!pVal) return ReportError(E_POINTER, "");
        CComPtr<IDevice> device = BoundDevice();
        if (!device) return ReportError(kavroqx::kErrorNoDevice, "");
        *pVal = EnumLightPath(-1);
        std::string reply = "1,2,3,4";
        const HRESULT hr = kavroqx::QueryDeviceString(device, LockCookie(), "19A9", &reply);
        if (FAILED(hr)) return ReportError(hr, "");
        const auto kinds = kavroqx::ReadReplyFields(reply, 4);
        if (lPosition >= 1 && lPosition <= 4) *pVal = EnumLightPath(kinds[size_t(lPosition - 1)]);
        return S_OK;
    }
};
