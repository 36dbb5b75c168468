// The recipe builder's settings: channels, Z ranges, stage points, step-move grid, speeds,
// callbacks, cameras. Only SetZRange and SetCameraAndShutter ask the controller anything;
// nothing here writes to it.
#include <cstdint>
#include <cstdlib>

#include "client/presets/accessory_queries.h"
#include "client/presets/presets.h"
#include "platform/base/debug.h"

using namespace presets;

namespace {

// The X and Y limits apply on both sides of zero, the Z limit from 0 up, and a value equal to its
// limit is allowed.
constexpr LONG kZLimit = 400000;
constexpr LONG kXLimit = 550000;
constexpr LONG kYLimit = 375000;
constexpr LONG kStepMoveCountLimit = 200;

bool InZRange(int64_t v) { return v >= 0 && v <= kZLimit; }

// Removes record `index` (from 1) of the first `count`, the later ones moving up; S_FALSE
// outside them.
template <class Records>
HRESULT RemoveRecord(Records& records, LONG& count, LONG index)
{
    // The count is tested besides the array size, so unused slots cannot be removed; an empty list
    // refuses every index.
    if (index < 1 || index > LONG(records.size()) || index > count) return S_FALSE;
    // With three records and index 1, the second and third move to the first two slots, and the
    // third slot is then cleared.
    for (LONG i = index - 1; i + 1 < count; ++i) records[size_t(i)] = records[size_t(i + 1)];
    // The freed slot must be reset because GetChannel and GetPoint can read slots beyond the
    // count.
    records[size_t(--count)] = {};
    return S_OK;
}
bool Fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Hands a setting out through a pointer that may be null. It only returns E_POINTER or S_OK; each
// caller here passes that result on through ReportError.
template <class T>
HRESULT Get(T* out, LONG value)
{
    if (!out) return E_POINTER;
    *out = T(value);
    return S_OK;
}

}  // namespace

// ---- Channels ----

HRESULT CPresets::AddChannel(LONG lAnalyzer, LONG lFilter1, LONG lFilter2, LONG lBaFilter, LONG lExFilter, LONG lND,
                             LONG lZoffset, LONG lUseCameraAndShutter)
{
    RecipeBuilderSettings& b = m_recipe.Builder;
    OutputDebugStringA(Format("AddChannel:%d", int(b.ChannelCount)).c_str());
    if (b.ChannelCount >= kChannelCount) return S_FALSE;
    // The record's order differs from the parameters': lUseCameraAndShutter comes before lZoffset.
    // Both are LONG, so swapping them would still compile. The count is raised only after its old
    // value has picked the slot.
    b.Channels[size_t(b.ChannelCount++)] =
        ChannelRecord{lAnalyzer, lFilter1, lFilter2, lBaFilter, lExFilter, lND, lUseCameraAndShutter, lZoffset};
    OutputDebugStringA("AddChannel ok");
    return S_OK;
}

HRESULT CPresets::GetChannel(LONG lIndex, LONG* pAnalyzer, LONG* pFilter1, LONG* pFilter2, LONG* pBaFilter,
                             LONG* pExFilter, LONG* pND, LONG* pZoffset, LONG* pUseCameraAndShutter)
{
    // The index is tested against the capacity, not the count, so a free slot is readable too.
    // This comes before the pointer test, so a bad index with null pointers gives S_FALSE.
    if (lIndex < 1 || lIndex > kChannelCount) return S_FALSE;
    if (!pAnalyzer || !pFilter1 || !pFilter2 || !pBaFilter || !pExFilter || !pND || !pZoffset ||
        !pUseCameraAndShutter)
        return ReportError(E_POINTER, "");
    const ChannelRecord& c = m_recipe.Builder.Channels[size_t(lIndex - 1)];
    *pAnalyzer = c.Analyzer;
    *pFilter1 = c.Filter1;
    *pFilter2 = c.Filter2;
    *pBaFilter = c.BaFilter;
    *pExFilter = c.ExFilter;
    *pND = c.ND;
    *pZoffset = c.Zoffset;
    *pUseCameraAndShutter = c.UseCameraAndShutter;
    return S_OK;
}

