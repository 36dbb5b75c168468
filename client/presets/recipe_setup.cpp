// Setup, SetupEx and Get_Line: clear the sheet and tables, generate, set the repeat count,
// program the trigger logic, tell the server how the focus drives behave, and check the count.
#include <cstdlib>
#include <string>

#include "client/presets/accessory_queries.h"
#include "client/presets/presets.h"
#include "client/presets/recipe_generator.h"
#include "client/presets/recipe_trigger_logic.h"
#include "platform/base/debug.h"

using namespace presets;

namespace {

constexpr HRESULT kSetupNoDevice = HRESULT(0xE00004B9u);
constexpr HRESULT kNoLines = HRESULT(0xE01004B4u);

bool SheetHasChannel(const RecipeBuilderSettings& b, LONG sheet)
{
    for (LONG v : b.ChannelOfSheet[size_t(sheet - 1)])
        if (v != 0) return true;
    return false;
}

const char* KindName(LONG kind)
{
    switch (kind) {
    case 1: return "Epi";
    case 2: return "Dia";
    case 3: return "Aux";
    default: return "None";
    }
}

}  // namespace

// The flags go into the shared state because _AddLine, SetGeneratedRepeatCount and FinishSetup
// read them there rather than take parameters, so this must run before a generator starts.
void CPresets::StoreSetupFlags(EnumStatus multiChannel, EnumStatus zSeries, EnumStatus multiPoint,
                               EnumChannelZOrder order)
{
    m_recipe.MultiChannel = multiChannel;
    m_recipe.ZSeries = zSeries;
    m_recipe.MultiPoint = multiPoint;
    m_recipe.ChannelZOrder = order;
}

void CPresets::ClearPositionTables()
{
    for (EnumAccessory a : {AccessoryXDrive, AccessoryYDrive, AccessoryZDrive, AccessoryPiezoZDrive, AccessoryLyra})
        _RemovePosition(a, 0);
}

// MarkerCursor is shared by all sheets, so going back to 0 here makes the next line built use
// marker slot 0. Without this, a second sheet would continue at the slot where the first one
// stopped.
void CPresets::ResetSheetMarkers(LONG sheet, bool emptyTexts)
{
    std::lock_guard<std::mutex> guard(m_recipe.lock);
    m_recipe.SheetMarkers[size_t(sheet - 1)] = SheetMarkerState{};
    m_recipe.MarkerCursor = 0;
    if (emptyTexts)
        for (std::string& marker : m_recipe.LineMarkers[size_t(sheet - 1)]) marker.clear();
}

void CPresets::ReadLyraOn(RecipeLink& link)
{
    m_recipe.LyraOn = GetCurrentValue(link.Device(), link.Cookie(), "29B0");
}

// A multi-point recipe takes the number of generated points as its repeat count: 12 points give
// 12, any other recipe gives 1. Call it after Generate, which leaves that number; put__RepeatCount
// refuses values outside 1 to 200.
void CPresets::SetGeneratedRepeatCount(LONG sheet)
{
    put__RepeatCount(sheet, m_recipe.MultiPoint != 1 ? 1 : m_recipe.GeneratedPointCount.load());
}

// Must run after generation, since the trigger logic needs the PiezoInRecipe flag that _AddLine
// sets for any sheet. The returned result is that of the closing Piezo-Home text, and both setup
// methods go by it before counting lines.
HRESULT CPresets::FinishSetup(RecipeLink& link)
{
    link.SendLong("RecipeMode", 0);
    WriteTriggerLogic(link);
    const bool lambdaZ = m_recipe.MultiChannel == 1 && m_recipe.ZSeries == 1 && m_recipe.ChannelZOrder == 1;
    link.Send(lambdaZ ? "RECIPE: SET Lambda-Z:1" : "RECIPE: SET Lambda-Z:0");
    const ZRange& z = m_recipe.Builder.ZSeriesRange;
    // The piezo home is sent only for a piezo Z series without multi-point, and RelZ:1 only if
    // LyraOn is also 0. Other recipes fall through to the 0 and -1 pair, so settings from an
    // earlier recipe do not linger.
    if (m_recipe.MultiPoint == 0 && m_recipe.ZSeries == 1 && z.Accessory == AccessoryPiezoZDrive) {
        if (m_recipe.LyraOn != 0) link.Send("RECIPE: SET Piezo-RelZ:0");
        else link.Send(Format("RECIPE: SET Piezo-RelZ:1 %d,%d", int(m_recipe.Builder.Speed),
                              int(m_recipe.Builder.Tolerance)));
        // The home is sent as a magnitude, so -500 becomes 500. Negating in 64 bits avoids the
        // overflow that negating the smallest LONG would cause.
        const LONG home = z.InitialPosition < 0 ? LONG(-int64_t(z.InitialPosition)) : z.InitialPosition;
        return link.Send(Format("RECIPE: SET Piezo-Home:%d", int(home)));
    }
    link.Send("RECIPE: SET Piezo-RelZ:0");
    return link.Send("RECIPE: SET Piezo-Home:-1");
}

