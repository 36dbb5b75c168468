// Recipe run control: start, abort and resume on the controller, the run flags, the busy wait
// for a callback, the line pointers, and the server's accessory lock and trigger tables.
#include <thread>

#include "client/presets/accessory_queries.h"
#include "client/presets/presets.h"
#include "platform/base/clock.h"

using namespace presets;

namespace {

// The top bit is set, so FAILED is true for it; the cast is needed because the unsigned literal
// does not fit a signed HRESULT.
constexpr HRESULT kNoDevice = HRESULT(0xE00004B9u);

// The device code an accessory set to `value` triggers on; 0 when none or out of range.
LONG TriggerDeviceCode(RecipeLink& link, LONG accessory, LONG value)
{
    // Both bounds count as inside, so a filter block value of 6 passes and 7 gives 0.
    auto in = [value](LONG low, LONG high) { return value >= low && value <= high; };
    switch (accessory) {
    case AccessoryFiberIlluminator: return in(1, 6) ? 0xBA : 0;
    case AccessoryDiaShutter:
    case AccessoryEpiShutter:
    case AccessoryAuxShutter: {
        if (!in(1, 2)) return 0;
        const LONG kind = accessory == AccessoryEpiShutter ? 1 : accessory == AccessoryDiaShutter ? 2 : 3;
        // The low two bits hold the kind at one port and the bits above them the kind at the
        // other. With kinds 9 (binary 1001), the epi shutter (1) matches the low bits and gives
        // 0xB2, the dia shutter (2) matches 9 >> 2 and gives 0xB1, and the aux shutter (3) gives
        // 0. If both ports hold the same kind, the low one wins.
        const LONG kinds = ReadShutterPortKinds(link.Device(), link.Cookie());
        if ((kinds & 3) == kind) return 0xB2;
        if ((kinds >> 2) == kind) return 0xB1;
        return 0;
    }
    case AccessoryBarrierFilterWheel: return in(1, 8) ? 0xA6 : 0;
    case AccessoryExcitationFilterWheel: return in(1, 8) ? 0xA5 : 0;
    case AccessoryFilterBlockCassette: return in(1, 6) ? 0xA3 : 0;
    case AccessoryLyra: return in(0, 40000) ? 0xAF : 0;
    case AccessoryXDrive: return in(-550000, 550000) ? 0xAD : 0;
    case AccessoryYDrive: return in(-375000, 375000) ? 0xAE : 0;
    case AccessoryZDrive: return in(0, 400000) ? 0xAB : 0;
    case AccessoryPiezoZDrive: return in(0, 4000) ? 0xAC : 0;
    default: return 0;
    }
}

}  // namespace

HRESULT CPresets::_Run(LONG lSheetNo)
{
    // A bad sheet number is turned away before the device is looked up, with S_FALSE, which
    // SUCCEEDED accepts; compare with S_OK to know that a run was requested.
    if (lSheetNo < 1 || lSheetNo > kSheetCount) return S_FALSE;
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kNoDevice, "");
    // Set before the send because _Abort names this sheet and the status handler searches its line
    // markers.
    m_recipe.CurrentSheet = lSheetNo;
    const HRESULT hr = link.Send(Format("26EA,%d", int(lSheetNo)));
    // Progress of the previous run is cleared without an event. The status handler takes point, Z
    // step and channel from the old status number, so leftover digits would carry over into the
    // new run.
    SetRecipeStatus(0, false);
    m_recipe.LinePointer = 0;
    m_recipe.RemainRepeatCount = 0;
    m_recipe.XLinePointer = 0;
    m_recipe.YLinePointer = 0;
    m_recipe.ZLinePointer = 0;
    m_recipe.PiezoLinePointer = 0;
    m_recipe.OffsetLinePointer = 0;
    return ReportError(hr, "");
}

HRESULT CPresets::_Abort()
{
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kNoDevice, "");
    return ReportError(link.Send(Format("26EB,%d", int(m_recipe.CurrentSheet.load()))), "");
}

