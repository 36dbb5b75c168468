// CYDrive: the stage's Y axis (unit AE, -375000..375000 steps).
#pragma once

#include "client/accessories/stage_drive.h"

class CYDrive : public CStageDrive<CYDrive, IYDrive, &IID_IYDrive, &CLSID_YDrive, AccessoryYDrive, kavroqx::kYAxis> {
public:
    DECLARE_REGISTRY_RESOURCEID(431)
    ACCESSORY_COM_MAP(CYDrive, IID_IPositionAccessory, IYDrive)
};