HRESULT CPresets::RemoveChannel(LONG lIndex)
{
    return RemoveRecord(m_recipe.Builder.Channels, m_recipe.Builder.ChannelCount, lIndex);
}

HRESULT CPresets::RemoveAllChannel()
{
    m_recipe.Builder.Channels = {};
    m_recipe.Builder.ChannelCount = 0;
    return S_OK;
}

HRESULT CPresets::get_ChannelCount(LONG* pVal) { return ReportError(Get(pVal, m_recipe.Builder.ChannelCount), ""); }

HRESULT CPresets::get_AccessoryForChannelOffset(EnumAccessory* pVal)
{
    return ReportError(Get(pVal, m_recipe.Builder.AccessoryForChannelOffset), "");
}

HRESULT CPresets::put_AccessoryForChannelOffset(EnumAccessory newVal)
{
    const bool ok = newVal == AccessoryLyra || newVal == AccessoryZDrive || newVal == AccessoryPiezoZDrive;
    m_recipe.Builder.AccessoryForChannelOffset = ok ? newVal : 0;
    return ok ? S_OK : S_FALSE;
}

HRESULT CPresets::get_ChannelCallback(EnumCallback* pVal)
{
    return ReportError(Get(pVal, m_recipe.Builder.ChannelCallback), "");
}

HRESULT CPresets::put_ChannelCallback(EnumCallback newVal)
{
    m_recipe.Builder.ChannelCallback = newVal;
    return S_OK;
}

HRESULT CPresets::SetChannelOfSheet(LONG lSheetNo, LONG lChannelNo, LONG lValue)
{
    if (lSheetNo < 1 || lSheetNo > kSheetCount || lChannelNo < 1 || lChannelNo > kChannelCount) return S_FALSE;
    m_recipe.Builder.ChannelOfSheet[size_t(lSheetNo - 1)][size_t(lChannelNo - 1)] = lValue;
    return S_OK;
}

// ---- Z series ----

HRESULT CPresets::SetZRange(LONG lInitialPosition, LONG lRange, LONG lDirection, LONG lStep, EnumAccessory eAccessory)
{
    // In 64 bits: |INT_MIN| and the rounding up must not wrap.
    const int64_t step = lStep < 0 ? -int64_t(lStep) : int64_t(lStep);
    int64_t range = lRange;
    // Rounds up to whole steps: 105 with a step of 10 becomes 10 * (10 + 1) = 110. A zero step
    // skips this, which also avoids dividing by zero.
    if (step != 0 && range % step != 0) range = step * (range / step + 1);
    // The extra from rounding goes before the start, so the far end stays put: start 1000, range
    // 105 and step 10 going forward give start 995 and range 110, still ending at 1105.
    const int64_t shifted = int64_t(lInitialPosition) - (range - lRange);
    // Each branch fills this local record, and the builder gets it only if all the tests pass. The
    // narrowing casts can run before the tests are judged because a refused record is discarded.
    ZRange stored{};
    bool ok = Fits32(range);
    if (eAccessory == AccessoryZDrive && lInitialPosition >= 0) {
        // Two negative signs cancel: direction -1 with step -10 moves forward, while direction -1
        // with step 10 or direction 1 with step -10 moves back. Direction 0 counts as positive.
        const bool forward = (lDirection >= 0 && lStep >= 0) || (lDirection < 0 && lStep < 0);
        const int64_t far = forward ? shifted + range : shifted - range;
        // Both ends must lie within the Z limits: a start of 399950 with range 100 and step 10
        // going forward would end at 400050 and is refused.
        ok = ok && InZRange(shifted) && InZRange(far);
        stored = ZRange{LONG(shifted), LONG(range), lDirection, lStep, AccessoryZDrive};
    } else if (eAccessory == AccessoryZDrive) {
        RecipeLink link = RecipeDevice();
        const int64_t z = link ? GetCurrentValue(link.Device(), link.Cookie(), "29AB") : 0;
        // A negative start is relative to the value just read: 5000 with start -100, range 200 and
        // step 10 checks 4900 and 5100. Without a link the value is 0, so the near end is negative
        // and the call is refused.
        const int64_t near = z + shifted;
        const int64_t far = lDirection < 0 && lStep == 0 ? near - range : near + range;
        ok = ok && Fits32(shifted) && InZRange(near) && InZRange(far);
        // The start is stored still relative. The step takes its sign from the direction alone: a
        // step of -10 is stored as 10 with direction 1 and as -10 with direction -1.
        stored = ZRange{LONG(shifted), LONG(range), lDirection, LONG(lDirection >= 0 ? step : -step), AccessoryZDrive};
        // The magnitude of the smallest LONG is one more than the largest LONG, so it does not fit
        // and is refused.
        ok = ok && Fits32(step);
    } else if (eAccessory == AccessoryPiezoZDrive) {
        RecipeLink link = RecipeDevice();
        const int64_t z = link ? GetCurrentValue(link.Device(), link.Cookie(), "29AB") : 0;
        const int64_t piezo = link ? GetCurrentValue(link.Device(), link.Cookie(), "29AC") : 0;
        // The limit of 4000 applies to the rounded range: 3999 with step 7 becomes 4004 and is
        // refused. The position tested has the piezo value taken out first, as in 5000 - 200 + 100
        // = 4900.
        ok = ok && range >= 0 && range <= 4000 && InZRange(z - piezo + lInitialPosition) && Fits32(step) &&
             Fits32(-int64_t(lInitialPosition));
        // Start and step are stored with the opposite sign: start 100, direction 1 and step 10
        // become -100 and -10. The start used is the argument, not the value shifted by the
        // rounding.
        stored = ZRange{LONG(-int64_t(lInitialPosition)), LONG(range), lDirection,
                        LONG(lDirection >= 0 ? -step : step), AccessoryPiezoZDrive};
    } else {
        // For any other accessory the start is dropped and no travel limits are tested; only the
        // rounded range must fit 32 bits.
        stored = ZRange{0, LONG(range), lDirection, lStep, eAccessory};
    }
    if (!ok) return ReportError(S_FALSE, "");
    m_recipe.Builder.ZSeriesRange = stored;
    return S_OK;
}

