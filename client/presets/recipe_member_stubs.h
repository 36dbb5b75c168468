// The recipe members of IPresets that an object does not build itself: each answers E_NOTIMPL.
// An implementation derives from RecipeMemberStubs<its interface base> and overrides the members
// it offers, so a member it has not built yet still has a defined answer.
#pragma once

#include "idl/KavroQx.h"

namespace presets {

// Base must declare each member below as a virtual with exactly this signature, because override
// turns a mismatch into a compile error. The reverse slip is silent: a derived class that leaves
// out a member still compiles and answers E_NOTIMPL at run time. No stub writes to its output
// pointers or tests them, so a caller has to check the HRESULT before it reads a result. E_NOTIMPL
// is a failure code, so SUCCEEDED rejects it, unlike S_FALSE.
template <class Base>
class RecipeMemberStubs : public Base {
public:
    using Base::Base;

    // The parameters have no names because the bodies ignore them; their meaning has to be looked
    // up in the interface or in an implementation.
    HRESULT _AddFPGA(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT _GetFPGA(LONG, LONG*) override { return E_NOTIMPL; }
    // An implementation that starts runs the way CPresets::RunEx does needs this member as well:
    // with a callback requested, RunEx adds a line first and goes on to _Run only when that
    // returned exactly S_OK.
    HRESULT _AddLine(LONG, EnumAccessory, EnumCommandType, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT _GetLine(LONG, LONG, EnumAccessory*, EnumCommandType*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT _RemoveLine(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT get__LineCount(LONG, LONG*) override { return E_NOTIMPL; }
    // Separate from Run: the underscore members have their own virtual slots, and overriding one
    // of a pair leaves the other at E_NOTIMPL. In CPresets the underscore version sends the
    // command, while the plain one also maintains the run flags.
    HRESULT _Run(LONG) override { return E_NOTIMPL; }
    HRESULT _Abort() override { return E_NOTIMPL; }
    HRESULT _Resume() override { return E_NOTIMPL; }
    HRESULT get__RepeatCount(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT put__RepeatCount(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT _AddPosition(EnumAccessory, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT _GetPosition(EnumAccessory, LONG, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT _RemovePosition(EnumAccessory, LONG) override { return E_NOTIMPL; }
    HRESULT get__TableCount(EnumAccessory, LONG*) override { return E_NOTIMPL; }
    HRESULT SetCameraAndShutter(LONG, LONG, LONG, EnumStatus) override { return E_NOTIMPL; }
    HRESULT SetInitialPosition(LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT Setup(EnumStatus, EnumStatus, EnumStatus, EnumChannelZOrder) override { return E_NOTIMPL; }
    // CPresets builds this on RunEx with sheet 1. No such forwarding exists here, so a class that
    // overrides only RunEx still refuses Run.
    HRESULT Run(LONG, EnumStatus) override { return E_NOTIMPL; }
    HRESULT Abort() override { return E_NOTIMPL; }
    HRESULT Resume() override { return E_NOTIMPL; }
    HRESULT AddChannel(LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    // None of the eight outputs is set, so variables a caller left uninitialised stay that way.
    HRESULT GetChannel(LONG, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT RemoveChannel(LONG) override { return E_NOTIMPL; }
    HRESULT get_ChannelCount(LONG*) override { return E_NOTIMPL; }
    HRESULT get_AccessoryForChannelOffset(EnumAccessory*) override { return E_NOTIMPL; }
    HRESULT put_AccessoryForChannelOffset(EnumAccessory) override { return E_NOTIMPL; }
    HRESULT get_ChannelCallback(EnumCallback*) override { return E_NOTIMPL; }
    HRESULT put_ChannelCallback(EnumCallback) override { return E_NOTIMPL; }
    HRESULT SetZRange(LONG, LONG, LONG, LONG, EnumAccessory) override { return E_NOTIMPL; }
    HRESULT GetZRange(LONG*, LONG*, LONG*, LONG*, EnumAccessory*) override { return E_NOTIMPL; }
    HRESULT get_Speed(EnumSpeed*) override { return E_NOTIMPL; }
    HRESULT put_Speed(EnumSpeed) override { return E_NOTIMPL; }
    HRESULT get_Tolerance(EnumTolerance*) override { return E_NOTIMPL; }
    HRESULT put_Tolerance(EnumTolerance) override { return E_NOTIMPL; }
    HRESULT get_ZSeriesCallback(EnumCallback*) override { return E_NOTIMPL; }
    HRESULT put_ZSeriesCallback(EnumCallback) override { return E_NOTIMPL; }
    HRESULT SetZRangeOfChannel(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetZRangeOfChannel(LONG, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    // The spelling is part of the signature: changed here alone, the name would no longer match
    // Base and override would stop the build.
    HRESULT get_AccesorryForChangeZRangeOfEachChannel(EnumAccessory*) override { return E_NOTIMPL; }
    HRESULT put_AccesorryForChangeZRangeOfEachChannel(EnumAccessory) override { return E_NOTIMPL; }
    HRESULT AddPoint(LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetPoint(LONG, LONG*, LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT RemovePoint(LONG) override { return E_NOTIMPL; }
    HRESULT get_PointCount(LONG*) override { return E_NOTIMPL; }
    HRESULT get_Xspeed(EnumSpeed*) override { return E_NOTIMPL; }
    HRESULT put_Xspeed(EnumSpeed) override { return E_NOTIMPL; }
    HRESULT get_Yspeed(EnumSpeed*) override { return E_NOTIMPL; }
    HRESULT put_Yspeed(EnumSpeed) override { return E_NOTIMPL; }
    HRESULT get_Zspeed(EnumSpeed*) override { return E_NOTIMPL; }
    HRESULT put_Zspeed(EnumSpeed) override { return E_NOTIMPL; }
    HRESULT get_Xtolerance(EnumTolerance*) override { return E_NOTIMPL; }
    HRESULT put_Xtolerance(EnumTolerance) override { return E_NOTIMPL; }
    HRESULT get_Ytolerance(EnumTolerance*) override { return E_NOTIMPL; }
    HRESULT put_Ytolerance(EnumTolerance) override { return E_NOTIMPL; }
    HRESULT get_Ztolerance(EnumTolerance*) override { return E_NOTIMPL; }
    HRESULT put_Ztolerance(EnumTolerance) override { return E_NOTIMPL; }
    HRESULT get_MultiPointCallback(EnumCallback*) override { return E_NOTIMPL; }
    HRESULT put_MultiPointCallback(EnumCallback) override { return E_NOTIMPL; }
    HRESULT get_ZDriveMode(EnumZDriveMode*) override { return E_NOTIMPL; }
    HRESULT put_ZDriveMode(EnumZDriveMode) override { return E_NOTIMPL; }
    HRESULT SetStepMove(LONG, LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetStepMove(LONG*, LONG*, LONG*, LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT get_StepMoveCallback(EnumCallback*) override { return E_NOTIMPL; }
    HRESULT put_StepMoveCallback(EnumCallback) override { return E_NOTIMPL; }
    HRESULT get_IsUseStepMove(EnumStatus*) override { return E_NOTIMPL; }
    HRESULT put_IsUseStepMove(EnumStatus) override { return E_NOTIMPL; }
    HRESULT AddRelativePoint(LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetRelativePoint(LONG, LONG*, LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT RemoveRelativePoint(LONG) override { return E_NOTIMPL; }
    HRESULT get_RelativePointCount(LONG*) override { return E_NOTIMPL; }
    // This count has a setter as well, whereas PointCount and ChannelCount have only a getter
    // here.
    HRESULT put_RelativePointCount(LONG) override { return E_NOTIMPL; }
    HRESULT get_RelativePointCallback(EnumCallback*) override { return E_NOTIMPL; }
    HRESULT put_RelativePointCallback(EnumCallback) override { return E_NOTIMPL; }
    HRESULT get_RelativeZDriveMode(EnumZDriveMode*) override { return E_NOTIMPL; }
    HRESULT put_RelativeZDriveMode(EnumZDriveMode) override { return E_NOTIMPL; }
    HRESULT get_IsUseRelativePoint(EnumStatus*) override { return E_NOTIMPL; }
    HRESULT put_IsUseRelativePoint(EnumStatus) override { return E_NOTIMPL; }
    HRESULT RunEx(LONG, LONG, EnumStatus) override { return E_NOTIMPL; }
    // Takes the same parameter list as Setup but is a virtual of its own, so each needs its own
    // override.
    HRESULT SetupEx(EnumStatus, EnumStatus, EnumStatus, EnumChannelZOrder) override { return E_NOTIMPL; }
    HRESULT SetChannelOfSheet(LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT get_ShutterModeOfZSeries(LONG*) override { return E_NOTIMPL; }
    HRESULT put_ShutterModeOfZSeries(LONG) override { return E_NOTIMPL; }
    HRESULT RemoveAllChannel() override { return E_NOTIMPL; }
    HRESULT RemoveAllPosition() override { return E_NOTIMPL; }
    // Returns at once without waiting. CPresets answers S_FALSE when the wait ends without a
    // callback, so a caller that tests only for S_FALSE would not notice this failure.
    HRESULT WaitCallBack(LONG) override { return E_NOTIMPL; }
    HRESULT Get_Line(LONG, EnumStatus, EnumStatus, EnumStatus, EnumChannelZOrder, LONG*) override { return E_NOTIMPL; }
    // In CPresets this and the other line pointers are plain reads of counters that the server's
    // status texts update. A class without that progress handling can leave them here, and its
    // callers get a failure rather than a misleading 0.
    HRESULT get__LinePointer(LONG*) override { return E_NOTIMPL; }
    HRESULT get__RemainRepeatCount(LONG*) override { return E_NOTIMPL; }
    HRESULT get__XLinePointer(LONG*) override { return E_NOTIMPL; }
    HRESULT get__YLinePointer(LONG*) override { return E_NOTIMPL; }
    HRESULT get__ZLinePointer(LONG*) override { return E_NOTIMPL; }
    HRESULT get__PiezoLinePointer(LONG*) override { return E_NOTIMPL; }
    HRESULT get__OffsetLinePointer(LONG*) override { return E_NOTIMPL; }
    // All fifteen arguments are LONG, so swapping two of them in an override still compiles.
    // CPresets writes them into its LOCK text in parameter order, which makes that order part of
    // the contract.
    HRESULT AccessoryLock(LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT AccessoryUnlock() override { return E_NOTIMPL; }
    // The stub's answer differs from the one CPresets gives for an accessory or value it has no
    // trigger for: that is S_FALSE, a success code, while E_NOTIMPL says the whole member is
    // absent.
    HRESULT CaptureTriggerAccessory(EnumAccessory, LONG) override { return E_NOTIMPL; }
    HRESULT RoundTriggerAccessory(EnumAccessory, LONG) override { return E_NOTIMPL; }
    // From here on only the raw getters of the five recipe parameters are answered. The VARIANT
    // properties and raw setters that CPresets defines for the same values have no stub in this
    // template.
    HRESULT get__Status(LONG*) override { return E_NOTIMPL; }
    HRESULT get__ZSeriesMaxSteps(LONG*) override { return E_NOTIMPL; }
    HRESULT get__MaxChannels(LONG*) override { return E_NOTIMPL; }
    HRESULT get__IsResumeEnabled(EnumStatus*) override { return E_NOTIMPL; }
    // Takes an EnumStatus pointer, not a LONG pointer like get__Status, so an override that reads
    // a LONG has to convert it.
    HRESULT get__IsRunRecipe(EnumStatus*) override { return E_NOTIMPL; }
};

}  // namespace presets
