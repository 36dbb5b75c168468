/*
 * Stores recipes, repeat counts, parameters and pattern points on command, controls a run and
 * builds the packets that report on it. The handlers share the engine's RecipeState and are
 * reached through the table behind RecipeCommandRows. Edits are refused while a run is active,
 * except for blanking a single step; reads are not. Start only files a request: the recipe runner
 * picks it up, sets the running flag and reports through RecipeNotify.
 */
#include "simulator/recipes/recipe_commands.h"

#include <cstring>

#include "simulator/engine/packet_bytes.h"
#include "simulator/engine/range_tables.h"
#include "simulator/recipes/recipe_step_table.h"

namespace {

bool Running(CCommandProcess& e) { return e.Recipes().run.running == 1; }

// The axis's unit, or 0 for an axis number outside 1 to 5.
uint8_t AxisUnit(int axis) {
    // The order decides which row of the points array belongs to which axis. RunPatternStep keeps
    // the same list, so a change here must be made there too.
    static constexpr uint8_t kUnits[kPatternAxes] = {0xAB, 0xAC, 0xAF, 0xAD, 0xAE};
    return axis >= 1 && axis <= kPatternAxes ? kUnits[axis - 1] : 0;
}

// Appends at the current length and moves it on by 2 for each word, so a caller can put other data
// first, as GetPoint does.
int Reply(uint8_t* reply, uint16_t& length, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
        Put16(reply + length, w);
        length = static_cast<uint16_t>(length + 2);
    }
    return 0;
}

int SetStep(CCommandProcess& e, uint8_t* q, uint8_t* reply, uint16_t& length) {
    const int recipe = Get16(q);
    const int step = Get16(q + 2);
    const uint16_t key = Get16(q + 4);
    // Key 0 makes the line an empty step. It is taken during a run as well: an abort blanks a
    // line ahead so that the run ends there.
    const bool blank = step != 0 && key == 0;
    // A blank passes here but still has to meet the range check below. Step 0 is no blank, so
    // clearing a whole recipe is refused during a run.
    if (Running(e) && !blank) {
        return e.Fail(kErrDeviceProcess, reply, length);
    }
    if (recipe < 1 || recipe > kRecipes || step > kRecipeSteps ||
        (step != 0 && !blank && !RecipeKeyAllowed(e.Data(), key))) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    RecipeStep* steps = e.Recipes().steps[recipe - 1];
    if (step == 0) {
        std::memset(steps, 0, sizeof(RecipeStep) * kRecipeSteps);
        return Reply(reply, length, {0});
    }
    RecipeStep& s = steps[step - 1];
    if (blank) {
        s = RecipeStep{};
        RecipeRun& run = e.Recipes().run;
        // Tests the request and not the running flag, so a line blanked between Start and the
        // runner's first cycle counts as well. Without this note RunPass would take the empty line
        // for the end of one pass and go on with the next repeat.
        if (run.startRequested == 1 && run.recipe == recipe) {
            run.blankedStep = step;
        }
        return 0;
    }
    s = RecipeStep{};
    s.key = key;
    s.value = Get32(q + 6);
    s.argument2 = Get16(q + 10);
    s.argument3 = Get16(q + 12);
    return 0;
}

int GetStep(CCommandProcess& e, uint8_t* q, uint8_t* reply, uint16_t& length) {
    const int recipe = Get16(q);
    const int step = Get16(q + 2);
    if (recipe < 1 || recipe > kRecipes || step < 1 || step > kRecipeSteps) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    const RecipeStep& s = e.Recipes().steps[recipe - 1][step - 1];
    static constexpr RecipeStep kEmpty{};
    if (std::memcmp(&s, &kEmpty, sizeof s) == 0) {
        Reply(reply, length, {0x0105});
        return 1;
    }
    const auto v = static_cast<uint32_t>(s.value);
    return Reply(reply, length, {s.key, static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v), s.argument2,
                                 s.argument3, 0});
}

// The count is kept per recipe and copied into the run by Start. 0 cannot be set here; Start turns
// a stored 0 into one pass.
int SetRepeats(CCommandProcess& e, uint8_t* q, uint8_t* reply, uint16_t& length) {
    const int recipe = Get16(q);
    const int count = Get16(q + 2);
    if (Running(e)) {
        return e.Fail(kErrDeviceProcess, reply, length);
    }
    if (recipe < 1 || recipe > kRecipes || count < 1 || count > 200) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    e.Recipes().repeatCount[recipe - 1] = count;
    return 0;
}

