// Turns the builder's settings into the recipe lines of one sheet: stage positions from a
// step-move grid or a point list, channel switches, Z series and camera captures. Every line
// and position goes through the presets object's _AddLine and _AddPosition, so a count pass
// (CountOnly) only counts them.
#pragma once

#include <initializer_list>

#include "client/presets/recipe_link.h"
#include "client/presets/recipe_state.h"

class CPresets;

namespace presets {

class RecipeGenerator {
public:
    RecipeGenerator(CPresets& presets, LONG sheet);

    // The generator the setup flags select. `countVariant`: a count pass of a sheet without a
    // channel, which ignores the multi-channel flag.
    void Generate(bool countVariant);

private:
    struct PointFlags {
        bool zUsed = false;
        bool piezoUsed = false;
        bool offsetUsed = false;
    };

    // Lines and line groups.
    HRESULT Line(LONG accessory, EnumCommandType type, LONG value, LONG param1, LONG param2);
    void Wait() { Other(192); }
    void TriggerOut() { Other(195); }
    void TriggerOutIn() { Other(196); }
    void Capture(LONG camera) { Line(AccessoryNone, OtherControl, 202, camera, 0); }
    void Other(LONG code) { Line(AccessoryNone, OtherControl, code, 0, 0); }
    void BeforeCapture(std::initializer_list<LONG> callbacks);
    void AfterCapture(std::initializer_list<LONG> callbacks);
    // Focus hold off, trigger out and in, focus hold on; the relative-Z line noted after the
    // trigger when asked.
    void FocusHoldPulse(bool noteRelativeZ);
    // Focus hold off, trigger out and in, the relative-Z line noted and sent.
    void FocusHoldStop();
    void TableWalk(LONG accessory) { Line(accessory, TableReference, 0, 0, 0); }
    void NoteRelativeZLine(bool send);

    bool LyraSync() const;
    bool Camera1Ready() const;
    bool OnSheet(int channel) const;  // channel 1..9
    // Channel filter, analyzer and ND lines; how many were written.
    int ChannelLines(const ChannelRecord& c);
    // The offset line for a channel by the offset accessory (none when it has none).
    bool ChannelOffsetLine(LONG zOffset);
    void SetBlockKind(LONG kind);
    // A channel that got no line of its own still gets its "Start:Channel" marker.
    void ChannelMarkerIfNone(int linesAdded, bool resetZSeries);
    void ZSeriesMarker();

    // Positions.
    void StepMovePositions();
    PointFlags PointListPositions();
    void StepMoveBlock();
    void PointBlock();
    bool StepMovePrefix();
    // The point block's opening: the point list and its tables walked; `piezoWait` waits for
    // the piezo's walk (a Z series follows).
    PointFlags PointPrefix(bool piezoWait = false);
    PointFlags PointPrefixForZ(bool zByChannel);
    void ChannelBlock(bool offsetUsed);
    void BareCaptureBlock();

    // The generators of the dispatch table.
    void StepMoveChannelsAndZ();
    void PointsChannelsAndZ();
    void StepMoveAndChannels();
    void PointsAndChannels();
    void StepMoveAndZ();
    void ChannelsAndZ();
    void ChannelsAlone();
    void ZSeriesAlone();

    // Z series (recipe_zseries.cpp).
    static LONG StepCount(LONG range, LONG step);
    LONG StartPosition(LONG initial, LONG range, LONG direction, LONG step, LONG accessory) const;
    void ZStepLine(LONG accessory, LONG step);
    void ShutterLines(LONG camera, LONG value);
    void ZSeriesBlock(bool position, bool focusHold);
    void PointsAndZ();
    void ChannelByZSeries(bool focusHold);
    void ZByChannelSeries(bool position, bool focusHold);

    CPresets& m_presets;
    RecipeState& m_recipe;
    RecipeBuilderSettings& m_builder;
    LONG m_sheet;
    RecipeLink m_link;
};

}  // namespace presets
