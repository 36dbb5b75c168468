// libKavroQx.so: the client object library's module entry, version marker, class objects and
// registration. Its message table (the parameter objects' texts) comes with the parameter code.
#include "client/accessories/analyzer.h"
#include "client/accessories/aux_shutter.h"
#include "client/accessories/dia_lamp.h"
#include "client/accessories/barrier_filter_wheel.h"
#include "client/accessories/condenser_cassette.h"
#include "client/accessories/excitation_filter_wheel.h"
#include "client/accessories/light_path_drive.h"
#include "client/accessories/nosepiece.h"
#include "client/accessories/dia_shutter.h"
#include "client/accessories/dsc.h"
#include "client/accessories/epi_shutter.h"
#include "client/accessories/ergo_controller.h"
#include "client/accessories/fiber_illuminator.h"
#include "client/accessories/lyra.h"
#include "client/accessories/main_controller.h"
#include "client/accessories/filter_block_cassette.h"
#include "client/accessories/piezo_z_drive.h"
#include "client/accessories/remote_controller.h"
#include "client/accessories/tirf.h"
#include "client/accessories/x_drive.h"
#include "client/accessories/y_drive.h"
#include "client/accessories/z_drive.h"
#include "client/elements/barrier_filter.h"
#include "client/elements/barrier_filters.h"
#include "client/elements/condenser.h"
#include "client/elements/condensers.h"
#include "client/elements/db_barrier_filter.h"
#include "client/elements/db_condenser.h"
#include "client/elements/db_dichroic_mirror.h"
#include "client/elements/database.h"
#include "client/elements/db_filter_block.h"
#include "client/elements/db_objective.h"
#include "client/elements/filter_block.h"
#include "client/elements/filter_blocks.h"
#include "client/elements/objective.h"
#include "client/elements/objectives.h"
#include "client/elements/db_excitation_filter.h"
#include "client/elements/excitation_filter.h"
#include "client/elements/excitation_filters.h"
#include "client/laser/lasers.h"
#include "client/laser/qm5r_laser.h"
#include "client/presets/presets.h"
#include "client/registration/class_registry_script.h"
#include "client/root/kavro_qx.h"
#include "platform/com/atl/inproc_server_exports.h"
#include "platform/module/module_entry.h"
#include "platform/module/version_marker.h"

KP_DECLARE_VERSION();