int GetRepeats(CCommandProcess& e, uint8_t* q, uint8_t* reply, uint16_t& length) {
    const int recipe = Get16(q);
    if (recipe < 1 || recipe > kRecipes) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    return Reply(reply, length, {static_cast<uint16_t>(e.Recipes().repeatCount[recipe - 1])});
}

int SetParameter(CCommandProcess& e, uint8_t* q, uint8_t* reply, uint16_t& length) {
    const int number = Get16(q);
    if (Running(e)) {
        return e.Fail(kErrDeviceProcess, reply, length);
    }
    if (number < 1 || number > kSequenceParameters) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    e.Recipes().parameters[number - 1] = Get16(q + 2);
    return 0;
}

int GetParameter(CCommandProcess& e, uint8_t* q, uint8_t* reply, uint16_t& length) {
    const int number = Get16(q);
    if (number < 1 || number > kSequenceParameters) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    return Reply(reply, length, {e.Recipes().parameters[number - 1]});
}

int SetPoint(CCommandProcess& e, uint8_t* q, uint8_t* reply, uint16_t& length) {
    const int axis = Get16(q);
    const int point = Get16(q + 2);
    const int32_t position = Get32(q + 4);
    const int speed = Get16(q + 8);
    const int precision = Get16(q + 10);
    if (Running(e)) {
        return e.Fail(kErrDeviceProcess, reply, length);
    }
    const uint8_t unit = AxisUnit(axis);
    const RangeRow* range = unit != 0 ? AbsoluteRange(unit) : nullptr;
    if (range == nullptr || point > kPatternPoints) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    PatternPoint* points = e.Recipes().points[axis - 1];
    // Handled before the limits are tested, so position, speed and precision do not matter for
    // point 0. The defined marks go too, and GetPoint then answers 0106.
    if (point == 0) {
        std::memset(points, 0, sizeof(PatternPoint) * kPatternPoints);
        return Reply(reply, length, {0});
    }
    if (position < range->min || position > range->max || speed < range->speedMin || speed > range->speedMax ||
        precision < range->precisionMin || precision > range->precisionMax) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    points[point - 1] = {position, static_cast<uint16_t>(speed), static_cast<uint16_t>(precision), 1};
    return 0;
}

int GetPoint(CCommandProcess& e, uint8_t* q, uint8_t* reply, uint16_t& length) {
    const int axis = Get16(q);
    const int point = Get16(q + 2);
    if (AxisUnit(axis) == 0 || point < 1 || point > kPatternPoints) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    const PatternPoint& p = e.Recipes().points[axis - 1][point - 1];
    if (p.defined != 1) {
        Reply(reply, length, {0x0106});
        return 1;
    }
    // Put32 leaves the length alone, so it is set by hand and Reply adds speed and precision
    // behind the position: 4 + 2 + 2 = 8 bytes.
    Put32(reply, p.position);
    length = 4;
    return Reply(reply, length, {p.speed, p.precision});
}

int Start(CCommandProcess& e, uint8_t* q, uint8_t* reply, uint16_t& length) {
    const int recipe = Get16(q);
    if (Running(e)) {
        return e.Fail(kErrDeviceProcess, reply, length);
    }
    RecipeState& r = e.Recipes();
    // The old state goes before the recipe number is checked, so a refused start clears it as
    // well. An end still owed is dropped, or the server could take it for the end of the new run.
    ClearRunState(r);
    r.endOwed = 0;
    if (recipe < 1 || recipe > kRecipes) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    r.run.recipe = recipe;
    r.run.step = 1;
    r.run.repeats = r.repeatCount[recipe - 1] == 0 ? 1 : r.repeatCount[recipe - 1];
    e.DropNotifications();
    r.run.startRequested = 1;
    r.run.startMs = e.Seams().MonotonicMs();
    return 0;
}

