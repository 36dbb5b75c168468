// Z-series generation: a stack of focus positions with the Z drive or the piezo, alone, after
// a step-move or point prefix, or combined with the sheet's channels (each channel its own
// series, or each Z position all channels).
#include <cstdint>

#include "client/presets/accessory_queries.h"
#include "client/presets/presets.h"
#include "client/presets/recipe_generator.h"

namespace presets {
namespace {

// Negates in 64 bits, because the negation of the smallest LONG does not fit a LONG.
LONG Abs(LONG v) { return v < 0 ? LONG(-int64_t(v)) : v; }

}  // namespace

// Counts the moves after the first position, so a series has one position more than this result:
// range 10 and step 3 give 3 moves and the positions 0, 3, 6 and 9. The step's sign is ignored. A
// range below one step still gives one move, a zero step gives 100, and 100 is also the upper
// limit.
LONG RecipeGenerator::StepCount(LONG range, LONG step)
{
    if (range == 0) return 0;
    if (step == 0) return 100;
    const int64_t s = step < 0 ? -int64_t(step) : int64_t(step);
    if (range < s) return 1;
    const int64_t n = range / s;
    return n > 100 ? 100 : LONG(n);
}

// For the Z drive, or for a positive initial position, a negative direction starts the series at
// the far end of the range: initial 5000, range 200 and step 10 give 4800, while step -10 gives
// 5200. Otherwise, range 400 starts the piezo at 2200, or at 1800 for a negative direction. When
// initial is not positive, the callers use the Z drive's result as a relative offset and the
// piezo's as an absolute position.
LONG RecipeGenerator::StartPosition(LONG initial, LONG range, LONG direction, LONG step, LONG accessory) const
{
    if (initial > 0 || accessory == AccessoryZDrive) {
        if (direction >= 0) return initial;
        return LONG(step < 0 ? int64_t(initial) + range : int64_t(initial) - range);
    }
    // The piezo series is centred on 2000.
    return direction >= 0 ? 2000 + range / 2 : 2000 - range / 2;
}

// The sign of the step alone decides which way the series runs. Speed and tolerance from the
// builder go only with the Z drive; other accessories get zeros.
void RecipeGenerator::ZStepLine(LONG accessory, LONG step)
{
    if (accessory == AccessoryZDrive) Line(AccessoryZDrive, RelativeDrive, step, m_builder.Speed, m_builder.Tolerance);
    else Line(accessory, RelativeDrive, step, 0, 0);
}

// Finds the shutter behind the camera's port and adds its line and a wait. A camera other than 1
// or 2, or a port without a known shutter kind, adds nothing. The series pass 2 ahead of their
// first capture and 1 after the last one.
void RecipeGenerator::ShutterLines(LONG camera, LONG value)
{
    if (camera != 1 && camera != 2) return;
    const LONG port = m_builder.Cameras[size_t(camera - 1)].ShutterPort;
    const LONG kinds = ReadShutterPortKinds(m_link.Device(), m_link.Cookie());
    // Port 2 has the low two bits and port 1 the bits above them: kinds 6 (binary 0110) means kind
    // 1 on port 1 and kind 2 on port 2.
    const LONG kind = port == 1 ? kinds >> 2 : port == 2 ? kinds & 3 : 0;
    const LONG shutter = kind == 1 ? AccessoryEpiShutter : kind == 2 ? AccessoryDiaShutter
                                                         : kind == 3 ? AccessoryAuxShutter : AccessoryNone;
    if (shutter == AccessoryNone) return;
    Line(shutter, AbsoluteDrive, value, 0, 0);
    Wait();
}

// Writes one series of n + 1 positions for camera 1. With a positive initial position the start is
// absolute and the accessory stays where the series ends; otherwise the lines after the loop bring
// it back. `position` false means that earlier lines have already moved the accessory to its
// start.
void RecipeGenerator::ZSeriesBlock(bool position, bool focusHold)
{
    const ZRange& z = m_builder.ZSeriesRange;
    const LONG p = z.InitialPosition, a = z.Accessory;
    const bool hold = focusHold && p <= 0;
    const LONG n = StepCount(z.Range, z.Step);
    const LONG c = StartPosition(p, z.Range, z.Direction, z.Step, a);
    const bool mp = m_recipe.MultiPoint == 1;
    const bool shutterMode2 = m_builder.ShutterModeOfZSeries == 2;
    // The multi-point and step-move callbacks count only in a multi-point recipe; the lambda keeps
    // this choice the same for each position.
    auto before = [&] {
        if (mp) BeforeCapture({m_builder.MultiPointCallback, m_builder.StepMoveCallback, m_builder.ZSeriesCallback});
        else BeforeCapture({m_builder.ZSeriesCallback});
    };
    auto after = [&] {
        if (mp) AfterCapture({m_builder.MultiPointCallback, m_builder.StepMoveCallback, m_builder.ZSeriesCallback});
        else AfterCapture({m_builder.ZSeriesCallback});
    };
    for (LONG i = 0; i <= n; ++i) {
        SetBlockKind(kBlockZSeries);
        if (i > 0) {
            ZStepLine(a, z.Step);
        } else if (p > 0 && !position) {
            // The first position comes from a table walk before the series.
            ZSeriesMarker();
            Wait();
            before();
            if (Camera1Ready()) {
                if (shutterMode2) ShutterLines(1, 2);
                Capture(1);
            }
            after();
            // This branch has written its own wait, callbacks and capture. Falling through to the
            // shared tail would capture the first position twice.
            continue;
        } else if (p > 0) {
            if (a == AccessoryZDrive) Line(AccessoryZDrive, AbsoluteDrive, c, m_builder.Speed, m_builder.Tolerance);
            else Line(a, AbsoluteDrive, c, 0, 0);
        } else {
            // The hold has to be stopped before the first Z move. The last line of the method sets
            // Lyra back to 1 under the same condition, so the two tests must stay alike.
            if (hold && !LyraSync() && m_recipe.LyraOn == 1) {
                FocusHoldStop();
                Line(AccessoryLyra, AbsoluteDrive, 2, 2, 0);
            }
            // Here p is zero or negative, so for the Z drive c is an offset from the current
            // focus, while the piezo is sent to a position on its own scale.
            if (a == AccessoryZDrive) Line(AccessoryZDrive, RelativeDrive, c, m_builder.Speed, m_builder.Tolerance);
            else Line(a, AbsoluteDrive, c, 0, 0);
        }
        Wait();
        before();
        if (Camera1Ready()) {
            if (i == 0 && shutterMode2) ShutterLines(1, 2);
            Capture(1);
            if (i == n && shutterMode2) ShutterLines(1, 1);
        }
        after();
    }
    if (p < 1) {
        if (a == AccessoryZDrive) {
            // Undoes the steps first and the start offset second. With p -200, range 400 and step
            // 10, n is 40: the series goes -200 and +400, and these lines add -400 and +200, which
            // ends at the starting focus.
            Line(AccessoryZDrive, RelativeDrive, LONG(-int64_t(n) * z.Step), m_builder.Speed, m_builder.Tolerance);
            Line(AccessoryZDrive, RelativeDrive, LONG(-int64_t(c)), m_builder.Speed, m_builder.Tolerance);
        } else {
            Line(a, AbsoluteDrive, Abs(p), 0, 0);
        }
        Wait();
    }
    // `hold` implies p <= 0, so the return moves and their wait stand before this line.
    if (hold && !LyraSync() && m_recipe.LyraOn == 1) Line(AccessoryLyra, AbsoluteDrive, 1, 2, 0);
}

// Adds a wait after the prefix when a multi-point recipe with Lyra on has used the point offset,
// so that the series does not start during that move. ZDriveModeNone asks for it only when each Z
// position runs all channels. Without generated points there is nothing to wait for.
RecipeGenerator::PointFlags RecipeGenerator::PointPrefixForZ(bool zByChannel)
{
    const PointFlags f = PointPrefix(true);
    if (m_recipe.GeneratedPointCount == 0) return f;
    const LONG mode = m_recipe.ZDriveMode;
    if (f.offsetUsed && m_recipe.MultiPoint == 1 && m_recipe.LyraOn == 1 &&
        (mode == SequentialOffset || mode == RecalibrateZ || (zByChannel && mode == ZDriveModeNone)))
        Wait();
    return f;
}

// The series writes its own start only if the point prefix has not moved the same accessory. An
// accessory that is neither the Z drive nor the piezo gets the prefix and no series.
void RecipeGenerator::PointsAndZ()
{
    const PointFlags f = PointPrefixForZ(false);
    const LONG a = m_builder.ZSeriesRange.Accessory;
    if (a == AccessoryZDrive) ZSeriesBlock(!f.zUsed, f.offsetUsed);
    else if (a == AccessoryPiezoZDrive) ZSeriesBlock(!f.piezoUsed, f.offsetUsed);
}

// Runs a whole Z series for each channel on the sheet: start position, channel offset, channel
// lines, then the positions, then the return. When no channel is on the sheet, a multi-point
// recipe still gets one capture, and other recipes get no lines.
void RecipeGenerator::ChannelByZSeries(bool focusHold)
{
    const ZRange& z = m_builder.ZSeriesRange;
    const LONG p = z.InitialPosition, a = z.Accessory;
    const LONG perChannel = m_builder.AccessoryForChannelZRange;
    // The accessory set for channel ranges wins if it is the Z drive or the piezo; any other value
    // falls back to the accessory of the series.
    const LONG az = perChannel == AccessoryZDrive || perChannel == AccessoryPiezoZDrive ? perChannel : a;
    const bool mp = m_recipe.MultiPoint == 1;
    const bool shutterMode2 = m_builder.ShutterModeOfZSeries == 2;
    const bool holdStart = focusHold && !LyraSync() && p < 1 && m_recipe.LyraOn == 1;
    auto before = [&] {
        // With focus hold and an absolute start, the trigger pair is written without asking which
        // callbacks are on.
        if (focusHold && !LyraSync() && p > 0) TriggerOutIn();
        else if (mp)
            BeforeCapture({m_builder.MultiPointCallback, m_builder.StepMoveCallback, m_builder.ChannelCallback,
                           m_builder.ZSeriesCallback});
        else BeforeCapture({m_builder.ChannelCallback, m_builder.ZSeriesCallback});
    };
    auto after = [&] {
        if (mp)
            AfterCapture({m_builder.MultiPointCallback, m_builder.StepMoveCallback, m_builder.ChannelCallback,
                          m_builder.ZSeriesCallback});
        else AfterCapture({m_builder.ChannelCallback, m_builder.ZSeriesCallback});
    };

    int v = 0;
    for (int j = 1; j <= kChannelCount; ++j) {
        if (!OnSheet(j)) continue;
        const ChannelRecord& c = m_builder.Channels[size_t(j - 1)];
        SetBlockKind(kBlockChannel);
        if (v == 0 && holdStart) {
            FocusHoldStop();
            Line(AccessoryLyra, AbsoluteDrive, 2, 2, 0);
        }
        LONG b = StartPosition(p, z.Range, z.Direction, z.Step, a);
        if (p >= 1) {
            const LONG stored = az == AccessoryPiezoZDrive ? m_builder.InitialPosition.Piezo
                                                           : m_builder.InitialPosition.ZDrive;
            // -1 marks a start position that was not stored; the position of the series is used
            // then.
            b = stored == -1 ? p : stored;
        }
        int added = 0;
        // The previous channel ended by setting Lyra to 1, so each later channel must set it to 2
        // again before its moves. The first channel got this line together with FocusHoldStop.
        if (v > 0 && holdStart) Line(AccessoryLyra, AbsoluteDrive, 2, 2, 0);
        if (az == AccessoryPiezoZDrive) {
            // Only lines that were accepted count. The sum goes to ChannelMarkerIfNone, so a
            // refused line must not raise it.
            if (Line(AccessoryPiezoZDrive, AbsoluteDrive, b, 0, 0) == S_OK) ++added;
        } else if (az == AccessoryZDrive) {
            if (Line(AccessoryZDrive, p < 1 ? RelativeDrive : AbsoluteDrive, b, 1, 9) == S_OK) ++added;
        }
        // The first channel on the sheet runs without its offset; the later ones add theirs
        // relative to the start position just written.
        if (v > 0) {
            const LONG offsetAccessory = m_builder.AccessoryForChannelOffset;
            const bool ok = offsetAccessory == AccessoryZDrive
                                ? Line(AccessoryZDrive, RelativeDrive, c.Zoffset, 1, 9) == S_OK
                                : Line(offsetAccessory, RelativeDrive, c.Zoffset, 0, 0) == S_OK;
            if (ok) ++added;
        }
        added += ChannelLines(c);
        ChannelMarkerIfNone(added, true);

        LONG range = z.Range, direction = z.Direction, step = z.Step;
        const ChannelZRange& own = m_builder.ChannelZRanges[size_t(j - 1)];
        // A record with all fields zero means that the channel has no range of its own. One
        // nonzero field is enough for the record to replace range, direction and step together,
        // and only for the Z drive.
        const bool hasOwn = own.Channel != 0 || own.InitialPosition != 0 || own.Range != 0 || own.Direction != 0 ||
                            own.Step != 0 || own.Reserved != 0;
        if (az == AccessoryZDrive && hasOwn) {
            range = own.Range;
            direction = own.Direction;
            step = own.Step;
        }
        (void)direction;
        // Here m counts positions, not moves, and is held to 100: StepCount's limit of 100 moves
        // would give 101.
        LONG m = StepCount(range, step) + 1;
        if (m > 100) m = 100;
        const LONG camera = c.UseCameraAndShutter;
        for (LONG i = 0; i < m; ++i) {
            SetBlockKind(kBlockZSeries);
            // The channel's lines above have already moved to the first position, so it needs a
            // marker and no step.
            if (i == 0) ZSeriesMarker();
            else ZStepLine(az, step);
            Wait();
            before();
            if (camera == 1 || camera == 2) {
                if (i == 0 && shutterMode2) ShutterLines(camera, 2);
                Capture(camera);
                if (i == m - 1 && shutterMode2) ShutterLines(camera, 1);
            }
            after();
        }
        if (az != AccessoryZDrive) {
            Line(a, AbsoluteDrive, Abs(p), 0, 0);
            Wait();
        } else if (b < 0) {
            // Goes back by the m - 1 steps really taken, which may be fewer than StepCount gave
            // because of the limit above. With m 41, step 10 and b -200 the lines are -400 and
            // +200.
            Line(a, RelativeDrive, LONG(-int64_t(m - 1) * step), m_builder.Speed, m_builder.Tolerance);
            Line(a, RelativeDrive, LONG(-int64_t(b)), m_builder.Speed, m_builder.Tolerance);
            Wait();
        }
        if (focusHold && !LyraSync() && p <= 0 && m_recipe.LyraOn == 1) Line(AccessoryLyra, AbsoluteDrive, 1, 2, 0);
        ++v;
    }
    // v is still 0 when no channel was on the sheet.
    if (v == 0 && mp) {
        Wait();
        const bool any = m_builder.MultiPointCallback == 1 || m_builder.StepMoveCallback == 1 ||
                         m_builder.ChannelCallback == 1 || m_builder.ZSeriesCallback == 1;
        // With a callback on, the recipe must also wait for the answering trigger; without one,
        // the outgoing trigger is enough.
        if (any) {
            if (focusHold && !LyraSync() && p > 0) FocusHoldPulse(false);
            else TriggerOutIn();
        } else {
            TriggerOut();
        }
        if (Camera1Ready()) Capture(1);
        AfterCapture({m_builder.MultiPointCallback, m_builder.StepMoveCallback, m_builder.ChannelCallback,
                      m_builder.ZSeriesCallback});
    }
}

// Runs all channels of the sheet at each Z position, so the Z accessory moves once per position
// and not once per channel. An empty sheet gives one pass without channel lines per position. As
// in ZSeriesBlock, a start that is not positive is relative for the Z drive and is undone at the
// end.
void RecipeGenerator::ZByChannelSeries(bool position, bool focusHold)
{
    const ZRange& z = m_builder.ZSeriesRange;
    const LONG p = z.InitialPosition, a = z.Accessory;
    // The return at the end takes back the start offset, so a series that is not absolute must
    // write its start itself, whatever the caller passed.
    if (p < 1) position = true;
    const LONG n = StepCount(z.Range, z.Step);
    const LONG e = StartPosition(p, z.Range, z.Direction, z.Step, a);
    const bool mp = m_recipe.MultiPoint == 1;
    const bool shutterMode2 = m_builder.ShutterModeOfZSeries == 2;
    const bool holdAbove = focusHold && !LyraSync() && p > 0;
    // Collected ahead of the loop, so that the shutter of each camera in use is set once for the
    // whole series and not at each channel.
    bool camera1 = false, camera2 = false;
    for (int k = 1; k <= kChannelCount; ++k) {
        if (!OnSheet(k)) continue;
        camera1 = camera1 || m_builder.Channels[size_t(k - 1)].UseCameraAndShutter == 1;
        camera2 = camera2 || m_builder.Channels[size_t(k - 1)].UseCameraAndShutter == 2;
    }

    for (LONG i = 0; i <= n; ++i) {
        SetBlockKind(kBlockZSeries);
        if (i > 0) {
            ZStepLine(a, z.Step);
        } else {
            if (focusHold && !LyraSync() && p < 1 && m_recipe.LyraOn == 1) {
                FocusHoldStop();
                Line(AccessoryLyra, AbsoluteDrive, 2, 2, 0);
            }
            if (position) {
                if (a == AccessoryZDrive)
                    Line(AccessoryZDrive, p > 0 ? AbsoluteDrive : RelativeDrive, e, m_builder.Speed,
                         m_builder.Tolerance);
                else Line(a, AbsoluteDrive, e, 0, 0);
            } else {
                ZSeriesMarker();
            }
            if (shutterMode2) {
                if (camera1) ShutterLines(1, 2);
                if (camera2) ShutterLines(2, 2);
            }
        }
        // Begins anew at each Z position: it tells whether a channel has already run there, which
        // decides both about the offset line and about the pass without channels.
        bool any = false;
        for (int k = 1; k <= kChannelCount; ++k) {
            if (!OnSheet(k)) continue;
            const ChannelRecord& c = m_builder.Channels[size_t(k - 1)];
            SetBlockKind(kBlockChannel);
            int added = 0;
            if (any && k > 1 && ChannelOffsetLine(m_builder.Channels[size_t(k - 2)].Zoffset)) ++added;
            added += ChannelLines(c);
            ChannelMarkerIfNone(added, false);
            Wait();
            if (holdAbove) TriggerOutIn();
            else if (mp)
                BeforeCapture({m_builder.MultiPointCallback, m_builder.StepMoveCallback, m_builder.ChannelCallback,
                               m_builder.ZSeriesCallback});
            else BeforeCapture({m_builder.ChannelCallback, m_builder.ZSeriesCallback});
            // A channel with another camera value keeps its wait and its callbacks and takes no
            // picture.
            if (c.UseCameraAndShutter == 1 || c.UseCameraAndShutter == 2) Capture(c.UseCameraAndShutter);
            if (mp)
                AfterCapture({m_builder.MultiPointCallback, m_builder.StepMoveCallback, m_builder.ChannelCallback,
                              m_builder.ZSeriesCallback});
            else AfterCapture({m_builder.ChannelCallback, m_builder.ZSeriesCallback});
            any = true;
        }
        if (!any) {
            Wait();
            if (m_builder.MultiPointCallback == 1 || m_builder.StepMoveCallback == 1 || m_builder.ChannelCallback == 1) {
                if (holdAbove) FocusHoldPulse(false);
                else TriggerOutIn();
            } else {
                TriggerOut();
            }
            if (Camera1Ready()) Capture(1);
            AfterCapture({m_builder.MultiPointCallback, m_builder.StepMoveCallback, m_builder.ChannelCallback});
        }
        // Comes after the channel loop, so the last channel of the last position is captured
        // before the shutters change.
        if (i == n && shutterMode2) {
            if (camera1) ShutterLines(1, 1);
            if (camera2) ShutterLines(2, 1);
        }
    }
    if (p < 1) {
        if (a == AccessoryZDrive) {
            Line(AccessoryZDrive, RelativeDrive, LONG(-int64_t(n) * z.Step), m_builder.Speed, m_builder.Tolerance);
            Line(AccessoryZDrive, RelativeDrive, LONG(-int64_t(e)), m_builder.Speed, m_builder.Tolerance);
            Wait();
        } else {
            // Abs(p) is the piezo's resting position: p -2000 sends it to 2000, p 0 to 0.
            Line(a, AbsoluteDrive, Abs(p), 0, 0);
            TriggerOut();
        }
    }
    if (focusHold && !LyraSync() && p <= 0 && m_recipe.LyraOn == 1) {
        Line(AccessoryLyra, AbsoluteDrive, 1, 2, 0);
        if (a == AccessoryPiezoZDrive) TriggerOut();
    }
}

}  // namespace presets
