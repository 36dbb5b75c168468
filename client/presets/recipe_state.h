// The presets object's copy of the recipe: the sheets and position tables it wrote to the
// controller, the line markers that tell a running recipe's point, channel and Z step, the
// builder's settings, and the run flags the status texts move.
//
// Threads: members run on the callers' threads, the status texts arrive on the root's thread.
// Flags, line pointers and the status number are atomics; the markers, the position tables and
// the counters sit under `lock`, which is never held across a server call. The sheets' lines and
// the builder settings belong to the callers (the object does not serialise its members).
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "idl/KavroQx.h"

namespace presets {

class RecipeGenerator;

constexpr int kSheetCount = 20;
constexpr int kLinesPerSheet = 1000;
constexpr int kTableCount = 5;
constexpr int kTableEntries = 200;
constexpr int kChannelCount = 9;
constexpr int kPointCount = 200;
constexpr int kTriggerRegisters = 46;

// One recipe line: command code (0x21, 0x22, 0x24, 0x2A), device or control code and its numbers.
struct RecipeLine {
    LONG CommandType = 0;
    LONG DeviceCode = 0;
    LONG Value = 0;
    LONG Param1 = 0;
    LONG Param2 = 0;
};

struct RecipeSheet {
    LONG SheetNo = 0;
    LONG LineCount = 0;
    LONG RepeatCount = 0;  // under the lock: the progress handler reads sheet 1's
    std::array<RecipeLine, kLinesPerSheet> Lines{};
};

struct PositionEntry {
    LONG Value = 0;
    LONG Param1 = 0;
    LONG Param2 = 0;
};

struct PositionTable {
    LONG Count = 0;
    std::array<PositionEntry, kTableEntries> Entries{};
};

// Position tables in the order of their controller codes 1..5.
enum class TableId { Z = 0, Piezo = 1, Lyra = 2, X = 3, Y = 4 };

// BlockKind values: what the generator is writing.
enum RecipeBlock : LONG { kBlockNone = 0, kBlockPoint = 1, kBlockChannel = 2, kBlockZSeries = 3 };

// The running numbers behind a sheet's markers and the block being written.
struct SheetMarkerState {
    LONG PointNo = 0;
    LONG ChannelNo = 0;
    LONG ZSeriesNo = 0;
    LONG ChannelStarted = 0;
    LONG BlockKind = kBlockNone;
};

struct ChannelRecord {
    LONG Analyzer = 0;
    LONG Filter1 = 0;
    LONG Filter2 = 0;
    LONG BaFilter = 0;
    LONG ExFilter = 0;
    LONG ND = 0;
    LONG UseCameraAndShutter = 0;
    LONG Zoffset = 0;
};

struct ZRange {
    LONG InitialPosition = 0;
    LONG Range = 0;
    LONG Direction = 0;
    LONG Step = 0;
    LONG Accessory = 0;
};

// A channel's own Z range: {channel, -1, range, direction, step, 0} once set, else zero.
struct ChannelZRange {
    LONG Channel = 0;
    LONG InitialPosition = 0;
    LONG Range = 0;
    LONG Direction = 0;
    LONG Step = 0;
    LONG Reserved = 0;
};

struct PointRecord {
    LONG XPos = 0;
    LONG YPos = 0;
    LONG ZPos = 0;
    LONG Piezo = 0;
    LONG Offset = 0;
};

struct StepMoveRecord {
    LONG XPos = 0;  // the X step
    LONG YPos = 0;  // the Y step
    LONG XInitialPosition = 0;
    LONG YInitialPosition = 0;
    LONG Xcount = 0;
    LONG Ycount = 0;
    LONG Direction = 0;
};

// Where a recipe starts; -1 leaves an accessory where it is.
struct InitialPositionRecord {
    LONG Analyzer = -1;
    LONG Filter1 = -1;
    LONG Filter2 = -1;
    LONG BaFilter = -1;
    LONG ExFilter = -1;
    LONG Shutter1 = -1;
    LONG Shutter2 = -1;
    LONG ND = -1;
    LONG XPos = -1;
    LONG YPos = -1;
    LONG ZDrive = -1;
    LONG Piezo = -1;
    LONG LyraOffset = -1;
};

struct CameraRecord {
    LONG ShutterPort = 0;  // 0 none, 1 or 2
    LONG DscPort = 0;      // 0 none, 1, 2, 3 both (port 1 timing), 4 both (port 2 timing)
    LONG UseReadout = 0;
};

// What an application describes for the generators; only the callers' threads touch it.
struct RecipeBuilderSettings {
    LONG ChannelCount = 0;
    std::array<ChannelRecord, kChannelCount> Channels{};
    LONG AccessoryForChannelOffset = 0;
    LONG ChannelCallback = CallbackNone;
    LONG ZSeriesCallback = CallbackNone;
    LONG MultiPointCallback = CallbackNone;
    LONG StepMoveCallback = CallbackNone;

