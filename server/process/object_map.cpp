#include "server/process/object_map.h"

#include "platform/com/atl/class_registry_script.h"
#include "server/laser_device/kavro_laser_devices.h"
#include "server/device/kavro_qx_devices.h"

// A class of the server program: a local server under the program's AppID, with its type library.
#define KAVROQXS_CLASS_SCRIPT(id, Name, Clsid) \
  KP_CLASS_REGISTRY_SCRIPT(id, "Kavro.KavroQxS.", #Name, Clsid, \
    "            ForceRemove 'Programmable'" "\n" \
    "            LocalServer32 = s '%MODULE%'" "\n" \
    "            val AppID = s '{45AAE65F-8978-44c2-8B4B-73E776347CDB}'" "\n", \
    "{1FF129F4-F96A-4291-9B4B-AE007FFAD85D}")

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
    KAVROQXS_CLASS_SCRIPT(101, KavroQxDevice, "{20EE0B1C-CAF5-4D07-A2C3-F35310E2C762}"),
    KAVROQXS_CLASS_SCRIPT(102, KavroQxDevices, "{157B7E07-2353-4448-8C70-633A925FABB8}"),
    KAVROQXS_CLASS_SCRIPT(103, KavroLaserDevice, "{F4C5F142-920D-441F-89B7-CAE6927B7579}"),
    KAVROQXS_CLASS_SCRIPT(104, KavroLaserDevices, "{9BFCA202-32B6-4729-ADF8-64DB42FC75E3}"));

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
