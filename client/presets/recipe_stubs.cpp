// Recipe members not built yet.
#include "client/presets/presets.h"

HRESULT CPresets::_AddFPGA(LONG, LONG) { return E_NOTIMPL; }
HRESULT CPresets::_GetFPGA(LONG, LONG*) { return E_NOTIMPL; }
HRESULT CPresets::_AddLine(LONG, EnumAccessory, EnumCommandType, LONG, LONG, LONG) { return E_NOTIMPL; }
HRESULT CPresets::_GetLine(LONG, LONG, EnumAccessory*, EnumCommandType*, LONG*, LONG*, LONG*) { return E_NOTIMPL; }
HRESULT CPresets::_RemoveLine(LONG, LONG) { return E_NOTIMPL; }
HRESULT CPresets::get__LineCount(LONG, LONG*) { return E_NOTIMPL; }
HRESULT CPresets::_Run(LONG) { return E_NOTIMPL; }
HRESULT CPresets::_Abort() { return E_NOTIMPL; }
HRESULT CPresets::_Resume() { return E_NOTIMPL; }
HRESULT CPresets::get__RepeatCount(LONG, LONG*) { return E_NOTIMPL; }
HRESULT CPresets::put__RepeatCount(LONG, LONG) { return E_NOTIMPL; }
HRESULT CPresets::_AddPosition(EnumAccessory, LONG, LONG, LONG) { return E_NOTIMPL; }
HRESULT CPresets::_GetPosition(EnumAccessory, LONG, LONG*, LONG*, LONG*) { return E_NOTIMPL; }
HRESULT CPresets::_RemovePosition(EnumAccessory, LONG) { return E_NOTIMPL; }
HRESULT CPresets::get__TableCount(EnumAccessory, LONG*) { return E_NOTIMPL; }
HRESULT CPresets::SetCameraAndShutter(LONG, LONG, LONG, EnumStatus) { return E_NOTIMPL; }
HRESULT CPresets::SetInitialPosition(LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG) { return E_NOTIMPL; }
HRESULT CPresets::Setup(EnumStatus, EnumStatus, EnumStatus, EnumChannelZOrder) { return E_NOTIMPL; }
HRESULT CPresets::Run(LONG, EnumStatus) { return E_NOTIMPL; }
HRESULT CPresets::Abort() { return E_NOTIMPL; }
HRESULT CPresets::Resume() { return E_NOTIMPL; }
HRESULT CPresets::AddChannel(LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG) { return E_NOTIMPL; }
HRESULT CPresets::GetChannel(LONG, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*) { return E_NOTIMPL; }
HRESULT CPresets::RemoveChannel(LONG) { return E_NOTIMPL; }
HRESULT CPresets::get_ChannelCount(LONG*) { return E_NOTIMPL; }
HRESULT CPresets::get_AccessoryForChannelOffset(EnumAccessory*) { return E_NOTIMPL; }
HRESULT CPresets::put_AccessoryForChannelOffset(EnumAccessory) { return E_NOTIMPL; }
HRESULT CPresets::get_ChannelCallback(EnumCallback*) { return E_NOTIMPL; }
HRESULT CPresets::put_ChannelCallback(EnumCallback) { return E_NOTIMPL; }
HRESULT CPresets::SetZRange(LONG, LONG, LONG, LONG, EnumAccessory) { return E_NOTIMPL; }
HRESULT CPresets::GetZRange(LONG*, LONG*, LONG*, LONG*, EnumAccessory*) { return E_NOTIMPL; }
HRESULT CPresets::get_Speed(EnumSpeed*) { return E_NOTIMPL; }
HRESULT CPresets::put_Speed(EnumSpeed) { return E_NOTIMPL; }
HRESULT CPresets::get_Tolerance(EnumTolerance*) { return E_NOTIMPL; }
HRESULT CPresets::put_Tolerance(EnumTolerance) { return E_NOTIMPL; }
HRESULT CPresets::get_ZSeriesCallback(EnumCallback*) { return E_NOTIMPL; }
HRESULT CPresets::put_ZSeriesCallback(EnumCallback) { return E_NOTIMPL; }
HRESULT CPresets::SetZRangeOfChannel(LONG, LONG, LONG, LONG) { return E_NOTIMPL; }
HRESULT CPresets::GetZRangeOfChannel(LONG, LONG*, LONG*, LONG*) { return E_NOTIMPL; }
HRESULT CPresets::get_AccesorryForChangeZRangeOfEachChannel(EnumAccessory*) { return E_NOTIMPL; }
HRESULT CPresets::put_AccesorryForChangeZRangeOfEachChannel(EnumAccessory) { return E_NOTIMPL; }
HRESULT CPresets::AddPoint(LONG, LONG, LONG, LONG, LONG) { return E_NOTIMPL; }
HRESULT CPresets::GetPoint(LONG, LONG*, LONG*, LONG*, LONG*, LONG*) { return E_NOTIMPL; }
HRESULT CPresets::RemovePoint(LONG) { return E_NOTIMPL; }
HRESULT CPresets::get_PointCount(LONG*) { return E_NOTIMPL; }
HRESULT CPresets::get_Xspeed(EnumSpeed*) { return E_NOTIMPL; }
HRESULT CPresets::put_Xspeed(EnumSpeed) { return E_NOTIMPL; }
HRESULT CPresets::get_Yspeed(EnumSpeed*) { return E_NOTIMPL; }
HRESULT CPresets::put_Yspeed(EnumSpeed) { return E_NOTIMPL; }
HRESULT CPresets::get_Zspeed(EnumSpeed*) { return E_NOTIMPL; }
HRESULT CPresets::put_Zspeed(EnumSpeed) { return E_NOTIMPL; }
HRESULT CPresets::get_Xtolerance(EnumTolerance*) { return E_NOTIMPL; }
HRESULT CPresets::put_Xtolerance(EnumTolerance) { return E_NOTIMPL; }
HRESULT CPresets::get_Ytolerance(EnumTolerance*) { return E_NOTIMPL; }
HRESULT CPresets::put_Ytolerance(EnumTolerance) { return E_NOTIMPL; }
HRESULT CPresets::get_Ztolerance(EnumTolerance*) { return E_NOTIMPL; }
HRESULT CPresets::put_Ztolerance(EnumTolerance) { return E_NOTIMPL; }
HRESULT CPresets::get_MultiPointCallback(EnumCallback*) { return E_NOTIMPL; }
HRESULT CPresets::put_MultiPointCallback(EnumCallback) { return E_NOTIMPL; }
HRESULT CPresets::get_ZDriveMode(EnumZDriveMode*) { return E_NOTIMPL; }
HRESULT CPresets::put_ZDriveMode(EnumZDriveMode) { return E_NOTIMPL; }
HRESULT CPresets::SetStepMove(LONG, LONG, LONG, LONG, LONG, LONG, LONG) { return E_NOTIMPL; }
HRESULT CPresets::GetStepMove(LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*) { return E_NOTIMPL; }
HRESULT CPresets::get_StepMoveCallback(EnumCallback*) { return E_NOTIMPL; }
HRESULT CPresets::put_StepMoveCallback(EnumCallback) { return E_NOTIMPL; }
HRESULT CPresets::get_IsUseStepMove(EnumStatus*) { return E_NOTIMPL; }
HRESULT CPresets::put_IsUseStepMove(EnumStatus) { return E_NOTIMPL; }
HRESULT CPresets::AddRelativePoint(LONG, LONG, LONG, LONG, LONG) { return E_NOTIMPL; }
HRESULT CPresets::GetRelativePoint(LONG, LONG*, LONG*, LONG*, LONG*, LONG*) { return E_NOTIMPL; }
HRESULT CPresets::RemoveRelativePoint(LONG) { return E_NOTIMPL; }
HRESULT CPresets::get_RelativePointCount(LONG*) { return E_NOTIMPL; }
HRESULT CPresets::put_RelativePointCount(LONG) { return E_NOTIMPL; }
HRESULT CPresets::get_RelativePointCallback(EnumCallback*) { return E_NOTIMPL; }
HRESULT CPresets::put_RelativePointCallback(EnumCallback) { return E_NOTIMPL; }
HRESULT CPresets::get_RelativeZDriveMode(EnumZDriveMode*) { return E_NOTIMPL; }
HRESULT CPresets::put_RelativeZDriveMode(EnumZDriveMode) { return E_NOTIMPL; }
HRESULT CPresets::get_IsUseRelativePoint(EnumStatus*) { return E_NOTIMPL; }
HRESULT CPresets::put_IsUseRelativePoint(EnumStatus) { return E_NOTIMPL; }
HRESULT CPresets::RunEx(LONG, LONG, EnumStatus) { return E_NOTIMPL; }
HRESULT CPresets::SetupEx(EnumStatus, EnumStatus, EnumStatus, EnumChannelZOrder) { return E_NOTIMPL; }
HRESULT CPresets::SetChannelOfSheet(LONG, LONG, LONG) { return E_NOTIMPL; }
HRESULT CPresets::get_ShutterModeOfZSeries(LONG*) { return E_NOTIMPL; }
HRESULT CPresets::put_ShutterModeOfZSeries(LONG) { return E_NOTIMPL; }
HRESULT CPresets::RemoveAllChannel() { return E_NOTIMPL; }
HRESULT CPresets::RemoveAllPosition() { return E_NOTIMPL; }
HRESULT CPresets::WaitCallBack(LONG) { return E_NOTIMPL; }
HRESULT CPresets::Get_Line(LONG, EnumStatus, EnumStatus, EnumStatus, EnumChannelZOrder, LONG*) { return E_NOTIMPL; }
HRESULT CPresets::get__LinePointer(LONG*) { return E_NOTIMPL; }
HRESULT CPresets::get__RemainRepeatCount(LONG*) { return E_NOTIMPL; }
HRESULT CPresets::get__XLinePointer(LONG*) { return E_NOTIMPL; }
HRESULT CPresets::get__YLinePointer(LONG*) { return E_NOTIMPL; }
HRESULT CPresets::get__ZLinePointer(LONG*) { return E_NOTIMPL; }
HRESULT CPresets::get__PiezoLinePointer(LONG*) { return E_NOTIMPL; }
HRESULT CPresets::get__OffsetLinePointer(LONG*) { return E_NOTIMPL; }
HRESULT CPresets::AccessoryLock(LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG) { return E_NOTIMPL; }
HRESULT CPresets::AccessoryUnlock() { return E_NOTIMPL; }
HRESULT CPresets::CaptureTriggerAccessory(EnumAccessory, LONG) { return E_NOTIMPL; }
HRESULT CPresets::RoundTriggerAccessory(EnumAccessory, LONG) { return E_NOTIMPL; }