HRESULT CPresets::GetZRange(LONG* pInitialPosition, LONG* pRange, LONG* pDirection, LONG* pStep,
                            EnumAccessory* pAccessory)
{
    if (!pInitialPosition || !pRange || !pDirection || !pStep || !pAccessory) return ReportError(E_POINTER, "");
    // What comes back is the stored form: after a Z drive call with start 1000, range 105 and step
    // 10, the results are 995, 110 and 10.
    const ZRange& z = m_recipe.Builder.ZSeriesRange;
    *pInitialPosition = z.InitialPosition;
    *pRange = z.Range;
    *pDirection = z.Direction;
    *pStep = z.Step;
    *pAccessory = EnumAccessory(z.Accessory);
    return S_OK;
}

HRESULT CPresets::get_Speed(EnumSpeed* pVal) { return ReportError(Get(pVal, m_recipe.Builder.Speed), ""); }

HRESULT CPresets::put_Speed(EnumSpeed newVal)
{
    m_recipe.Builder.Speed = newVal;
    return S_OK;
}

HRESULT CPresets::get_Tolerance(EnumTolerance* pVal) { return ReportError(Get(pVal, m_recipe.Builder.Tolerance), ""); }

HRESULT CPresets::put_Tolerance(EnumTolerance newVal)
{
    m_recipe.Builder.Tolerance = newVal;
    return S_OK;
}

HRESULT CPresets::get_ZSeriesCallback(EnumCallback* pVal)
{
    return ReportError(Get(pVal, m_recipe.Builder.ZSeriesCallback), "");
}

HRESULT CPresets::put_ZSeriesCallback(EnumCallback newVal)
{
    m_recipe.Builder.ZSeriesCallback = newVal;
    return S_OK;
}

HRESULT CPresets::SetZRangeOfChannel(LONG lIndex, LONG lRange, LONG lDirection, LONG lStep)
{
    if (lIndex < 1 || lIndex > kChannelCount) return S_FALSE;
    // The record keeps the index from 1 although its slot counts from 0. GetZRangeOfChannel
    // returns only the range, direction and step.
    m_recipe.Builder.ChannelZRanges[size_t(lIndex - 1)] = ChannelZRange{lIndex, -1, lRange, lDirection, lStep, 0};
    return S_OK;
}

