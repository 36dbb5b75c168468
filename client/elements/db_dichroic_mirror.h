// A dichroic mirror entry of the optical-element database (device code DM, names "DMC"/"cDMS").
#pragma once

#include "client/elements/db_filter_entry.h"

class CDbDichroicMirror : public CDbFilterEntry<CDbDichroicMirror, IDbDichroicMirror, &IID_IDbDichroicMirror,
                                                &CLSID_DbDichroicMirror, 'D', 'M', 6,
                                                kavroqx::CompositionPart::DichroicMirror> {
public:
    DECLARE_REGISTRY_RESOURCEID(416)
    DECLARE_AGGREGATABLE(CDbDichroicMirror)
};