HRESULT CPresets::_Resume()
{
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kNoDevice, "");
    return ReportError(link.Send("26EF"), "");
}

HRESULT CPresets::Run(LONG lRepeatCount, EnumStatus eIsCallback) { return RunEx(1, lRepeatCount, eIsCallback); }

HRESULT CPresets::RunEx(LONG lSheetNo, LONG, EnumStatus eIsCallback)
{
    if (!RecipeDevice()) return ReportError(kNoDevice, "");
    HRESULT hr = S_OK;
    // The callback line must be in the sheet before the sheet is started. The test below is for
    // S_OK exactly, so an S_FALSE from _AddLine also prevents the start.
    if (eIsCallback == StatusTrue) hr = _AddLine(lSheetNo, AccessoryNone, OtherControl, 196, 0, 0);
    if (hr == S_OK) {
        hr = _Run(lSheetNo);
        // Sends the marker search back to the top of the sheet.
        m_recipe.LastParsedLine = 0;
        // The run count forms the leading digits of the status number: run 3, point 2, Z step 5,
        // channel 1, state 1 gives 30020511.
        ++m_recipe.RunCount;
    }
    // A StatusTrue left from an earlier callback would make WaitCallBack return S_OK at once.
    SetResumeEnabledFlag(StatusFalse, false);
    SetRunRecipeFlag(StatusTrue, true);
    return ReportError(hr, "");
}

HRESULT CPresets::Abort()
{
    // The flags drop before the command goes out, so a WaitCallBack on another thread leaves its
    // loop with S_FALSE without depending on the server's answer.
    SetResumeEnabledFlag(StatusFalse, false);
    SetRunRecipeFlag(StatusFalse, true);
    return ReportError(_Abort(), "");
}

HRESULT CPresets::Resume()
{
    // Cleared before the send, so that a callback reported after the resume is not wiped out by
    // this call.
    SetResumeEnabledFlag(StatusFalse, false);
    return ReportError(_Resume(), "");
}

// Polls the two run flags for at most lMaxTimeouts milliseconds. S_OK means the resume flag became
// StatusTrue; a negative limit, a finished run, a timeout or another non-zero flag value gives
// S_FALSE. The loop yields but dispatches no messages, so the flags have to change on another
// thread.
HRESULT CPresets::WaitCallBack(LONG lMaxTimeouts)
{
    HRESULT result = S_FALSE;
    if (lMaxTimeouts >= 0) {
        const ULONGLONG start = GetTickCount64();
        ULONGLONG elapsed = 0;
        while (m_recipe.IsRunRecipe == StatusTrue) {
            // Tested before the resume flag, so a limit of 0 gives S_FALSE even when a callback is
            // already pending.
            if (elapsed >= ULONGLONG(lMaxTimeouts)) break;
            const LONG resume = m_recipe.IsResumeEnabled;
            if (resume != 0) {
                result = resume == StatusTrue ? S_OK : S_FALSE;
                break;
            }
            std::this_thread::yield();
            elapsed = GetTickCount64() - start;
        }
    }
    return ReportError(result, "");
}

HRESULT CPresets::ReadRunRecipe(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kNoDevice, "");
    LONG state = -1;
    // The server's number sets both flags: 0 is not running, any other value is running, and 2
    // also means resume is enabled. If the query fails, the last known flag is returned with S_OK.
    // No event is fired.
    if (SUCCEEDED(link.GetLong("RECIPE:", state))) SetRunRecipeFlag(state != 0 ? StatusTrue : StatusFalse, false);
    *pVal = m_recipe.IsRunRecipe;
    return S_OK;
}

HRESULT CPresets::ReadResumeEnabled(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kNoDevice, "");
    LONG state = -1;
    // Only 2 enables resume, so state 1 reads as running here but not resumable.
    if (SUCCEEDED(link.GetLong("RECIPE:", state))) SetResumeEnabledFlag(state == 2 ? StatusTrue : StatusFalse, false);
    *pVal = m_recipe.IsResumeEnabled;
    return S_OK;
}

