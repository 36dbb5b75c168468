// libKavroQx.so: the client object library's module entry, version marker, class objects and
// registration. Its message table (the parameter objects' texts) comes with the parameter code.
#include "client/accessories/aux_shutter.h"
#include "client/accessories/dia_shutter.h"
#include "client/accessories/dsc.h"
#include "client/accessories/epi_shutter.h"
#include "client/accessories/fiber_illuminator.h"
#include "client/accessories/piezo_z_drive.h"
#include "client/accessories/tirf.h"
#include "client/elements/barrier_filter.h"
#include "client/elements/condenser.h"
#include "client/elements/db_barrier_filter.h"
#include "client/elements/db_condenser.h"
#include "client/elements/db_dichroic_mirror.h"
#include "client/elements/db_excitation_filter.h"
#include "client/elements/excitation_filter.h"
#include "client/laser/lasers.h"
#include "client/laser/qm5r_laser.h"
#include "client/presets/presets.h"
#include "client/root/kavro_qx.h"
#include "platform/com/atl/inproc_server_exports.h"
#include "platform/module/module_entry.h"
#include "platform/module/version_marker.h"

KP_DECLARE_VERSION();

namespace {

KP_REGISTRY_SCRIPTS({201, R"(HKCR
{
    Kavro.QxScope.KavroQx.1 = s 'KavroQx Class'
    {
        CLSID = s '{C8AECBD5-8C65-4D20-A0E1-16685970E760}'
    }
    Kavro.QxScope.KavroQx = s 'KavroQx Class'
    {
        CLSID = s '{C8AECBD5-8C65-4D20-A0E1-16685970E760}'
        CurVer = s 'Kavro.QxScope.KavroQx.1'
    }
    NoRemove CLSID
    {
        ForceRemove {C8AECBD5-8C65-4D20-A0E1-16685970E760} = s 'KavroQx Class'
        {
            ProgID = s 'Kavro.QxScope.KavroQx.1'
            VersionIndependentProgID = s 'Kavro.QxScope.KavroQx'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'
        }
    }
})"},
{202, R"(HKCR
{
    Kavro.QxScope.QM5RLaser.1 = s 'QM5RLaser Class'
    {
        CLSID = s '{92B5945C-2C62-464C-B2ED-CA96C7A65BBB}'
    }
    Kavro.QxScope.QM5RLaser = s 'QM5RLaser Class'
    {
        CLSID = s '{92B5945C-2C62-464C-B2ED-CA96C7A65BBB}'
        CurVer = s 'Kavro.QxScope.QM5RLaser.1'
    }
    NoRemove CLSID
    {
        ForceRemove {92B5945C-2C62-464C-B2ED-CA96C7A65BBB} = s 'QM5RLaser Class'
        {
            ProgID = s 'Kavro.QxScope.QM5RLaser.1'
            VersionIndependentProgID = s 'Kavro.QxScope.QM5RLaser'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'
        }
    }
})"},
{203, R"(HKCR
{
    Kavro.QxScope.Lasers.1 = s 'Lasers Class'
    {
        CLSID = s '{106A7250-087F-4512-AA86-D0B05736E6BE}'
    }
    Kavro.QxScope.Lasers = s 'Lasers Class'
    {
        CLSID = s '{106A7250-087F-4512-AA86-D0B05736E6BE}'
        CurVer = s 'Kavro.QxScope.Lasers.1'
    }
    NoRemove CLSID
    {
        ForceRemove {106A7250-087F-4512-AA86-D0B05736E6BE} = s 'Lasers Class'
        {
            ProgID = s 'Kavro.QxScope.Lasers.1'
            VersionIndependentProgID = s 'Kavro.QxScope.Lasers'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'
        }
    }
})"},
{223, R"(HKCR
{
    Kavro.QxScope.Presets.1 = s 'Presets Class'
    {
        CLSID = s '{0D5DBE8F-3F66-444E-93BF-DF58855B5557}'
    }
    Kavro.QxScope.Presets = s 'Presets Class'
    {
        CLSID = s '{0D5DBE8F-3F66-444E-93BF-DF58855B5557}'
        CurVer = s 'Kavro.QxScope.Presets.1'
    }
    NoRemove CLSID
    {
        ForceRemove {0D5DBE8F-3F66-444E-93BF-DF58855B5557} = s 'Presets Class'
        {
            ProgID = s 'Kavro.QxScope.Presets.1'
            VersionIndependentProgID = s 'Kavro.QxScope.Presets'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'
        }
    }
})"},
{217, R"(HKCR
{
    Kavro.QxScope.PiezoZDrive.1 = s 'PiezoZDrive Class'
    {
        CLSID = s '{1C53E8C6-B22F-4DB1-8923-0EBE92FCB8DE}'
    }
    Kavro.QxScope.PiezoZDrive = s 'PiezoZDrive Class'
    {
        CLSID = s '{1C53E8C6-B22F-4DB1-8923-0EBE92FCB8DE}'
        CurVer = s 'Kavro.QxScope.PiezoZDrive.1'
    }
    NoRemove CLSID
    {
        ForceRemove {1C53E8C6-B22F-4DB1-8923-0EBE92FCB8DE} = s 'PiezoZDrive Class'
        {
            ProgID = s 'Kavro.QxScope.PiezoZDrive.1'
            VersionIndependentProgID = s 'Kavro.QxScope.PiezoZDrive'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'
        }
    }
})"},
{213, R"(HKCR
{
    Kavro.QxScope.TIRF.1 = s 'TIRF Class'
    {
        CLSID = s '{6E276CAE-1ED4-432C-A21A-24F3466F23DD}'
    }
    Kavro.QxScope.TIRF = s 'TIRF Class'
    {
        CLSID = s '{6E276CAE-1ED4-432C-A21A-24F3466F23DD}'
        CurVer = s 'Kavro.QxScope.TIRF.1'
    }
    NoRemove CLSID
    {
        ForceRemove {6E276CAE-1ED4-432C-A21A-24F3466F23DD} = s 'TIRF Class'
        {
            ProgID = s 'Kavro.QxScope.TIRF.1'
            VersionIndependentProgID = s 'Kavro.QxScope.TIRF'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'
        }
    }
})"},
{403, R"(HKCR
{
    Kavro.QxScope.DiaShutter.1 = s 'DiaShutter Class'
    {
        CLSID = s '{ABC440AE-5650-4202-9034-40337B9A6C53}'
    }
    Kavro.QxScope.DiaShutter = s 'DiaShutter Class'
    {
        CLSID = s '{ABC440AE-5650-4202-9034-40337B9A6C53}'
        CurVer = s 'Kavro.QxScope.DiaShutter.1'
    }
    NoRemove CLSID
    {
        ForceRemove {ABC440AE-5650-4202-9034-40337B9A6C53} = s 'DiaShutter Class'
        {
            ProgID = s 'Kavro.QxScope.DiaShutter.1'
            VersionIndependentProgID = s 'Kavro.QxScope.DiaShutter'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'
        }
    }
})"},
{404, R"(HKCR
{
    Kavro.QxScope.EpiShutter.1 = s 'EpiShutter Class'
    {
        CLSID = s '{EF00202B-B851-49DF-9A34-0426E82335FC}'
    }
    Kavro.QxScope.EpiShutter = s 'EpiShutter Class'
    {
        CLSID = s '{EF00202B-B851-49DF-9A34-0426E82335FC}'
        CurVer = s 'Kavro.QxScope.EpiShutter.1'
    }
    NoRemove CLSID
    {
        ForceRemove {EF00202B-B851-49DF-9A34-0426E82335FC} = s 'EpiShutter Class'
        {
            ProgID = s 'Kavro.QxScope.EpiShutter.1'
            VersionIndependentProgID = s 'Kavro.QxScope.EpiShutter'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'
        }
    }
})"},
{405, R"(HKCR
{
    Kavro.QxScope.AuxShutter.1 = s 'AuxShutter Class'
    {
        CLSID = s '{7943EA6C-E449-4437-A53D-6ADC983E0285}'
    }
    Kavro.QxScope.AuxShutter = s 'AuxShutter Class'
    {
        CLSID = s '{7943EA6C-E449-4437-A53D-6ADC983E0285}'
        CurVer = s 'Kavro.QxScope.AuxShutter.1'
    }
    NoRemove CLSID
    {
        ForceRemove {7943EA6C-E449-4437-A53D-6ADC983E0285} = s 'AuxShutter Class'
        {
            ProgID = s 'Kavro.QxScope.AuxShutter.1'
            VersionIndependentProgID = s 'Kavro.QxScope.AuxShutter'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'
        }
    }
})"},
{418, R"(HKCR
{
    Kavro.QxScope.DSC.1 = s 'DSC Class'
    {
        CLSID = s '{A1F0FB23-37AD-4D44-A18F-10D3909BE885}'
    }
    Kavro.QxScope.DSC = s 'DSC Class'
    {
        CLSID = s '{A1F0FB23-37AD-4D44-A18F-10D3909BE885}'
        CurVer = s 'Kavro.QxScope.DSC.1'
    }
    NoRemove CLSID
    {
        ForceRemove {A1F0FB23-37AD-4D44-A18F-10D3909BE885} = s 'DSC Class'
        {
            ProgID = s 'Kavro.QxScope.DSC.1'
            VersionIndependentProgID = s 'Kavro.QxScope.DSC'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'
        }
    }
})"},
{402, R"(HKCR
{
    Kavro.QxScope.FiberIlluminator.1 = s 'FiberIlluminator Class'
    {
        CLSID = s '{2504B163-104C-4D4F-AC6B-9DA13801B533}'
    }
    Kavro.QxScope.FiberIlluminator = s 'FiberIlluminator Class'
    {
        CLSID = s '{2504B163-104C-4D4F-AC6B-9DA13801B533}'
        CurVer = s 'Kavro.QxScope.FiberIlluminator.1'
    }
    NoRemove CLSID
    {
        ForceRemove {2504B163-104C-4D4F-AC6B-9DA13801B533} = s 'FiberIlluminator Class'
        {
            ProgID = s 'Kavro.QxScope.FiberIlluminator.1'
            VersionIndependentProgID = s 'Kavro.QxScope.FiberIlluminator'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'
        }
    }
})"});

BEGIN_OBJECT_MAP(ObjectMap)
    OBJECT_ENTRY(CLSID_KavroQx, CKavroQx)
    OBJECT_ENTRY(CLSID_QM5RLaser, CQM5RLaser)
    OBJECT_ENTRY(CLSID_Lasers, CLasers)
    OBJECT_ENTRY(CLSID_Presets, CPresets)
    OBJECT_ENTRY(CLSID_PiezoZDrive, CPiezoZDrive)
    OBJECT_ENTRY(CLSID_TIRF, CTIRF)
    OBJECT_ENTRY(CLSID_Condenser, CCondenser)
    OBJECT_ENTRY(CLSID_ExcitationFilter, CExcitationFilter)
    OBJECT_ENTRY(CLSID_BarrierFilter, CBarrierFilter)
    OBJECT_ENTRY(CLSID_DbCondenser, CDbCondenser)
    OBJECT_ENTRY(CLSID_DbExcitationFilter, CDbExcitationFilter)
    OBJECT_ENTRY(CLSID_DbBarrierFilter, CDbBarrierFilter)
    OBJECT_ENTRY(CLSID_DbDichroicMirror, CDbDichroicMirror)
    OBJECT_ENTRY(CLSID_DiaShutter, CDiaShutter)
    OBJECT_ENTRY(CLSID_EpiShutter, CEpiShutter)
    OBJECT_ENTRY(CLSID_AuxShutter, CAuxShutter)
    OBJECT_ENTRY(CLSID_DSC, CDSC)
    OBJECT_ENTRY(CLSID_FiberIlluminator, CFiberIlluminator)
END_OBJECT_MAP()

CComModule* const g_module = new CComModule;  // immortal: objects may outlive static destructors

BOOL Entry(HMODULE self, DWORD reason)
{
    if (reason == DLL_PROCESS_ATTACH) g_module->Init(ObjectMap, self, &LIBID_QXSCOPELib);
    return TRUE;
}
KP_MODULE_ENTRY(Entry);

}  // namespace

KP_INPROC_CLASS_OBJECT_EXPORTS(g_module)

extern "C" KP_API HRESULT DllRegisterServer()
{
    KP_MODULE_USE();
    return g_module->RegisterServer(TRUE);
}

extern "C" KP_API HRESULT DllUnregisterServer()
{
    KP_MODULE_USE();
    return g_module->UnregisterServer(TRUE);
}
