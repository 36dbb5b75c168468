/*
 * Writes one sheet's acquisition lines by picking a generator from three setup flags and running
 * it. Generate first turns the multi-point, multi-channel and Z flags into a table row. A
 * multi-point generator then stores stage positions, writes table-walk lines that refer to them,
 * and goes on to the channel, Z or capture lines. The flags from the point list tell later steps
 * which drives have positions. Line order is the result, and the recipe state (point count, marker
 * cursor, block kind) is shared between steps, so the calls can't be reordered freely.
 */
#include "client/presets/recipe_generator.h"

#include <cstdint>
#include <vector>

#include "client/presets/accessory_queries.h"
#include "client/presets/presets.h"

namespace presets {
namespace {

// Upper ends of inclusive ranges that start at 0. A point value outside its range is skipped, not
// clamped, while 0 itself counts as a set value.
constexpr LONG kGeneratorZLimit = 400000;
constexpr LONG kPiezoLimit = 4000;
constexpr LONG kOffsetLimit = 40000;

bool In(LONG v, LONG low, LONG high) { return v >= low && v <= high; }
// An invalid speed falls back to 1 and isn't clamped to the nearest end: 12 gives 1, not 9.
LONG SpeedOrOne(LONG speed) { return In(speed, 1, 9) ? speed : 1; }

}  // namespace

RecipeGenerator::RecipeGenerator(CPresets& presets, LONG sheet)
    : m_presets(presets),
      m_recipe(presets.Recipe()),
      m_builder(presets.Recipe().Builder),
      m_sheet(sheet),
      m_link(presets.RecipeDevice())
{
}

// ---- Dispatch ----

void RecipeGenerator::Generate(bool countVariant)
{
    using Build = void (RecipeGenerator::*)();
    // By the setup flags (multi-point, multi-channel, Z series; each set only when 1): the
    // generator with a step-move grid, and with a point list.
    struct Row {
        bool mp, mc, zs;
        Build step, points;
    };
    // Without multi-point both columns name the same method, so IsUseStepMove matters only in the
    // first four rows. The all-clear combination has no row and is handled after the loop.
    static constexpr Row kRows[] = {
        {true, true, true, &RecipeGenerator::StepMoveChannelsAndZ, &RecipeGenerator::PointsChannelsAndZ},
        {true, true, false, &RecipeGenerator::StepMoveAndChannels, &RecipeGenerator::PointsAndChannels},
        {true, false, true, &RecipeGenerator::StepMoveAndZ, &RecipeGenerator::PointsAndZ},
        {true, false, false, &RecipeGenerator::StepMoveBlock, &RecipeGenerator::PointBlock},
        {false, true, true, &RecipeGenerator::ChannelsAndZ, &RecipeGenerator::ChannelsAndZ},
        {false, true, false, &RecipeGenerator::ChannelsAlone, &RecipeGenerator::ChannelsAlone},
        {false, false, true, &RecipeGenerator::ZSeriesAlone, &RecipeGenerator::ZSeriesAlone},
    };
    const bool mp = m_recipe.MultiPoint == 1;
    // A count pass of a sheet without a channel counts as if the multi-channel flag were clear.
    const bool mc = m_recipe.MultiChannel == 1 && !countVariant;
    const bool zs = m_recipe.ZSeries == 1;
    for (const Row& row : kRows) {
        if (row.mp != mp || row.mc != mc || row.zs != zs) continue;
        (this->*(m_builder.IsUseStepMove == 1 ? row.step : row.points))();
        return;
    }
    // The table treats a value other than 1 as off, but this test asks for 0. With MultiPoint 2
    // and the other flags 0, no row matches and clear is false, so no line is written.
    const bool clear = m_recipe.MultiPoint == 0 && m_recipe.ZSeries == 0 &&
                       (countVariant || m_recipe.MultiChannel == 0);
    if (clear) BareCaptureBlock();
}

void RecipeGenerator::StepMoveChannelsAndZ()
{
    StepMovePrefix();
    // A grid yields only X and Y positions, so no offset is passed on, and the Z series is told to
    // do its own positioning.
    if (m_recipe.ChannelZOrder == 1) ChannelByZSeries(false);
    else ZByChannelSeries(true, false);
}

void RecipeGenerator::PointsChannelsAndZ()
{
    const bool channelFirst = m_recipe.ChannelZOrder == 1;
    // The prefix must run first: its lines open the block, and its flags decide the arguments
    // below.
    const PointFlags f = PointPrefixForZ(!channelFirst);
    if (channelFirst) ChannelByZSeries(f.offsetUsed);
    else ZByChannelSeries(!f.zUsed, f.offsetUsed);
}

void RecipeGenerator::StepMoveAndChannels()
{
    StepMovePrefix();
    ChannelBlock(false);
}

// The argument is evaluated before ChannelBlock starts, which puts the point walks ahead of the
// channel lines.
void RecipeGenerator::PointsAndChannels() { ChannelBlock(PointPrefix().offsetUsed); }

void RecipeGenerator::StepMoveAndZ()
{
    StepMovePrefix();
    ZSeriesBlock(true, false);
}

void RecipeGenerator::ChannelsAndZ()
{
    // There is no point list here to report an offset, so LyraOn alone decides the focus hold.
    if (m_recipe.ChannelZOrder == 1) ChannelByZSeries(m_recipe.LyraOn == 1);
    else ZByChannelSeries(true, m_recipe.LyraOn == 1);
}

void RecipeGenerator::ChannelsAlone() { ChannelBlock(false); }

void RecipeGenerator::ZSeriesAlone() { ZSeriesBlock(true, m_recipe.LyraOn == 1); }

// ---- Lines ----

HRESULT RecipeGenerator::Line(LONG accessory, EnumCommandType type, LONG value, LONG param1, LONG param2)
{
    return m_presets._AddLine(m_sheet, EnumAccessory(accessory), type, value, param1, param2);
}

void RecipeGenerator::BeforeCapture(std::initializer_list<LONG> callbacks)
{
    // One match is enough, and exactly one trigger line results however many callbacks are passed.
    // Three callbacks with a single AfterSetting give one out-and-in line; with none they give one
    // plain out line.
    for (LONG c : callbacks)
        if (c == AfterSetting) return TriggerOutIn();
    TriggerOut();
}

void RecipeGenerator::AfterCapture(std::initializer_list<LONG> callbacks)
{
    for (LONG c : callbacks)
        if (c == AfterCaptured) return TriggerOutIn();
    TriggerOut();
}

void RecipeGenerator::FocusHoldPulse(bool noteRelativeZ)
{
    Line(AccessoryLyra, AbsoluteDrive, 1, 2, 0);
    TriggerOutIn();
    // The line count is read after the trigger line and before the line that turns the hold back
    // on, so moving this call changes the number noted.
    if (noteRelativeZ) NoteRelativeZLine(false);
    Line(AccessoryLyra, AbsoluteDrive, 2, 2, 0);
}

void RecipeGenerator::FocusHoldStop()
{
    Line(AccessoryLyra, AbsoluteDrive, 1, 2, 0);
    TriggerOutIn();
    NoteRelativeZLine(true);
}

void RecipeGenerator::NoteRelativeZLine(bool send)
{
    // A count pass must leave the stored line number alone. On a real pass each call overwrites
    // the previous one, so the last note wins.
    if (m_recipe.CountOnly == 1) return;
    const LONG line = m_recipe.Sheets[0].LineCount;
    m_recipe.RelativeZLine = line;
    if (send && m_link) m_link.SendLong("RecipeRelativeZ_Line", line);
}

bool RecipeGenerator::LyraSync() const
{
    // In this mode PointPrefix turns the hold off before the offset walk, so PointBlock and
    // ChannelBlock use an ordinary trigger instead of a pulse.
    return m_recipe.MultiPoint == 1 && m_recipe.ZDriveMode == SyncOffset && m_recipe.LyraOn == 1;
}

bool RecipeGenerator::Camera1Ready() const
{
    return m_builder.Cameras[0].ShutterPort != 0 || m_builder.Cameras[0].DscPort != 0;
}

bool RecipeGenerator::OnSheet(int channel) const
{
    // Sheet and channel both count from 1. A 0 would wrap to a huge index through size_t, so
    // callers must pass valid numbers.
    return m_builder.ChannelOfSheet[size_t(m_sheet - 1)][size_t(channel - 1)] != 0;
}

int RecipeGenerator::ChannelLines(const ChannelRecord& c)
{
    // Only lines accepted with S_OK are counted, and a setting outside its range writes nothing.
    // Analyzer 1, Filter1 3 and BaFilter 9 with the rest 0 return 2 if both lines are accepted.
    int added = 0;
    auto line = [&](LONG accessory, LONG value, LONG param1) {
        if (Line(accessory, AbsoluteDrive, value, param1, 0) == S_OK) ++added;
    };
    if (c.Analyzer == 1) line(AccessoryAnalyzer, 1, 0);
    if (In(c.Filter1, 1, 6)) line(AccessoryFilterBlockCassette, c.Filter1, 0);
    // Both filters use the same accessory; the parameter, 0 or 2, is what tells their lines apart.
    if (In(c.Filter2, 1, 6)) line(AccessoryFilterBlockCassette, c.Filter2, 2);
    if (In(c.BaFilter, 1, 8)) line(AccessoryBarrierFilterWheel, c.BaFilter, 0);
    if (In(c.ExFilter, 1, 8)) line(AccessoryExcitationFilterWheel, c.ExFilter, 0);
    if (In(c.ND, 1, 6)) line(AccessoryFiberIlluminator, c.ND, 0);
    return added;
}

bool RecipeGenerator::ChannelOffsetLine(LONG zOffset)
{
    switch (m_builder.AccessoryForChannelOffset) {
    case AccessoryZDrive: return Line(AccessoryZDrive, RelativeDrive, zOffset, 1, 9) == S_OK;
    case AccessoryPiezoZDrive: return Line(AccessoryPiezoZDrive, RelativeDrive, zOffset, 0, 0) == S_OK;
    case AccessoryLyra: return Line(AccessoryLyra, RelativeDrive, zOffset, 0, 0) == S_OK;
    default: return false;
    }
}

void RecipeGenerator::SetBlockKind(LONG kind)
{
    // The guard ends with this call. The marker methods take the same non-recursive mutex, so
    // calling them while holding it would deadlock.
    std::lock_guard<std::mutex> guard(m_recipe.lock);
    m_recipe.SheetMarkers[size_t(m_sheet - 1)].BlockKind = kind;
}

void RecipeGenerator::ChannelMarkerIfNone(int linesAdded, bool resetZSeries)
{
    if (linesAdded != 0) return;
    std::lock_guard<std::mutex> guard(m_recipe.lock);
    SheetMarkerState& m = m_recipe.SheetMarkers[size_t(m_sheet - 1)];
    // The block kind must already be set to channel, which is why ChannelBlock calls SetBlockKind
    // first. ChannelStarted prevents a second marker for the same start.
    if (m.ChannelStarted != 0 || m.BlockKind != kBlockChannel) return;
    ++m.ChannelNo;
    // A count pass or a cursor outside the sheet drops only the text. The number and the cursor
    // still advance, so both kinds of pass number alike.
    if (m_recipe.CountOnly != 1 && m_recipe.MarkerCursor >= 0 && m_recipe.MarkerCursor < kLinesPerSheet)
        m_recipe.LineMarkers[size_t(m_sheet - 1)][size_t(m_recipe.MarkerCursor)] =
            Format("Start:Channel%04d", int(m.ChannelNo));
    ++m_recipe.MarkerCursor;
    m.ChannelStarted = 1;
    // With channels as the outer loop, Z series numbering starts again for each channel.
    if (resetZSeries && m_recipe.ChannelZOrder == 1) m.ZSeriesNo = 0;
}

void RecipeGenerator::ZSeriesMarker()
{
    std::lock_guard<std::mutex> guard(m_recipe.lock);
    SheetMarkerState& m = m_recipe.SheetMarkers[size_t(m_sheet - 1)];
    ++m.ZSeriesNo;
    if (m_recipe.CountOnly != 1 && m_recipe.MarkerCursor >= 0 && m_recipe.MarkerCursor < kLinesPerSheet)
        m_recipe.LineMarkers[size_t(m_sheet - 1)][size_t(m_recipe.MarkerCursor)] =
            Format("Start:ZSeries%04d", int(m.ZSeriesNo));
    ++m_recipe.MarkerCursor;
    // This is the mirror case: with Z outside, channel numbers restart. After "Start:ZSeries0002"
    // the next channel marker is number 1 again.
    if (m_recipe.ChannelZOrder == 0) m.ChannelNo = 0;
}

// ---- Positions ----

void RecipeGenerator::StepMovePositions()
{
    m_recipe.GeneratedPointCount = 0;
    const LONG xSpeed = SpeedOrOne(m_builder.Xspeed);
    const LONG ySpeed = SpeedOrOne(m_builder.Yspeed);
    const StepMoveRecord& s = m_builder.StepMove;
    std::vector<LONG> xs, ys;
    // X values never descend, whatever the sign of the step. From 1000 with 3 columns, a step of
    // 100 gives 1000, 1100, 1200 and a step of -100 gives 800, 900, 1000. The 64-bit arithmetic
    // keeps the product from overflowing before the cast.
    for (LONG k = 0; k < s.Xcount; ++k)
        xs.push_back(LONG(s.XPos > 0 ? int64_t(s.XInitialPosition) + int64_t(k) * s.XPos
                                     : int64_t(s.XInitialPosition) + int64_t(s.XPos) * (s.Xcount - 1 - k)));
    // Y runs the other way and never ascends: from 1000 with 3 rows, a step of 100 gives 1200,
    // 1100, 1000.
    for (LONG k = 0; k < s.Ycount; ++k)
        ys.push_back(LONG(s.YPos > 0 ? int64_t(s.YInitialPosition) + int64_t(s.YPos) * (s.Ycount - 1 - k)
                                     : int64_t(s.YInitialPosition) + int64_t(k) * s.YPos));

    std::vector<std::pair<LONG, LONG>> visits;
    const size_t nx = xs.size(), ny = ys.size();
    // Directions 1 and 3 go row by row, 2 and 4 column by column; 1 and 2 reverse every second
    // pass. For 3 by 2 points, direction 1 takes columns 0, 1, 2, 2, 1, 0 and direction 3 takes 0,
    // 1, 2, 0, 1, 2. Another value leaves no visits and so no points.
    switch (s.Direction) {
    case 1:
    case 3:
        for (size_t r = 0; r < ny; ++r)
            for (size_t k = 0; k < nx; ++k)
                visits.emplace_back(xs[s.Direction == 1 && r % 2 == 1 ? nx - 1 - k : k], ys[r]);
        break;
    case 2:
    case 4:
        for (size_t c = 0; c < nx; ++c)
            for (size_t k = 0; k < ny; ++k)
                visits.emplace_back(xs[c], ys[s.Direction == 2 && c % 2 == 1 ? ny - 1 - k : k]);
        break;
    default: break;
    }
    for (const auto& [x, y] : visits) {
        if (m_presets._AddPosition(AccessoryXDrive, x, xSpeed, m_builder.Xtolerance) != S_OK) continue;
        if (m_presets._AddPosition(AccessoryYDrive, y, ySpeed, m_builder.Ytolerance) != S_OK) continue;
        ++m_recipe.GeneratedPointCount;
    }
}

RecipeGenerator::PointFlags RecipeGenerator::PointListPositions()
{
    m_recipe.GeneratedPointCount = 0;
    // The flags cover the whole list: one point with a usable value is enough to have that
    // accessory's table walked.
    PointFlags f;
    const LONG xSpeed = SpeedOrOne(m_builder.Xspeed);
    const LONG ySpeed = SpeedOrOne(m_builder.Yspeed);
    const ZRange& range = m_builder.ZSeriesRange;
    auto offset = [&](const PointRecord& p) {
        if (!In(p.Offset, 0, kOffsetLimit)) return;
        m_presets._AddPosition(AccessoryLyra, p.Offset, 0, 0);
        f.offsetUsed = true;
    };
    auto z = [&](const PointRecord& p) {
        if (!In(p.ZPos, 0, kGeneratorZLimit)) return false;
        m_presets._AddPosition(AccessoryZDrive, p.ZPos, m_builder.Zspeed, m_builder.Ztolerance);
        f.zUsed = true;
        return true;
    };
    for (LONG i = 0; i < m_builder.PointListCount; ++i) {
        PointRecord& p = m_builder.Points[size_t(i)];
        if (m_presets._AddPosition(AccessoryXDrive, p.XPos, xSpeed, m_builder.Xtolerance) == S_OK &&
            m_presets._AddPosition(AccessoryYDrive, p.YPos, ySpeed, m_builder.Ytolerance) == S_OK)
            ++m_recipe.GeneratedPointCount;
        // A piezo Z series overrides each point's own piezo value with the size of its start
        // position, so -150 becomes 150. This is written back into the builder's point, not to a
        // copy.
        if (m_recipe.MultiPoint == 1 && m_recipe.ZSeries == 1 && range.Accessory == AccessoryPiezoZDrive)
            p.Piezo = range.InitialPosition < 0 ? -range.InitialPosition : range.InitialPosition;
        if (In(p.Piezo, 0, kPiezoLimit)) {
            m_presets._AddPosition(AccessoryPiezoZDrive, p.Piezo, 0, 0);
            f.piezoUsed = true;
        }
        switch (m_recipe.ZDriveMode) {
        case OnlyZ:
            if (z(p)) f.offsetUsed = false;
            break;
        case RecalibrateZ:
            // The offset depends on a valid Z here, whereas the sequential mode below tries the
            // two independently.
            if (z(p)) {
                offset(p);
                GetCurrentValue(m_link.Device(), m_link.Cookie(), "29AB");
            }
            break;
        case SequentialOffset:
            z(p);
            offset(p);
            break;
        case SyncOffset: offset(p); break;
        default:
            f.zUsed = false;
            f.offsetUsed = false;
            if (m_recipe.LyraOn == 1) offset(p);
            break;
        }
    }
    m_recipe.ZUsed = f.zUsed ? 1 : 0;
    return f;
}

void RecipeGenerator::StepMoveBlock()
{
    StepMovePositions();
    // Without points nothing may be written, since the walks would have no positions to refer to.
    if (m_recipe.GeneratedPointCount == 0) return;
    SetBlockKind(kBlockPoint);
    TableWalk(AccessoryXDrive);
    TableWalk(AccessoryYDrive);
    Wait();
    BeforeCapture({m_builder.StepMoveCallback});
    if (Camera1Ready()) Capture(1);
    AfterCapture({m_builder.StepMoveCallback});
}

RecipeGenerator::PointFlags RecipeGenerator::PointPrefix(bool piezoWait)
{
    const PointFlags f = PointListPositions();
    // The flags may be set even on this early return, so callers that need points check
    // GeneratedPointCount.
    if (m_recipe.GeneratedPointCount == 0) return f;
    SetBlockKind(kBlockPoint);
    if (f.offsetUsed) {
        // The hold has to be off before the offset walk moves the same accessory.
        if (LyraSync()) FocusHoldStop();
        TableWalk(AccessoryLyra);
    } else {
        m_presets._RemovePosition(AccessoryLyra, 0);
    }
    TableWalk(AccessoryXDrive);
    TableWalk(AccessoryYDrive);
    if (f.piezoUsed) {
        TableWalk(AccessoryPiezoZDrive);
        if (piezoWait) Wait();
    } else {
        m_presets._RemovePosition(AccessoryPiezoZDrive, 0);
    }
    if (f.zUsed) TableWalk(AccessoryZDrive);
    else m_presets._RemovePosition(AccessoryZDrive, 0);
    return f;
}

void RecipeGenerator::PointBlock()
{
    const PointFlags f = PointPrefix();
    if (m_recipe.GeneratedPointCount == 0) return;
    Wait();
    // The pulse contains its own trigger out and in, so it replaces the pre-capture trigger.
    if (f.offsetUsed && !LyraSync()) FocusHoldPulse(true);
    else BeforeCapture({m_builder.MultiPointCallback});
    if (Camera1Ready()) Capture(1);
    AfterCapture({m_builder.MultiPointCallback});
}

bool RecipeGenerator::StepMovePrefix()
{
    StepMovePositions();
    if (m_recipe.GeneratedPointCount == 0) return false;
    SetBlockKind(kBlockPoint);
    TableWalk(AccessoryXDrive);
    TableWalk(AccessoryYDrive);
    return true;
}

void RecipeGenerator::ChannelBlock(bool offsetUsed)
{
    const bool mp = m_recipe.MultiPoint == 1;
    // Stays true until a channel is written, so after the loop it means the sheet has none.
    bool first = true;
    for (int j = 1; j <= kChannelCount; ++j) {
        if (!OnSheet(j)) continue;
        const ChannelRecord& c = m_builder.Channels[size_t(j - 1)];
        SetBlockKind(kBlockChannel);
        int added = 0;
        // Moving onto a channel applies the offset of the record before it.
        if (j > 1 && ChannelOffsetLine(m_builder.Channels[size_t(j - 2)].Zoffset)) ++added;
        // The settings come from the channel itself, unlike the offset: channel 3 uses its own
        // filters with channel 2's Zoffset, even if channel 2 isn't on this sheet.
        added += ChannelLines(c);
        ChannelMarkerIfNone(added, true);
        Wait();
        if (offsetUsed && !LyraSync()) {
            // Only the first channel notes the relative-Z line, so later channels don't overwrite
            // it.
            FocusHoldPulse(first);
        } else if (mp) {
            BeforeCapture({m_builder.ChannelCallback, m_builder.MultiPointCallback, m_builder.StepMoveCallback});
        } else {
            BeforeCapture({m_builder.ChannelCallback});
        }
        // Other values write no capture, but the triggers around it remain.
        if (c.UseCameraAndShutter == 1 || c.UseCameraAndShutter == 2) Capture(c.UseCameraAndShutter);
        if (mp) AfterCapture({m_builder.ChannelCallback, m_builder.MultiPointCallback, m_builder.StepMoveCallback});
        else AfterCapture({m_builder.ChannelCallback});
        first = false;
    }
    // A multi-point sheet without channels still gets one wait, trigger and camera 1 capture;
    // without multi-point it gets nothing.
    if (first && mp) {
        Wait();
        if (offsetUsed && !LyraSync())
            FocusHoldPulse(false);
        else
            BeforeCapture({m_builder.MultiPointCallback, m_builder.StepMoveCallback, m_builder.ChannelCallback});
        if (Camera1Ready()) Capture(1);
        AfterCapture({m_builder.MultiPointCallback, m_builder.StepMoveCallback, m_builder.ChannelCallback});
    }
}

void RecipeGenerator::BareCaptureBlock()
{
    // No callback setting or camera port is consulted here: the triggers and camera 1 are fixed.
    TriggerOutIn();
    Capture(1);
    TriggerOut();
}

}  // namespace presets