HRESULT CPresets::ReadRecipeStatus(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = m_recipe.Status;
    return S_OK;
}

// Name is pasted into both the method name and the m_recipe field, so the two must be spelled
// alike.
#define RECIPE_POINTER_GET(Name)                             \
    HRESULT CPresets::get__##Name(LONG* pVal)                \
    {                                                        \
        if (!pVal) return ReportError(E_POINTER, "");        \
        *pVal = m_recipe.Name;                               \
        return S_OK;                                         \
    }
RECIPE_POINTER_GET(LinePointer)
RECIPE_POINTER_GET(RemainRepeatCount)
RECIPE_POINTER_GET(XLinePointer)
RECIPE_POINTER_GET(YLinePointer)
RECIPE_POINTER_GET(ZLinePointer)
RECIPE_POINTER_GET(PiezoLinePointer)
RECIPE_POINTER_GET(OffsetLinePointer)
#undef RECIPE_POINTER_GET

HRESULT CPresets::AccessoryLock(LONG bFilter1, LONG bFilter2, LONG bExFilter, LONG bBaFilter, LONG bFiberND,
                                LONG bXDrive, LONG bYDrive, LONG bZDrive, LONG bZDrivePiezo, LONG bLyraAF,
                                LONG bLyraOffset, LONG bShutter1, LONG bShutter2, LONG bDSC1, LONG bDSC2)
{
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kNoDevice, "");
    // The server gets the fifteen values by position, so format and arguments must keep the same
    // order and count.
    return link.Send(Format("LOCK:%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", int(bFilter1), int(bFilter2),
                            int(bExFilter), int(bBaFilter), int(bFiberND), int(bXDrive), int(bYDrive), int(bZDrive),
                            int(bZDrivePiezo), int(bLyraAF), int(bLyraOffset), int(bShutter1), int(bShutter2),
                            int(bDSC1), int(bDSC2)));
}

HRESULT CPresets::AccessoryUnlock()
{
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kNoDevice, "");
    return link.Send("UNLOCK");
}

HRESULT CPresets::CaptureTriggerAccessory(EnumAccessory AccessoryCode, LONG lValue)
{
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kNoDevice, "");
    // A code of 0 means no trigger exists for this accessory and value, and nothing is sent. A
    // filter block value of 3 gives 0xA3 and sends "RECIPE RESUME:163,3".
    const LONG device = TriggerDeviceCode(link, AccessoryCode, lValue);
    if (device == 0) return S_FALSE;
    return link.Send(Format("RECIPE RESUME:%d,%d", int(device), int(lValue)));
}

HRESULT CPresets::RoundTriggerAccessory(EnumAccessory AccessoryCode, LONG lValue)
{
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kNoDevice, "");
    // Uses the same ranges as the capture trigger: a Z drive value of 400000 sends "RECIPE
    // RUN:171,400000", while 400001 returns S_FALSE.
    const LONG device = TriggerDeviceCode(link, AccessoryCode, lValue);
    if (device == 0) return S_FALSE;
    return link.Send(Format("RECIPE RUN:%d,%d", int(device), int(lValue)));
}

// The atomic and the parameter are both written before the event, so a listener that reads either
// one sees the new value. Callers pass false for fire to update silently.
void CPresets::SetRunRecipeFlag(LONG value, bool fire)
{
    m_recipe.IsRunRecipe = value;
    m_IsRunRecipe.StoreReportedValue(value);
    if (fire) m_IsRunRecipe.FireParameterValueChanged();
}

void CPresets::SetResumeEnabledFlag(LONG value, bool fire)
{
    m_recipe.IsResumeEnabled = value;
    m_IsResumeEnabled.StoreReportedValue(value);
    if (fire) m_IsResumeEnabled.FireParameterValueChanged();
}

// Follows the same order: store in both places, then announce.
void CPresets::SetRecipeStatus(LONG value, bool fire)
{
    m_recipe.Status = value;
    m_Status.StoreReportedValue(value);
    if (fire) m_Status.FireParameterValueChanged();
}
