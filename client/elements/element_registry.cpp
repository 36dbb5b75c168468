// Registry scripts of the optical element classes: in-process, threading model Both, under
// the versioned and the version-independent program identifier.
#include "platform/com/atl/registry_resources.h"

namespace {

KP_REGISTRY_SCRIPTS({410, R"(HKCR
{
    Kavro.QxScope.Condenser.1 = s 'Condenser Class'
    {
        CLSID = s '{7DAB053D-1EE0-4DDD-A6AC-C8CCF33380BA}'
    }
    Kavro.QxScope.Condenser = s 'Condenser Class'
    {
        CLSID = s '{7DAB053D-1EE0-4DDD-A6AC-C8CCF33380BA}'
        CurVer = s 'Kavro.QxScope.Condenser.1'
    }
    NoRemove CLSID
    {
        ForceRemove {7DAB053D-1EE0-4DDD-A6AC-C8CCF33380BA} = s 'Condenser Class'
        {
            ProgID = s 'Kavro.QxScope.Condenser.1'
            VersionIndependentProgID = s 'Kavro.QxScope.Condenser'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'
        }
    }
})"},
{411, R"(HKCR
{
    Kavro.QxScope.ExcitationFilter.1 = s 'ExcitationFilter Class'
    {
        CLSID = s '{B805E363-7DE1-43AE-9F63-2653D9AEDC60}'
    }
    Kavro.QxScope.ExcitationFilter = s 'ExcitationFilter Class'
    {
        CLSID = s '{B805E363-7DE1-43AE-9F63-2653D9AEDC60}'
        CurVer = s 'Kavro.QxScope.ExcitationFilter.1'
    }
    NoRemove CLSID
    {
        ForceRemove {B805E363-7DE1-43AE-9F63-2653D9AEDC60} = s 'ExcitationFilter Class'
        {
            ProgID = s 'Kavro.QxScope.ExcitationFilter.1'
            VersionIndependentProgID = s 'Kavro.QxScope.ExcitationFilter'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'
        }
    }
})"},
{412, R"(HKCR
{
    Kavro.QxScope.BarrierFilter.1 = s 'BarrierFilter Class'
    {
        CLSID = s '{9D236572-30C1-44ED-8B96-165B33FC4280}'
    }
    Kavro.QxScope.BarrierFilter = s 'BarrierFilter Class'
    {
        CLSID = s '{9D236572-30C1-44ED-8B96-165B33FC4280}'
        CurVer = s 'Kavro.QxScope.BarrierFilter.1'
    }
    NoRemove CLSID
    {
        ForceRemove {9D236572-30C1-44ED-8B96-165B33FC4280} = s 'BarrierFilter Class'
        {
            ProgID = s 'Kavro.QxScope.BarrierFilter.1'
            VersionIndependentProgID = s 'Kavro.QxScope.BarrierFilter'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'
        }
    }
})"},
{413, R"(HKCR
{
    Kavro.QxScope.DbCondenser.1 = s 'DbCondenser Class'
    {
        CLSID = s '{DDD42AC1-B538-4C62-B362-FEF50C7F6594}'
    }
    Kavro.QxScope.DbCondenser = s 'DbCondenser Class'
    {
        CLSID = s '{DDD42AC1-B538-4C62-B362-FEF50C7F6594}'
        CurVer = s 'Kavro.QxScope.DbCondenser.1'
    }
    NoRemove CLSID
    {
        ForceRemove {DDD42AC1-B538-4C62-B362-FEF50C7F6594} = s 'DbCondenser Class'
        {
            ProgID = s 'Kavro.QxScope.DbCondenser.1'
            VersionIndependentProgID = s 'Kavro.QxScope.DbCondenser'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'
        }
    }
})"},
{414, R"(HKCR
{
    Kavro.QxScope.DbExcitationFilter.1 = s 'DbExcitationFilter Class'
    {
        CLSID = s '{30FDEFF1-CEFA-4269-8AB7-9480818E0A5A}'
    }
    Kavro.QxScope.DbExcitationFilter = s 'DbExcitationFilter Class'
    {
        CLSID = s '{30FDEFF1-CEFA-4269-8AB7-9480818E0A5A}'
        CurVer = s 'Kavro.QxScope.DbExcitationFilter.1'
    }
    NoRemove CLSID
    {
        ForceRemove {30FDEFF1-CEFA-4269-8AB7-9480818E0A5A} = s 'DbExcitationFilter Class'
        {
            ProgID = s 'Kavro.QxScope.DbExcitationFilter.1'
            VersionIndependentProgID = s 'Kavro.QxScope.DbExcitationFilter'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'
        }
    }
})"},
{415, R"(HKCR
{
    Kavro.QxScope.DbBarrierFilter.1 = s 'DbBarrierFilter Class'
    {
        CLSID = s '{4225D7BB-3F6B-4E83-BE7C-D7B098C62E01}'
    }
    Kavro.QxScope.DbBarrierFilter = s 'DbBarrierFilter Class'
    {
        CLSID = s '{4225D7BB-3F6B-4E83-BE7C-D7B098C62E01}'
        CurVer = s 'Kavro.QxScope.DbBarrierFilter.1'
    }
    NoRemove CLSID
    {
        ForceRemove {4225D7BB-3F6B-4E83-BE7C-D7B098C62E01} = s 'DbBarrierFilter Class'
        {
            ProgID = s 'Kavro.QxScope.DbBarrierFilter.1'
            VersionIndependentProgID = s 'Kavro.QxScope.DbBarrierFilter'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'
        }
    }
})"},
{416, R"(HKCR
{
    Kavro.QxScope.DbDichroicMirror.1 = s 'DbDichroicMirror Class'
    {
        CLSID = s '{82446EFA-167D-4DE0-B14C-64CBA9E3AA16}'
    }
    Kavro.QxScope.DbDichroicMirror = s 'DbDichroicMirror Class'
    {
        CLSID = s '{82446EFA-167D-4DE0-B14C-64CBA9E3AA16}'
        CurVer = s 'Kavro.QxScope.DbDichroicMirror.1'
    }
    NoRemove CLSID
    {
        ForceRemove {82446EFA-167D-4DE0-B14C-64CBA9E3AA16} = s 'DbDichroicMirror Class'
        {
            ProgID = s 'Kavro.QxScope.DbDichroicMirror.1'
            VersionIndependentProgID = s 'Kavro.QxScope.DbDichroicMirror'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{5E1B6A01-3F6C-4B52-9A27-0C4D8E7F1A00}'
        }
    }
})"});

}  // namespace