HRESULT CPresets::GetZRangeOfChannel(LONG lIndex, LONG* pRange, LONG* pDirection, LONG* pStep)
{
    if (!pRange || !pDirection || !pStep) return ReportError(E_POINTER, "");
    if (lIndex < 1 || lIndex > kChannelCount) return S_FALSE;
    const ChannelZRange& r = m_recipe.Builder.ChannelZRanges[size_t(lIndex - 1)];
    *pRange = r.Range;
    *pDirection = r.Direction;
    *pStep = r.Step;
    return S_OK;
}

HRESULT CPresets::get_AccesorryForChangeZRangeOfEachChannel(EnumAccessory* pVal)
{
    return ReportError(Get(pVal, m_recipe.Builder.AccessoryForChannelZRange), "");
}

HRESULT CPresets::put_AccesorryForChangeZRangeOfEachChannel(EnumAccessory newVal)
{
    const bool ok = newVal == AccessoryNone || newVal == AccessoryZDrive || newVal == AccessoryPiezoZDrive;
    m_recipe.Builder.AccessoryForChannelZRange = ok ? newVal : 0;
    return ok ? S_OK : S_FALSE;
}

HRESULT CPresets::get_ShutterModeOfZSeries(LONG* pVal)
{
    return ReportError(Get(pVal, m_recipe.Builder.ShutterModeOfZSeries), "");
}

HRESULT CPresets::put_ShutterModeOfZSeries(LONG newVal)
{
    m_recipe.Builder.ShutterModeOfZSeries = newVal;
    return S_OK;
}

LONG CPresets::RecipeZSeriesMaxSteps() const { return 11; }

LONG CPresets::RecipeMaxChannels() const
{
    const ZRange& z = m_recipe.Builder.ZSeriesRange;
    if (z.Range == 0) return 9;
    // Must come before the divisions below, which a zero step would break.
    if (z.Step == 0) return 0;
    // A range shorter than one step counts as a single step, which leaves 99 / 1.
    if (z.Range < z.Step) return 99;
    const int64_t step = z.Step < 0 ? -int64_t(z.Step) : int64_t(z.Step);
    // A partial step counts as a whole one: range 105 with step 10 gives 11, and 99 / 11 is 9
    // channels. Range 1000 with step 10 gives 100, and no channel fits.
    int64_t n = z.Range / step + (z.Range % step != 0 ? 1 : 0);
    if (n > 100) n = 100;
    return n == 0 ? 9 : LONG(99 / n);
}

// ---- Points and stage ----

HRESULT CPresets::AddPoint(LONG lXPos, LONG lYPos, LONG lZPos, LONG lPiezo, LONG lOffset)
{
    RecipeBuilderSettings& b = m_recipe.Builder;
    if (b.PointListCount >= kPointCount || lXPos < -kXLimit || lXPos > kXLimit || lYPos < -kYLimit || lYPos > kYLimit)
        return S_FALSE;
    b.Points[size_t(b.PointListCount++)] = PointRecord{lXPos, lYPos, lZPos, lPiezo, lOffset};
    return S_OK;
}

HRESULT CPresets::GetPoint(LONG lIndex, LONG* pXPos, LONG* pYPos, LONG* pZPos, LONG* pPiezo, LONG* pOffset)
{
    if (!pXPos || !pYPos || !pZPos || !pPiezo || !pOffset) return ReportError(E_POINTER, "");
    if (lIndex < 1 || lIndex > kPointCount) return S_FALSE;
    const PointRecord& p = m_recipe.Builder.Points[size_t(lIndex - 1)];
    *pXPos = p.XPos;
    *pYPos = p.YPos;
    *pZPos = p.ZPos;
    *pPiezo = p.Piezo;
    *pOffset = p.Offset;
    return S_OK;
}

HRESULT CPresets::RemovePoint(LONG lIndex)
{
    return RemoveRecord(m_recipe.Builder.Points, m_recipe.Builder.PointListCount, lIndex);
}

HRESULT CPresets::RemoveAllPosition()
{
    m_recipe.Builder.Points = {};
    m_recipe.Builder.PointListCount = 0;
    return S_OK;
}

// Comes from GeneratedPointCount, which none of the point methods here change, so it can differ
// from PointListCount.
HRESULT CPresets::get_PointCount(LONG* pVal) { return ReportError(Get(pVal, m_recipe.GeneratedPointCount), ""); }