void CPresets::WriteTriggerLogic(RecipeLink& link)
{
    RecipeBuilderSettings& b = m_recipe.Builder;
    if (m_recipe.ZSeries != 1) b.ShutterModeOfZSeries = 1;
    TriggerInputs in;
    in.cameras = b.Cameras;
    in.shutterMode = b.ShutterModeOfZSeries;
    in.dscKinds = {ReadDscSetting(link.Device(), link.Cookie(), 1), ReadDscSetting(link.Device(), link.Cookie(), 2)};
    in.shutterUnitTypes = {ReadShutterPortSetting(link.Device(), link.Cookie(), 1),
                           ReadShutterPortSetting(link.Device(), link.Cookie(), 2)};
    in.lumetraWaitTime = m_lLumetraWaitTime;
    TriggerTable table = ComputeTriggerTable(in);
    b.Cameras = in.cameras;
    link.Send(Format("RECIPE SHUTTER MODE:%d", int(b.ShutterModeOfZSeries)));
    // Zeroing the registers first keeps values of an earlier recipe from staying when CameraSet is
    // not 1. Addresses start at 1, so table slot 0 is not sent.
    for (LONG a = 1; a <= kTriggerRegisters; ++a) _AddFPGA(a, 0);
    if (b.CameraSet == 1) {
        link.Send("21B1,1,0,0");
        link.Send("21B2,1,0,0");
        if (m_recipe.PiezoInRecipe == 1) RaiseDelaysForPiezo(table, b.Cameras, m_lPiezoWaitTime);
        for (LONG a = 1; a <= kTriggerRegisters; ++a) _AddFPGA(a, table[size_t(a)]);
    }
    m_recipe.TriggerRegisters = {};
}

HRESULT CPresets::Setup(EnumStatus eIsMultiChannel, EnumStatus eIsZSeries, EnumStatus eIsMultiPoint,
                        EnumChannelZOrder eChannelZOrder)
{
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kSetupNoDevice, "");
    StoreSetupFlags(eIsMultiChannel, eIsZSeries, eIsMultiPoint, eChannelZOrder);
    _RemoveLine(1, 0);
    link.SendLong("RecipeRelativeZ_Line", -1);
    ClearPositionTables();
    ResetSheetMarkers(1, true);
    // _AddLine raises this flag but does not lower it, so a 1 left from an earlier recipe would
    // add piezo delays to one without piezo.
    m_recipe.PiezoInRecipe = 0;
    SetRecipeStatus(0, true);
    ReadLyraOn(link);
    RecipeGenerator(*this, 1).Generate(false);
    SetGeneratedRepeatCount(1);
    const HRESULT home = FinishSetup(link);
    if (SUCCEEDED(home)) {
        LONG lines = 0;
        const HRESULT hr = Get_Line(1, eIsMultiChannel, eIsZSeries, eIsMultiPoint, eChannelZOrder, &lines);
        if (hr == S_OK && lines == 0) {
            OutputDebugStringA(Format("---CPresets::Setup ERROR...Code:0x%X---\n", unsigned(kNoLines)).c_str());
            return ReportError(kNoLines, "");
        }
        OutputDebugStringA(Format("---CPresets::Setup SUCCESS...Lines:%d---\n", int(lines)).c_str());
    }
    const RecipeBuilderSettings& b = m_recipe.Builder;
    OutputDebugStringA(Format("QxRecipe::[Setting] lambda count = %d\n", int(b.ChannelCount)).c_str());
    const LONG kinds = ReadShutterPortKinds(link.Device(), link.Cookie());
    for (LONG i = 0; i < b.ChannelCount; ++i) {
        const LONG camera = b.Channels[size_t(i)].UseCameraAndShutter;
        const CameraRecord none{};
        const CameraRecord& c = camera == 1 || camera == 2 ? b.Cameras[size_t(camera - 1)] : none;
        // Port 1's kind sits above the two low bits and port 2's in them: kinds 6 (binary 110)
        // gives 1, Epi, on port 1 and 2, Dia, on port 2.
        const LONG kind = c.ShutterPort == 1 ? kinds >> 2 : c.ShutterPort == 2 ? kinds & 3 : 0;
        OutputDebugStringA(Format("QxRecipe::[Setting] Ch(%d) -- DSC Port%d, Shutter%s(%s)\n", int(i + 1),
                                  int(c.DscPort), c.ShutterPort ? std::to_string(c.ShutterPort).c_str() : "",
                                  KindName(kind))
                               .c_str());
    }
    return S_OK;
}

