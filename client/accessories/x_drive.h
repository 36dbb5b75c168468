// CXDrive: the stage's X axis (unit AD, -550000..550000 steps).
#pragma once

#include "client/accessories/stage_drive.h"

class CXDrive : public CStageDrive<CXDrive, IXDrive, &IID_IXDrive, &CLSID_XDrive, AccessoryXDrive, kavroqx::kXAxis> {
public:
    DECLARE_REGISTRY_RESOURCEID(430)
    ACCESSORY_COM_MAP(CXDrive, IID_IPositionAccessory, IXDrive)
};