    ZRange ZSeriesRange{};
    LONG Speed = Speed1;
    LONG Tolerance = Tolerance5;
    std::array<ChannelZRange, kChannelCount> ChannelZRanges{};
    LONG AccessoryForChannelZRange = 0;

    LONG PointListCount = 0;
    std::array<PointRecord, kPointCount> Points{};
    LONG Xspeed = Speed1;
    LONG Yspeed = Speed1;
    LONG Zspeed = Speed1;
    LONG Xtolerance = Tolerance5;
    LONG Ytolerance = Tolerance5;
    LONG Ztolerance = Tolerance5;

    StepMoveRecord StepMove{};
    LONG IsUseStepMove = StatusUnknown;

    InitialPositionRecord InitialPosition{};
    std::array<std::array<LONG, kChannelCount>, kSheetCount> ChannelOfSheet{};

    std::array<CameraRecord, 2> Cameras{};
    LONG CameraSet = 0;
    LONG ShutterModeOfZSeries = 0;
};

class RecipeState {
public:
    RecipeState();

    // Everything back to its initial value (the sheets numbered 1..20).
    void Reset();

    // ---- Under `lock` ----
    mutable std::mutex lock;
    // Slot k of a sheet's markers belongs to its line k+1.
    std::array<std::array<std::string, kLinesPerSheet>, kSheetCount> LineMarkers;
    LONG MarkerCursor = 0;  // shared by all sheets: the marker slot of the next line
    std::array<SheetMarkerState, kSheetCount> SheetMarkers{};
    std::array<PositionTable, kTableCount> Tables{};

    // ---- The callers' ----
    std::array<RecipeSheet, kSheetCount> Sheets{};
    RecipeBuilderSettings Builder{};
    std::array<LONG, kTriggerRegisters + 1> TriggerRegisters{};  // addresses 1..46

    // ---- Atomics ----
    // Run flags (EnumStatus values) and the packed status number.
    std::atomic<LONG> IsRunRecipe{StatusUnknown};
    std::atomic<LONG> IsResumeEnabled{StatusUnknown};
    std::atomic<LONG> Status{0};
    // Line pointers from the controller's progress reports.
    std::atomic<LONG> LinePointer{0};
    std::atomic<LONG> RemainRepeatCount{0};
    std::atomic<LONG> XLinePointer{0};
    std::atomic<LONG> YLinePointer{0};
    std::atomic<LONG> ZLinePointer{0};
    std::atomic<LONG> PiezoLinePointer{0};
    std::atomic<LONG> OffsetLinePointer{0};
    std::atomic<LONG> CurrentSheet{0};
    std::atomic<LONG> LastParsedLine{0};
    std::atomic<LONG> RunCount{0};
    std::atomic<LONG> FreshZPosition{0};
    // Generation flags (EnumStatus / EnumChannelZOrder values) and what the last build left.
    std::atomic<LONG> MultiChannel{0};
    std::atomic<LONG> ZSeries{0};
    std::atomic<LONG> MultiPoint{0};
    std::atomic<LONG> ChannelZOrder{-1};
    std::atomic<LONG> ZDriveMode{ZDriveModeNone};
    std::atomic<LONG> LyraOn{0};
    std::atomic<LONG> ZUsed{0};
    std::atomic<LONG> RelativeZLine{-1};
    std::atomic<LONG> GeneratedPointCount{0};
    std::atomic<LONG> CountOnly{0};
    std::atomic<LONG> CountedLines{0};
    std::atomic<LONG> AfterTriggerOutIn{-1};
    std::atomic<LONG> PiezoInRecipe{0};
};

// The position table of an accessory, or -1 for one without a table.
int TableOf(LONG accessory);
// The controller's code of a table (1 Z, 2 piezo, 3 Lyra, 4 X, 5 Y).
inline LONG TableCode(int table) { return table + 1; }

}  // namespace presets