HRESULT CPresets::SetupEx(EnumStatus eIsMultiChannel, EnumStatus eIsZSeries, EnumStatus eIsMultiPoint,
                          EnumChannelZOrder eChannelZOrder)
{
    RecipeLink link = RecipeDevice();
    if (!link) return ReportError(kSetupNoDevice, "");
    StoreSetupFlags(eIsMultiChannel, eIsZSeries, eIsMultiPoint, eChannelZOrder);
    link.SendLong("RecipeRelativeZ_Line", -1);
    // The position tables are shared by the sheets, so they are emptied once here; clearing inside
    // the loop would drop the entries added for earlier sheets.
    ClearPositionTables();
    m_recipe.PiezoInRecipe = 0;
    for (LONG sheet = 1; sheet <= kSheetCount; ++sheet) {
        // Sheets without a channel are skipped before _RemoveLine, so their lines stay as they
        // are.
        if (!SheetHasChannel(m_recipe.Builder, sheet)) continue;
        _RemoveLine(sheet, 0);
        ResetSheetMarkers(sheet, true);
        ReadLyraOn(link);
        RecipeGenerator(*this, sheet).Generate(false);
        SetGeneratedRepeatCount(sheet);
    }
    const HRESULT home = FinishSetup(link);
    if (FAILED(home)) return ReportError(home, "");
    LONG lines = 0;
    const HRESULT hr = Get_Line(1, eIsMultiChannel, eIsZSeries, eIsMultiPoint, eChannelZOrder, &lines);
    if (hr == S_OK && lines == 0) {
        OutputDebugStringA(Format("---CPresets::SetupEX ERROR...Code:0x%X---\n", unsigned(kNoLines)).c_str());
        return ReportError(kNoLines, "");
    }
    OutputDebugStringA(Format("---CPresets::SetupEX SUCCESS...Lines:%d---\n", int(lines)).c_str());
    return hr;
}

// Counts by running the generator with CountOnly set, where _AddLine raises CountedLines instead
// of sending. A device is still required, since _AddLine reads the shutter ports through it. The
// four flags passed in stay stored afterwards.
HRESULT CPresets::Get_Line(LONG lSheetNo, EnumStatus eIsMultiChannel, EnumStatus eIsZSeries,
                           EnumStatus eIsMultiPoint, EnumChannelZOrder eChannelZOrder, LONG* pValue)
{
    if (!pValue) return ReportError(E_POINTER, "");
    if (lSheetNo < 1 || lSheetNo > kSheetCount) return S_FALSE;
    if (!RecipeDevice()) return ReportError(kSetupNoDevice, "");

    // A count pass leaves the marker state and what the last build produced as they were.
    LONG cursor;
    SheetMarkerState markers;
    {
        // The lock ends with this block because _AddLine takes the same non-recursive mutex for
        // each line; holding it through Generate would deadlock.
        std::lock_guard<std::mutex> guard(m_recipe.lock);
        cursor = m_recipe.MarkerCursor;
        markers = m_recipe.SheetMarkers[size_t(lSheetNo - 1)];
        m_recipe.SheetMarkers[size_t(lSheetNo - 1)] = SheetMarkerState{};
        m_recipe.MarkerCursor = 0;
    }
    const LONG points = m_recipe.GeneratedPointCount;
    const LONG zUsed = m_recipe.ZUsed;
    const LONG piezo = m_recipe.PiezoInRecipe;
    const LONG afterTrigger = m_recipe.AfterTriggerOutIn;

    // _AddLine, _AddPosition and _RemovePosition test this flag, so it must be set before Generate
    // and cleared again before the next real build.
    m_recipe.CountOnly = 1;
    m_recipe.CountedLines = 0;
    StoreSetupFlags(eIsMultiChannel, eIsZSeries, eIsMultiPoint, eChannelZOrder);
    RecipeGenerator(*this, lSheetNo).Generate(!SheetHasChannel(m_recipe.Builder, lSheetNo));
    *pValue = m_recipe.CountedLines;
    m_recipe.CountOnly = 0;

    {
        std::lock_guard<std::mutex> guard(m_recipe.lock);
        m_recipe.MarkerCursor = cursor;
        m_recipe.SheetMarkers[size_t(lSheetNo - 1)] = markers;
    }
    m_recipe.GeneratedPointCount = points;
    m_recipe.ZUsed = zUsed;
    // Needed because _AddLine sets this flag in a count pass too; counting a piezo series would
    // otherwise leave 1 behind for the next trigger setup.
    m_recipe.PiezoInRecipe = piezo;
    m_recipe.AfterTriggerOutIn = afterTrigger;
    return ReportError(S_OK, "");
}