int Stop(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    RecipeRun& run = e.Recipes().run;
    if (run.stopRequested == 1) {
        return e.Fail(kErrGotValue, reply, length);
    }
    // RunPass ends the run when it next looks at this flag. Pause and focus wait are lifted
    // because the runner's cycle returns early on either and would not get to RunPass.
    run.stopRequested = 1;
    run.paused = 0;
    run.waitingForFocus = 0;
    return 0;
}

int Resume(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    RecipeRun& run = e.Recipes().run;
    if (run.paused != 1) {
        return e.Fail(kErrGotValue, reply, length);
    }
    // The runner moved past the pause line when it set the flag, so the run goes on with the line
    // after it.
    run.paused = 0;
    return 0;
}

constexpr DispatchRow kRecipeCommandRows[] = {
    {Key(0x04, 0xEA), 0, SetStep},      {Key(0x0C, 0xEA), 0, GetStep},
    {Key(0x04, 0xEB), 0, SetRepeats},   {Key(0x0C, 0xEB), 0, GetRepeats},
    {Key(0x04, 0xEC), 0, SetParameter}, {Key(0x0C, 0xEC), 0, GetParameter},
    {Key(0x04, 0xED), 0, SetPoint},     {Key(0x0C, 0xED), 0, GetPoint},
    {Key(0x26, 0xEA), 0, Start},        {Key(0x26, 0xEB), 0, Stop},
    {Key(0x26, 0xEF), 0, Resume},
};

}  // namespace

std::span<const DispatchRow> RecipeCommandRows() { return kRecipeCommandRows; }

bool RecipeKeyAllowed(const CDummyData& d, uint16_t key) {
    if ((d.Device.HubA != 1 && d.Device.HubB != 1) || !IsRecipeStepKey(key)) {
        return false;
    }
    if (d.Device.QxEMain != 0) {
        return true;
    }
    // Without a main body a step for A3 passes, for example, while one for AB, AC, AF or B0 is
    // refused.
    const uint8_t unit = static_cast<uint8_t>(key);
    return (unit >= 0xA3 && unit <= 0xA6) || unit == 0xAD || unit == 0xAE || (unit >= 0xB1 && unit <= 0xB4) ||
           unit == 0xBA || (unit >= 0xC0 && unit <= 0xC4) || unit == 0xCA || unit == 0xCE || unit == 0xCF;
}

// patternIndex lies outside the run record and needs its own clearing, or the next run would go on
// in the middle of a pattern. endOwed is not touched, so an owed end outlives the clearing.
void ClearRunState(RecipeState& r) {
    r.run = RecipeRun{};
    std::memset(r.patternIndex, 0, sizeof r.patternIndex);
}

bool RecipeNotify(CCommandProcess& e, uint16_t code) {
    const RecipeState& r = e.Recipes();
    uint8_t p[kPacketSize] = {};
    Put16(p, 0x0100);
    Put16(p + 2, 0x3000);
    Put16(p + 4, 0x3010);
    Put16(p + 6, 0x0100);
    Put16(p + 8, 0x0002);
    p[10] = 0x66;
    p[11] = 0xEA;
    Put16(p + 14, code);
    if (code != kNotifyEnded) {
        // The count still includes the pass in progress: with 3 repeats the first pass reports 2
        // to come. An end packet leaves these fields 0.
        Put16(p + 16, static_cast<uint32_t>(r.run.repeats - 1));
        Put16(p + 18, static_cast<uint32_t>(r.run.step));
        for (int axis = 0; axis < kPatternAxes; ++axis) {
            Put16(p + 20 + 2 * axis, static_cast<uint32_t>(r.patternIndex[axis]));
        }
    }
    Put16(p + 62, PacketChecksum(p));
    if (!e.QueueNotification(p)) {
        return false;
    }
    e.Data().Runtime.RecipeNotificationPending = 1;
    return true;
}

// The server waits for the end of every run, so an end that finds no room is kept for later.
void RecipeNotifyEnd(CCommandProcess& e) { e.Recipes().endOwed = RecipeNotify(e, kNotifyEnded) ? 0 : 1; }

// RecipeNotifyEnd sets endOwed anew, so a queue that is still full leaves the end owed for the
// next call.
void SendOwedEnd(CCommandProcess& e) {
    if (e.Recipes().endOwed == 1) {
        RecipeNotifyEnd(e);
    }
}
