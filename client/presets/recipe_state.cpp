/*
 * Puts the client's recipe copy into its starting state, on construction and on each Reset, and
 * maps accessories to position tables. Reset takes the lock itself, so it must not be called with
 * the lock held. Callers test the table number for -1 before indexing Tables with it.
 */
#include "client/presets/recipe_state.h"

namespace presets {

RecipeState::RecipeState() { Reset(); }

void RecipeState::Reset()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto& sheet : LineMarkers)
            for (std::string& marker : sheet) marker.clear();
        MarkerCursor = 0;
        SheetMarkers = {};
        Tables = {};
        for (int i = 0; i < kSheetCount; ++i) {
            Sheets[size_t(i)] = RecipeSheet{};
            // Sheet numbers start at 1 while the array starts at 0.
            Sheets[size_t(i)].SheetNo = i + 1;
        }
    }
    Builder = RecipeBuilderSettings{};
    TriggerRegisters = {};

    IsRunRecipe = StatusUnknown;
    IsResumeEnabled = StatusUnknown;
    Status = 0;
    LinePointer = 0;
    RemainRepeatCount = 0;
    XLinePointer = 0;
    YLinePointer = 0;
    ZLinePointer = 0;
    PiezoLinePointer = 0;
    OffsetLinePointer = 0;
    CurrentSheet = 0;
    LastParsedLine = 0;
    RunCount = 0;
    FreshZPosition = 0;
    MultiChannel = 0;
    ZSeries = 0;
    MultiPoint = 0;
    ChannelZOrder = -1;
    ZDriveMode = ZDriveModeNone;
    LyraOn = 0;
    ZUsed = 0;
    RelativeZLine = -1;
    GeneratedPointCount = 0;
    CountOnly = 0;
    CountedLines = 0;
    // Differs from the 0 and 1 written once a line is added or a sheet cleared.
    AfterTriggerOutIn = -1;
    PiezoInRecipe = 0;
}

int TableOf(LONG accessory)
{
    switch (accessory) {
    case AccessoryZDrive: return int(TableId::Z);
    case AccessoryPiezoZDrive: return int(TableId::Piezo);
    case AccessoryLyra: return int(TableId::Lyra);
    case AccessoryXDrive: return int(TableId::X);
    case AccessoryYDrive: return int(TableId::Y);
    default: return -1;
    }
}

}  // namespace presets