namespace {

// Each entry pairs a number with the script text the macro builds for one class. The name is
// stringized as written: XDrive gives Kavro.QxScope.XDrive.1 and Kavro.QxScope.XDrive, both
// described as XDrive Class, with CurVer leading from the second to the first. Renaming an
// argument therefore changes the identifiers clients look up. The braced text has to equal the
// CLSID constant of the same class in ObjectMap: COM finds the library through the registered text
// and then asks it for a class object by that identifier, so a mismatch would find none.
KP_REGISTRY_SCRIPTS(
    KAVROQX_CLASS_SCRIPT(201, KavroQx, "{C8AECBD5-8C65-4D20-A0E1-16685970E760}"),
    KAVROQX_CLASS_SCRIPT(202, QM5RLaser, "{92B5945C-2C62-464C-B2ED-CA96C7A65BBB}"),
    KAVROQX_CLASS_SCRIPT(203, Lasers, "{106A7250-087F-4512-AA86-D0B05736E6BE}"),
    KAVROQX_CLASS_SCRIPT(223, Presets, "{0D5DBE8F-3F66-444E-93BF-DF58855B5557}"),
    KAVROQX_CLASS_SCRIPT(217, PiezoZDrive, "{1C53E8C6-B22F-4DB1-8923-0EBE92FCB8DE}"),
    KAVROQX_CLASS_SCRIPT(213, TIRF, "{6E276CAE-1ED4-432C-A21A-24F3466F23DD}"),
    KAVROQX_CLASS_SCRIPT(430, XDrive, "{D6E6CD64-A6B2-4240-86BF-EA478B483CFD}"),
    KAVROQX_CLASS_SCRIPT(431, YDrive, "{079B01BB-AC0A-4E4C-8FDD-6C5727D2BDF3}"),
    KAVROQX_CLASS_SCRIPT(432, ZDrive, "{ECC706AC-269A-435E-8EB5-A9710A1854E0}"),
    KAVROQX_CLASS_SCRIPT(433, Lyra, "{9EB0DF80-BF24-4F12-AB4C-3C71C3F96C8F}"),
    KAVROQX_CLASS_SCRIPT(403, DiaShutter, "{ABC440AE-5650-4202-9034-40337B9A6C53}"),
    KAVROQX_CLASS_SCRIPT(404, EpiShutter, "{EF00202B-B851-49DF-9A34-0426E82335FC}"),
    KAVROQX_CLASS_SCRIPT(405, AuxShutter, "{7943EA6C-E449-4437-A53D-6ADC983E0285}"),
    KAVROQX_CLASS_SCRIPT(418, DSC, "{A1F0FB23-37AD-4D44-A18F-10D3909BE885}"),
    KAVROQX_CLASS_SCRIPT(402, FiberIlluminator, "{2504B163-104C-4D4F-AC6B-9DA13801B533}"),
    KAVROQX_CLASS_SCRIPT(401, DiaLamp, "{A6750E2A-084A-4927-90BB-4AD3767B7570}"),
    KAVROQX_CLASS_SCRIPT(420, MainController, "{2632BEF0-B6B3-4FE4-8AFF-FB4D8E05135C}"),
    KAVROQX_CLASS_SCRIPT(421, RemoteController, "{EFFD37C2-05E3-47CA-9FEB-B022A9B1EE8A}"),
    KAVROQX_CLASS_SCRIPT(422, ErgoController, "{3EF6F95F-93A5-4F9D-9212-802946E4A37D}"));

// Links class identifiers to the C++ classes behind them. A class object request is answered by
// searching these entries for the requested CLSID, so CLSID_Nosepiece leads to CNosepiece, and a
// coclass without an entry cannot be created through CoCreateInstance. The map is wider than the
// script table above: each name there has an entry here, while the filter, objective and database
// classes appear in the map alone. END_OBJECT_MAP adds the terminator that stops a walk over the
// array, so new entries belong before it.
BEGIN_OBJECT_MAP(ObjectMap)
    OBJECT_ENTRY(CLSID_KavroQx, CKavroQx)
    OBJECT_ENTRY(CLSID_QM5RLaser, CQM5RLaser)
    OBJECT_ENTRY(CLSID_Lasers, CLasers)
    OBJECT_ENTRY(CLSID_Presets, CPresets)
    OBJECT_ENTRY(CLSID_PiezoZDrive, CPiezoZDrive)
    OBJECT_ENTRY(CLSID_TIRF, CTIRF)
    OBJECT_ENTRY(CLSID_XDrive, CXDrive)
    OBJECT_ENTRY(CLSID_YDrive, CYDrive)
    OBJECT_ENTRY(CLSID_ZDrive, CZDrive)
    OBJECT_ENTRY(CLSID_Lyra, CLyra)
    OBJECT_ENTRY(CLSID_Condenser, CCondenser)
    OBJECT_ENTRY(CLSID_ExcitationFilter, CExcitationFilter)
    OBJECT_ENTRY(CLSID_BarrierFilter, CBarrierFilter)
    OBJECT_ENTRY(CLSID_DbCondenser, CDbCondenser)
    OBJECT_ENTRY(CLSID_DbExcitationFilter, CDbExcitationFilter)
    OBJECT_ENTRY(CLSID_DbBarrierFilter, CDbBarrierFilter)
    OBJECT_ENTRY(CLSID_DbDichroicMirror, CDbDichroicMirror)
    OBJECT_ENTRY(CLSID_Objective, CObjective)
    OBJECT_ENTRY(CLSID_DbObjective, CDbObjective)
    OBJECT_ENTRY(CLSID_FilterBlock, CFilterBlock)
    OBJECT_ENTRY(CLSID_DbFilterBlock, CDbFilterBlock)
    OBJECT_ENTRY(CLSID_Condensers, CCondensers)
    OBJECT_ENTRY(CLSID_ExcitationFilters, CExcitationFilters)
    OBJECT_ENTRY(CLSID_BarrierFilters, CBarrierFilters)
    OBJECT_ENTRY(CLSID_Objectives, CObjectives)
    OBJECT_ENTRY(CLSID_FilterBlocks, CFilterBlocks)
    OBJECT_ENTRY(CLSID_DiaShutter, CDiaShutter)
    OBJECT_ENTRY(CLSID_EpiShutter, CEpiShutter)
    OBJECT_ENTRY(CLSID_AuxShutter, CAuxShutter)
    OBJECT_ENTRY(CLSID_DSC, CDSC)
    OBJECT_ENTRY(CLSID_FiberIlluminator, CFiberIlluminator)
    OBJECT_ENTRY(CLSID_DiaLamp, CDiaLamp)
    OBJECT_ENTRY(CLSID_MainController, CMainController)
    OBJECT_ENTRY(CLSID_RemoteController, CRemoteController)
    OBJECT_ENTRY(CLSID_ErgoController, CErgoController)
    OBJECT_ENTRY(CLSID_CondenserCassette, CCondenserCassette)
    OBJECT_ENTRY(CLSID_BarrierFilterWheel, CBarrierFilterWheel)
    OBJECT_ENTRY(CLSID_ExcitationFilterWheel, CExcitationFilterWheel)
    OBJECT_ENTRY(CLSID_LightPathDrive, CLightPathDrive)
    OBJECT_ENTRY(CLSID_Analyzer, CAnalyzer)
    OBJECT_ENTRY(CLSID_Nosepiece, CNosepiece)
    OBJECT_ENTRY(CLSID_FilterBlockCassette, CFilterBlockCassette)
    OBJECT_ENTRY(CLSID_Database, CDatabase)
    OBJECT_ENTRY(CLSID_DbCondensers, CDbCondensers)
    OBJECT_ENTRY(CLSID_DbExcitationFilters, CDbExcitationFilters)
    OBJECT_ENTRY(CLSID_DbBarrierFilters, CDbBarrierFilters)
    OBJECT_ENTRY(CLSID_DbDichroicMirrors, CDbDichroicMirrors)
    OBJECT_ENTRY(CLSID_DbObjectives, CDbObjectives)
    OBJECT_ENTRY(CLSID_DbFilterBlocks, CDbFilterBlocks)
    OBJECT_ENTRY(CLSID_DbObjectiveTypes, CDbObjectiveTypes)
    OBJECT_ENTRY(CLSID_DbObjectiveModels, CDbObjectiveModels)
    OBJECT_ENTRY(CLSID_DbObjectiveMagnifications, CDbObjectiveMagnifications)
    OBJECT_ENTRY(CLSID_DbObjectiveUsages, CDbObjectiveUsages)
    OBJECT_ENTRY(CLSID_DbObjectiveWDTypes, CDbObjectiveWDTypes)
    OBJECT_ENTRY(CLSID_DbObjectiveLyras, CDbObjectiveLyras)
    OBJECT_ENTRY(CLSID_DbObjectiveType, CDbObjectiveType)
    OBJECT_ENTRY(CLSID_DbObjectiveModel, CDbObjectiveModel)
    OBJECT_ENTRY(CLSID_DbObjectiveMagnification, CDbObjectiveMagnification)
    OBJECT_ENTRY(CLSID_DbObjectiveUsage, CDbObjectiveUsage)
    OBJECT_ENTRY(CLSID_DbObjectiveWDType, CDbObjectiveWDType)
    OBJECT_ENTRY(CLSID_DbObjectiveLyra, CDbObjectiveLyra)
END_OBJECT_MAP()

CComModule* const g_module = new CComModule;  // immortal: objects may outlive static destructors

// Gives the module object what it works from: the class map, the library's own handle and the type
// library identifier. This has to happen before an export uses g_module, because class lookup and
// registration both start from the map set here.
BOOL Entry(HMODULE self, DWORD reason)
{
    // Init sets up the module's state once per load, so thread notifications must not repeat it.
    // Process detach has no matching Term call, which fits the immortal g_module: an object
    // released late in process exit still finds the module object in place.
    if (reason == DLL_PROCESS_ATTACH) g_module->Init(ObjectMap, self, &LIBID_QXSCOPELib);
    // A FALSE answer to process attach would make the load of the library fail; for the other
    // reasons the value is ignored.
    return TRUE;
}
// Entry has internal linkage and is called nowhere else here, so this line is what ties it to the
// loading of the module.
KP_MODULE_ENTRY(Entry);

}  // namespace

// Stands outside the unnamed namespace because exported functions need external linkage. The
// exports work through the same g_module that Entry initialises, so class requests are looked up
// in ObjectMap.
KP_INPROC_CLASS_OBJECT_EXPORTS(g_module)

extern "C" KP_API HRESULT DllRegisterServer()
{
    KP_MODULE_USE();
    // TRUE registers the type library along with the classes of the map. The scripts' %MODULE%
    // becomes this library's path, so registration has to be repeated after the file moves. The
    // caller receives the HRESULT unchanged.
    return g_module->RegisterServer(TRUE);
}

// Undoes DllRegisterServer through the same map and scripts. The shared CLSID key survives because
// the scripts mark it NoRemove; just the subkeys of the library's own classes go.
extern "C" KP_API HRESULT DllUnregisterServer()
{
    KP_MODULE_USE();
    // TRUE takes the type library's registration away too, the counterpart of the TRUE passed to
    // RegisterServer.
    return g_module->UnregisterServer(TRUE);
}