// Name serves as both the property and the builder's field, so the two must be spelled alike. A
// negative value gives S_FALSE and keeps the old setting.
#define RECIPE_SPEED_PROPERTY(Name, Type)                                                      \
    HRESULT CPresets::get_##Name(Type* pVal) { return ReportError(Get(pVal, m_recipe.Builder.Name), ""); } \
    HRESULT CPresets::put_##Name(Type newVal)                                                  \
    {                                                                                          \
        if (LONG(newVal) < 0) return S_FALSE;                                                  \
        m_recipe.Builder.Name = newVal;                                                        \
        return S_OK;                                                                           \
    }
RECIPE_SPEED_PROPERTY(Xspeed, EnumSpeed)
RECIPE_SPEED_PROPERTY(Yspeed, EnumSpeed)
RECIPE_SPEED_PROPERTY(Zspeed, EnumSpeed)
RECIPE_SPEED_PROPERTY(Xtolerance, EnumTolerance)
RECIPE_SPEED_PROPERTY(Ytolerance, EnumTolerance)
RECIPE_SPEED_PROPERTY(Ztolerance, EnumTolerance)
#undef RECIPE_SPEED_PROPERTY

HRESULT CPresets::get_MultiPointCallback(EnumCallback* pVal)
{
    return ReportError(Get(pVal, m_recipe.Builder.MultiPointCallback), "");
}

HRESULT CPresets::put_MultiPointCallback(EnumCallback newVal)
{
    m_recipe.Builder.MultiPointCallback = newVal;
    return S_OK;
}

HRESULT CPresets::get_ZDriveMode(EnumZDriveMode* pVal) { return ReportError(Get(pVal, m_recipe.ZDriveMode), ""); }

HRESULT CPresets::put_ZDriveMode(EnumZDriveMode newVal)
{
    m_recipe.ZDriveMode = newVal;
    OutputDebugStringA(Format("---CPresets::put_ZDriveMode(%d)---\n", int(newVal)).c_str());
    return S_OK;
}

HRESULT CPresets::SetStepMove(LONG lXPos, LONG lYPos, LONG lXInitialPosition, LONG lYInitialPosition, LONG lXcount,
                              LONG lYcount, LONG lDirection)
{
    StepMoveRecord& s = m_recipe.Builder.StepMove;
    // Since s refers to the stored record, this reset takes effect at once, and a call refused
    // below leaves a default grid behind.
    s = StepMoveRecord{};
    // The generator lays out at most 200 coordinates per axis.
    if (lXInitialPosition < -kXLimit || lXInitialPosition > kXLimit || lYInitialPosition < -kYLimit ||
        lYInitialPosition > kYLimit || lXcount < 0 || lYcount < 0 || lXcount > kStepMoveCountLimit ||
        lYcount > kStepMoveCountLimit)
        return S_FALSE;
    // Only the start and the counts have been tested, with 200 allowed and 201 refused; the other
    // three values are stored as given.
    s = StepMoveRecord{lXPos, lYPos, lXInitialPosition, lYInitialPosition, lXcount, lYcount, lDirection};
    return S_OK;
}

HRESULT CPresets::GetStepMove(LONG* pXPos, LONG* pYPos, LONG* pXInitialPosition, LONG* pYInitialPosition,
                              LONG* pXcount, LONG* pYcount, LONG* pDirection)
{
    if (!pXPos || !pYPos || !pXInitialPosition || !pYInitialPosition || !pXcount || !pYcount || !pDirection)
        return ReportError(E_POINTER, "");
    const StepMoveRecord& s = m_recipe.Builder.StepMove;
    *pXPos = s.XPos;
    *pYPos = s.YPos;
    *pXInitialPosition = s.XInitialPosition;
    *pYInitialPosition = s.YInitialPosition;
    *pXcount = s.Xcount;
    *pYcount = s.Ycount;
    *pDirection = s.Direction;
    return S_OK;
}

HRESULT CPresets::get_StepMoveCallback(EnumCallback* pVal)
{
    return ReportError(Get(pVal, m_recipe.Builder.StepMoveCallback), "");
}

