#include "server/process/object_map.h"

#include "platform/com/atl/registry_resources.h"
#include "server/device/kavro_laser_devices.h"
#include "server/device/kavro_qx_devices.h"

// The AppID (100) and one script per class (101 to 104).
KP_REGISTRY_SCRIPTS(
    {100, R"(HKCR
{
    NoRemove AppID
    {
        '{45AAE65F-8978-44c2-8B4B-73E776347CDB}' = s 'KavroQxS'
        'KavroQxS.EXE'
        {
            val AppID = s '{45AAE65F-8978-44c2-8B4B-73E776347CDB}'
        }
    }
})"},
    {101, R"(HKCR
{
    Kavro.KavroQxS.KavroQxDevice.1 = s 'KavroQxDevice Class'
    {
        CLSID = s '{20EE0B1C-CAF5-4D07-A2C3-F35310E2C762}'
    }
    Kavro.KavroQxS.KavroQxDevice = s 'KavroQxDevice Class'
    {
        CLSID = s '{20EE0B1C-CAF5-4D07-A2C3-F35310E2C762}'
        CurVer = s 'Kavro.KavroQxS.KavroQxDevice.1'
    }
    NoRemove CLSID
    {
        ForceRemove {20EE0B1C-CAF5-4D07-A2C3-F35310E2C762} = s 'KavroQxDevice Class'
        {
            ProgID = s 'Kavro.KavroQxS.KavroQxDevice.1'
            VersionIndependentProgID = s 'Kavro.KavroQxS.KavroQxDevice'
            ForceRemove 'Programmable'
            LocalServer32 = s '%MODULE%'
            val AppID = s '{45AAE65F-8978-44c2-8B4B-73E776347CDB}'
            'TypeLib' = s '{1FF129F4-F96A-4291-9B4B-AE007FFAD85D}'
        }
    }
})"},
    {102, R"(HKCR
{
    Kavro.KavroQxS.KavroQxDevices.1 = s 'KavroQxDevices Class'
    {
        CLSID = s '{157B7E07-2353-4448-8C70-633A925FABB8}'
    }
    Kavro.KavroQxS.KavroQxDevices = s 'KavroQxDevices Class'
    {
        CLSID = s '{157B7E07-2353-4448-8C70-633A925FABB8}'
        CurVer = s 'Kavro.KavroQxS.KavroQxDevices.1'
    }
    NoRemove CLSID
    {
        ForceRemove {157B7E07-2353-4448-8C70-633A925FABB8} = s 'KavroQxDevices Class'
        {
            ProgID = s 'Kavro.KavroQxS.KavroQxDevices.1'
            VersionIndependentProgID = s 'Kavro.KavroQxS.KavroQxDevices'
            ForceRemove 'Programmable'
            LocalServer32 = s '%MODULE%'
            val AppID = s '{45AAE65F-8978-44c2-8B4B-73E776347CDB}'
            'TypeLib' = s '{1FF129F4-F96A-4291-9B4B-AE007FFAD85D}'
        }
    }
})"},
    {103, R"(HKCR
{
    Kavro.KavroQxS.KavroLaserDevice.1 = s 'KavroLaserDevice Class'
    {
        CLSID = s '{F4C5F142-920D-441F-89B7-CAE6927B7579}'
    }
    Kavro.KavroQxS.KavroLaserDevice = s 'KavroLaserDevice Class'
    {
        CLSID = s '{F4C5F142-920D-441F-89B7-CAE6927B7579}'
        CurVer = s 'Kavro.KavroQxS.KavroLaserDevice.1'
    }
    NoRemove CLSID
    {
        ForceRemove {F4C5F142-920D-441F-89B7-CAE6927B7579} = s 'KavroLaserDevice Class'
        {
            ProgID = s 'Kavro.KavroQxS.KavroLaserDevice.1'
            VersionIndependentProgID = s 'Kavro.KavroQxS.KavroLaserDevice'
            ForceRemove 'Programmable'
            LocalServer32 = s '%MODULE%'
            val AppID = s '{45AAE65F-8978-44c2-8B4B-73E776347CDB}'
            'TypeLib' = s '{1FF129F4-F96A-4291-9B4B-AE007FFAD85D}'
        }
    }
})"},
    {104, R"(HKCR
{
    Kavro.KavroQxS.KavroLaserDevices.1 = s 'KavroLaserDevices Class'
    {
        CLSID = s '{9BFCA202-32B6-4729-ADF8-64DB42FC75E3}'
    }
    Kavro.KavroQxS.KavroLaserDevices = s 'KavroLaserDevices Class'
    {
        CLSID = s '{9BFCA202-32B6-4729-ADF8-64DB42FC75E3}'
        CurVer = s 'Kavro.KavroQxS.KavroLaserDevices.1'
    }
    NoRemove CLSID
    {
        ForceRemove {9BFCA202-32B6-4729-ADF8-64DB42FC75E3} = s 'KavroLaserDevices Class'
        {
            ProgID = s 'Kavro.KavroQxS.KavroLaserDevices.1'
            VersionIndependentProgID = s 'Kavro.KavroQxS.KavroLaserDevices'
            ForceRemove 'Programmable'
            LocalServer32 = s '%MODULE%'
            val AppID = s '{45AAE65F-8978-44c2-8B4B-73E776347CDB}'
            'TypeLib' = s '{1FF129F4-F96A-4291-9B4B-AE007FFAD85D}'
        }
    }
})"});

namespace qxs {

namespace {

template <UINT Id>
HRESULT UpdateScript(BOOL bRegister)
{
    return _pAtlModule ? _pAtlModule->UpdateRegistryFromResource(Id, bRegister) : E_UNEXPECTED;
}

template <UINT Id>
UINT ScriptId()
{
    return Id;
}

}  // namespace

// The classes declare no registry of their own: the program registers them with its scripts.
#define SERVER_OBJECT_ENTRY(clsid, class, id)                                                              \
    {&(clsid), &UpdateScript<id>, &class ::_ClassFactoryCreatorClass::CreateInstance,                       \
     &class ::_CreatorClass::CreateInstance, nullptr, &ScriptId<id>},

_ATL_OBJMAP_ENTRY* ServerObjectMap()
{
    BEGIN_OBJECT_MAP(ObjectMap)
        SERVER_OBJECT_ENTRY(CLSID_KavroQxDevice, CKavroQxDevice, 101)
        SERVER_OBJECT_ENTRY(CLSID_KavroQxDevices, CKavroQxDevices, 102)
        SERVER_OBJECT_ENTRY(CLSID_KavroLaserDevice, CKavroLaserDevice, 103)
        SERVER_OBJECT_ENTRY(CLSID_KavroLaserDevices, CKavroLaserDevices, 104)
    END_OBJECT_MAP()
    return ObjectMap;
}

}  // namespace qxs