HRESULT CPresets::put_StepMoveCallback(EnumCallback newVal)
{
    m_recipe.Builder.StepMoveCallback = newVal;
    return S_OK;
}

HRESULT CPresets::get_IsUseStepMove(EnumStatus* pVal) { return ReportError(Get(pVal, m_recipe.Builder.IsUseStepMove), ""); }

HRESULT CPresets::put_IsUseStepMove(EnumStatus newVal)
{
    // The grid and this switch are independent: SetStepMove does not turn it on.
    m_recipe.Builder.IsUseStepMove = newVal;
    return S_OK;
}

// Relative points are accepted and ignored.
HRESULT CPresets::AddRelativePoint(LONG, LONG, LONG, LONG, LONG) { return S_OK; }
HRESULT CPresets::GetRelativePoint(LONG, LONG*, LONG*, LONG*, LONG*, LONG*) { return S_OK; }
HRESULT CPresets::RemoveRelativePoint(LONG) { return S_OK; }
HRESULT CPresets::get_RelativePointCount(LONG*) { return S_OK; }
HRESULT CPresets::put_RelativePointCount(LONG) { return S_OK; }
HRESULT CPresets::get_RelativePointCallback(EnumCallback*) { return S_OK; }
HRESULT CPresets::put_RelativePointCallback(EnumCallback) { return S_OK; }
HRESULT CPresets::get_RelativeZDriveMode(EnumZDriveMode*) { return S_OK; }
HRESULT CPresets::put_RelativeZDriveMode(EnumZDriveMode) { return S_OK; }
HRESULT CPresets::get_IsUseRelativePoint(EnumStatus*) { return S_OK; }
HRESULT CPresets::put_IsUseRelativePoint(EnumStatus) { return S_OK; }

// ---- Other settings ----

HRESULT CPresets::SetInitialPosition(LONG lAnalyzer, LONG lFilter1, LONG lFilter2, LONG lBaFilter, LONG lExFilter,
                                     LONG lShutter1, LONG lShutter2, LONG lND, LONG lXPos, LONG lYPos, LONG lZDrive,
                                     LONG lPiezo, LONG lLyraOffset)
{
    m_recipe.Builder.InitialPosition = InitialPositionRecord{lAnalyzer, lFilter1, lFilter2, lBaFilter, lExFilter,
                                                             lShutter1, lShutter2, lND,    lXPos,    lYPos,
                                                             lZDrive,   lPiezo,    lLyraOffset};
    return S_OK;
}

HRESULT CPresets::SetCameraAndShutter(LONG lIndex, LONG lShutterPort, LONG lDSCPort, EnumStatus eIsUseReadout)
{
    RecipeBuilderSettings& b = m_recipe.Builder;
    // Cleared first, so a refused call leaves the cameras marked as not set, though the earlier
    // camera record stays. It is raised again only after the new record is stored.
    b.CameraSet = 0;
    if ((lIndex != 1 && lIndex != 2) || (lShutterPort == 0 && lDSCPort == 0)) return ReportError(E_INVALIDARG, "");
    RecipeLink link = RecipeDevice();
    // Two kinds are packed in one number: the low two bits for port 2, the bits above them for
    // port 1. With 9, binary 1001, kind 2 is on port 1 and kind 1 on port 2.
    const LONG kinds = link ? ReadShutterPortKinds(link.Device(), link.Cookie()) : 0;
    // The shutter is given by kind (1 epi, 2 dia, 3 aux); 0 stays "no shutter".
    LONG port = lShutterPort;
    // Port 1 is compared first, so it wins if both ports carry the same kind.
    if (lShutterPort >= 1 && lShutterPort <= 3) {
        if ((kinds >> 2) == lShutterPort) port = 1;
        else if ((kinds & 3) == lShutterPort) port = 2;
    }
    // Kind 3 with no matching port still has the value 3 here, so this test turns it into 0.
    if (port < 1 || port > 2) port = 0;
    OutputDebugStringA(Format("SetCameraAndShutter %d,%d,%02x\n", int(lShutterPort), int(port), unsigned(kinds)).c_str());
    b.Cameras[size_t(lIndex - 1)] = CameraRecord{port, lDSCPort, eIsUseReadout};
    b.CameraSet = 1;
    return S_OK;
}
