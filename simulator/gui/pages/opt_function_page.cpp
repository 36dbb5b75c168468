/*
 * Runs a dialog page that shows the accessory state held in context_.data and lets the user change
 * it. The Load methods take a locked copy through Snapshot and fill, enable or grey out the
 * controls; RefreshPage picks among them by a message key. User actions arrive through OnCommand
 * and OnHScroll and change the shared state through Write, which holds the lock during the change
 * and wakes the engine's workers after it. Some loaders pass state on through SimulatedClick, so a
 * refresh can run the click handlers and write as well. Stored positions count from 1 while combo
 * box indexes count from 0, hence the many steps of one between them.
 */
#include "simulator/gui/pages/opt_function_page.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text/c_numbers.h"
#include "platform/text/decimal_number.h"
#include "platform/user/keyboard_input.h"
#include "simulator/accessories/nosepiece_move.h"
#include "simulator/engine/command_process.h"
#include "simulator/settings/common_process.h"
#include "simulator/settings/text_field.h"

namespace {

constexpr const char* kOptFunctionCaption = "Qx Dummy";

// The seven numeric edits in check order, with their track bars.
enum EditIndex { kZ, kDia, kPiezo, kX, kY, kLyra, kTirf };
// One row ties an edit to its track bar and to the message shown when its input is refused. Rows
// are indexed with EditIndex, so the order of kEdits and of the enum must stay the same.
struct NumericEdit {
    int edit;
    int bar;
    // Size passed to GetDlgItemTextA, terminator included: 8 lets seven characters through. It
    // must not exceed the 16-byte arrays the callers read into.
    int buffer;
    const char* message;
};
constexpr NumericEdit kEdits[7] = {
    {1056, 1055, 8, "The input data of ZDrive is out of range."},
    {1036, 1040, 6, "The input data of DIA is out of range."},
    {1059, 1058, 6, "The input data of PiezoZ is out of range."},
    {1052, 1051, 9, "The input data of XDrive is out of range."},
    {1054, 1053, 9, "The input data of YDrive is out of range."},
    {1125, 1060, 7, "The input data of Lyra is out of range."},
    {1050, 1048, 6, "The input data of MicroMeter is out of range."},
};
// The index of a box here is also its index in Tirf.Memory.
constexpr int kAnglesBoxes[4] = {1086, 1087, 1088, 1089};
// The index of a button here is the value kept in MicroMeter.Handle, so 1061 stands for handle 2.
constexpr int kHandles[3] = {1044, 1045, 1061};

struct Range {
    int32_t lo, hi;
};

// With LimitFlag at 1 the narrower working limits apply, otherwise the full travel. The track bars
// are still scaled to the full travel, so positions have to be clamped separately.
Range Working(const CDummyData& d, const StageDriveBlock& s)
{
    return d.Device.LimitFlag == 1 ? Range{s.LowerLimit, s.UpperLimit} : Range{s.Min, s.Max};
}
Range Working(const CDummyData& d, const ZDriveBlock& z)
{
    return d.Device.LimitFlag == 1 ? Range{z.LowerLimit, z.UpperLimit} : Range{z.Min, z.Max};
}
// std::clamp needs its low bound not above its high one, so the two are sorted first: a range of
// 10 to 2 works as 2 to 10.
int32_t Clamp(int32_t v, Range r) { return std::clamp(v, std::min(r.lo, r.hi), std::max(r.lo, r.hi)); }
Range DiaRange(const CDummyData& d)
{
    // The upper end is four times the stored maximum plus 3, so a maximum of 255 gives 1023. The
    // product is formed in 64 bits because it could overflow 32 bits before the conversion back.
    return Range{d.DiaLamp.Brightness.Min, int32_t(int64_t(d.DiaLamp.Brightness.Max) * 4 + 3)};
}
// Gives the accepted range of an edit in the units of its text, not in the units of its track bar.
// The default case serves kTirf.
Range EditRange(const CDummyData& d, int index)
{
    switch (index) {
    case kZ: return Working(d, d.ZDrive);
    case kDia: return DiaRange(d);
    case kPiezo: return Range{d.PiezoZ.Min, d.PiezoZ.Max};
    case kX: return Working(d, d.XDrive);
    case kY: return Working(d, d.YDrive);
    case kLyra: return Range{d.Lyra.OffsetLens.Min, d.Lyra.OffsetLens.Max};
    default: return Range{d.MicroMeter.Min, d.MicroMeter.Max};
    }
}

bool ObjectivesInstalled(const CDummyData& d) { return d.Installed.Objectives != 0 || d.Installed.ObjectivesNoLyra != 0; }

// Takes a position counted from 1 and answers false for one outside 1 to 6, so an unset position
// of 0 can be passed. The record number is checked too, because a slot may hold a value that
// points at no record.
bool IsAnalyAt(const CDummyData& d, int position)
{
    if (position < 1 || position > 6) return false;
    const int32_t record = d.FilterTurrets.Filter1.Mounted[position - 1];
    return record >= 0 && record < kElementRecords && std::strcmp(d.FilterTurrets.FilterBlocks[record].Code, "ANALY") == 0;
}
// Returns the lowest position that holds an ANALY block, or 0 when there is none. Callers rely on
// 0 never being a real position.
int FirstAnalyPosition(const CDummyData& d)
{
    for (int p = 1; p <= 6; ++p)
        if (IsAnalyAt(d, p)) return p;
    return 0;
}

// Pads on the left to seven characters, so "ANALY" gets two leading spaces and an empty name
// becomes seven blanks. Longer names stay whole up to 31 characters.
std::string Short(const char* text)
{
    char item[32];
    std::snprintf(item, sizeof item, "%7s", text);
    return item;
}

// A record number outside the table gives an empty item rather than none, so that the list index
// still equals the position less one. Unknown indexes in the name lists likewise give an empty
// part.
std::string ObjectiveItem(const CDummyData& d, int32_t record)
{
    if (record < 0 || record >= kElementRecords) return "";
    const NosepieceBlock& n = d.Nosepiece;
    const ObjectiveRecord& r = n.Objectives[record];
    auto name = [](const NameListEntry* list, int count, int index) {
        return index >= 0 && index < count ? qx::TextOf(list[index].Name) : std::string();
    };
    return name(n.Type, 13, r.Type) + "  " + name(n.Magnification, 16, r.Magnification) + "  " + qx::TextOf(r.NA) + "  " +
           name(n.LyraNames, 3, r.LyraType) + "  " + name(n.Immersion, 5, r.Immersion) + "  ";
}

}  // namespace

// The block is allocated before the lock is taken, which keeps the locked stretch down to the
// copy. The caller can read the result without the lock, but it goes stale as soon as anything
// writes, so methods that write and then read on take a second one.
std::unique_ptr<CDummyData> CDlgOptFunction::Snapshot() const
{
    auto copy = std::make_unique<CDummyData>();
    std::lock_guard<std::mutex> hold(context_.lock);
    *copy = context_.data;
    return copy;
}

// The callback runs with the lock held, and the mutex is not recursive: calling Snapshot or Write
// from inside it would lock the same mutex twice. Callbacks therefore only touch the data and hand
// results out through captured variables, and the controls are updated afterwards.
void CDlgOptFunction::Write(const std::function<void(CDummyData&)>& f)
{
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        f(context_.data);
    }
    // Woken after the inner scope has released the lock, so a worker that needs it is not held up
    // by this thread.
    if (context_.engine) context_.engine->WakeWorkers();
}

void CDlgOptFunction::Enable(int id, bool enable) { GetDlgItem(id).EnableWindow(enable ? TRUE : FALSE); }

int CDlgOptFunction::Selection(int combo) const { return int(::SendDlgItemMessageA(m_hWnd, combo, CB_GETCURSEL, 0, 0)); }

void CDlgOptFunction::SetNumber(int id, int32_t value)
{
    // Sixteen characters hold the longest 32-bit number, -2147483648, with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    SetDlgItemTextA(m_hWnd, id, text);
}

void CDlgOptFunction::SetTrackRange(int bar, int32_t lo, int32_t hi)
{
    // TBM_SETRANGE takes both ends in one parameter, the minimum in the low 16 bits and the
    // maximum in the high 16 bits. Each end must fit in 16 bits, which is why wide ranges are
    // divided by 100 or 10 before they come here. A range of 0 to 1000 packs to 0x03E80000.
    const uint32_t packed = uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16;
    GetDlgItem(bar).SendMessage(TBM_SETRANGE, TRUE, LPARAM(packed));
}

void CDlgOptFunction::SetTrack(int bar, int32_t position) { GetDlgItem(bar).SendMessage(TBM_SETPOS, TRUE, LPARAM(position)); }

// Acts as if the user had clicked the button: it sets the checks of the group and then runs
// OnClicked, since CheckDlgButton sends no click message. Nothing happens when the button is
// already checked or is disabled, so loaders enable the buttons first and cannot count on the
// handler having run.
void CDlgOptFunction::SimulatedClick(int id)
{
    if (IsDlgButtonChecked(id) == BST_CHECKED || !GetDlgItem(id).IsWindowEnabled()) return;
    // Groups of buttons that exclude one another; a 0 fills the unused third place and is skipped
    // when the checks are set.
    static constexpr int kPairs[][3] = {{1018, 1023, 0}, {1014, 1013, 0}, {1186, 1187, 0}, {1068, 1069, 0},
                                        {1066, 1067, 0}, {1031, 1032, 0}, {1033, 1034, 0}, {1012, 1020, 0},
                                        {1037, 1038, 0}, {1030, 1035, 0}, {1042, 1043, 0}, {1044, 1045, 1061}};
    for (const auto& group : kPairs) {
        if (group[0] != id && group[1] != id && group[2] != id) continue;
        for (int other : group)
            if (other != 0) CheckDlgButton(other, other == id ? BST_CHECKED : BST_UNCHECKED);
    }
    OnClicked(id);
}

// A value other than 0 or 1 leaves the checks and the focus as they are. Taking the focus from one
// of the numeric edits makes that edit report EN_KILLFOCUS, which leads to OnEditLeft.
void CDlgOptFunction::SetPairWithFocus(int32_t value, int first, int second)
{
    if (value != 0 && value != 1) return;
    CheckDlgButton(first, value == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(second, value == 1 ? BST_UNCHECKED : BST_CHECKED);
    ::SetFocus(GetDlgItem(value == 1 ? first : second));
}

LRESULT CDlgOptFunction::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    // OnEditLeft ignores an edit whose guard is set, so the guards must be down before the page is
    // used.
    for (bool& g : guards_) g = false;
    LoadPage();
    return TRUE;
}

// LoadLyra comes after LoadZDrive because it decides again, from the autofocus state, whether the
// Z controls may be used.
void CDlgOptFunction::LoadPage()
{
    if (context_.font) {
        for (const NumericEdit& e : kEdits) GetDlgItem(e.edit).SetFont(context_.font, TRUE);
        for (int id : {1029, 1041, 1021, 1022, 1026, 1039, 252, 253, 1049}) GetDlgItem(id).SetFont(context_.font, TRUE);
    }
    LoadOpticalPath();
    LoadZDrive();
    LoadObjectives();
    LoadFilters();
    LoadShutters();
    LoadFiber();
    LoadWheel(1026);
    LoadDiaLamp();
    LoadPiezo();
    LoadWheel(252);
    LoadWheel(253);
    LoadStage(true);
    LoadStage(false);
    LoadLyra(0);
    LoadTirf();
    LoadObservation();
}

void CDlgOptFunction::RefreshPage(int key)
{
    // Only the low 16 bits select the part to reload; keys not listed change nothing.
    switch (key & 0xFFFF) {
    case 0x01D0: case 0x01D2: case 0x01D3: case 0x01D5: LoadPage(); break;
    case 0x03E0: case 0x11A0: case 0x12A0: case 0x12AB: case 0x21A0: case 0x22A0: LoadObjectives(); break;
    case 0x03E4: case 0x11A3: case 0x11A4: case 0x12A3: case 0x20A3: case 0x20A4: case 0x21A3: case 0x21A4:
    case 0x22A3: case 0x22A4: LoadFilters(); break;
    case 0x03E6: case 0x11A5: case 0x20A5: case 0x21A5: case 0x22A5: LoadWheel(252); break;
    case 0x03E8: case 0x11A6: case 0x20A6: case 0x21A6: case 0x22A6: LoadWheel(253); break;
    case 0x03E2: case 0x11A2: case 0x20A2: case 0x21A2: case 0x22A2: LoadWheel(1026); break;
    case 0x11A9: case 0x20A9: case 0x21A9: case 0x22A9: LoadOpticalPath(); break;
    case 0x11B1: case 0x11B2: case 0x21B1: case 0x21B2: case 0x23B1: case 0x23B2: LoadShutters(); break;
    case 0x20BA: case 0x21B9: case 0x21BA: case 0x22BA: case 0x23B9: LoadFiber(); break;
    case 0x20AB: case 0x21AB: case 0x22AB: LoadZDrive(); break;
    case 0x23AB: {
        const auto d = Snapshot();
        // Only the Z display and its controls depend on this key, so the limits and the bar range
        // are left alone.
        ShowZEscape(*d, d->ZDrive.RelatedControl);
        break;
    }
    case 0x20AD: case 0x21AD: case 0x22AD: LoadStage(true); break;
    case 0x20AE: case 0x21AE: case 0x22AE: LoadStage(false); break;
    case 0x21AC: case 0x22AC: LoadPiezo(); break;
    case 0x21B5: case 0x21B6: case 0x22B6: case 0x23B5: LoadDiaLamp(); break;
    // The key is passed on because LoadLyra leaves the offset edit and bar untouched for 0x21B0.
    case 0x14AF: case 0x20AF: case 0x21AF: case 0x21B0: case 0x22AF: case 0x23AF: case 0x28AF: LoadLyra(key & 0xFFFF); break;
    case 0x14A8: case 0x20A7: case 0x20A8: case 0x21A7: case 0x21A8: case 0x22A8: case 0x23A7: LoadTirf(); break;
    default: break;
    }
}

// Optical path.
void CDlgOptFunction::LoadOpticalPath()
{
    const auto d = Snapshot();
    CGuiWindow combo = GetDlgItem(1029);
    combo.SendMessage(CB_RESETCONTENT);
    for (int p = 0; p < 4; ++p) {
        char name[32] = {};
        // A port without a name still gets an empty item, so that the four items stay in line with
        // positions 1 to 4.
        if (CCommonProcess::GetLightPathName(d->LightPath.Port[p], name) != 0) name[0] = '\0';  // no such port
        combo.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    if (d->Installed.OpticalPath == 1) {
        Enable(1029, true);
        combo.SendMessage(CB_SETCURSEL, WPARAM(d->LightPath.PositionStatus - 1));
        // Position 1 goes with a set interlock, here as in OnOpticalPathSelected. Other positions
        // do not clear it.
        if (d->LightPath.PositionStatus == 1) Write([](CDummyData& s) { s.QM5RLaser.Interlock = 1; });
    } else {
        combo.SendMessage(CB_SETCURSEL, WPARAM(-1));
        Enable(1029, false);
    }
}

void CDlgOptFunction::OnOpticalPathSelected()
{
    const int index = Selection(1029);
    if (index < 0) return;
    Write([&](CDummyData& d) {
        d.LightPath.PositionStatus = index + 1;
        if (index == 0) d.QM5RLaser.Interlock = 1;
    });
    if (context_.engine) {
        // This engine call is made with the lock held, unlike WakeWorkers in Write, so it must
        // come after Write has returned and released the mutex.
        std::lock_guard<std::mutex> hold(context_.lock);
        context_.engine->RefreshLaserPage(0x21A9);
    }
    // Climbs the parent chain to the outermost window, since the page itself is a child and it is
    // the whole window that is brought to the front.
    HWND top = m_hWnd;
    while (HWND parent = ::GetParent(top)) top = parent;
    ::SetForegroundWindow(top);
}

// ZDrive.
void CDlgOptFunction::EnableZControls(const CDummyData& d)
{
    // The Lyra takes over Z only when its control is on (1) and its meeting status is 4 or 5, with
    // the objectives flag at exactly 1. In that state the edit, the bar and the reset button are
    // locked.
    const bool lyraHolds = d.Installed.Objectives == 1 && d.Lyra.AFControl.PositionStatus == 1 &&
                           (d.Lyra.MeetingStatus == 4 || d.Lyra.MeetingStatus == 5);
    const bool enable = d.Installed.ZDrive == 1 && d.ZDrive.RelatedControl != 1 && !lyraHolds;
    for (int id : {1056, 1055, 1057}) Enable(id, enable);
}

void CDlgOptFunction::LoadZDrive()
{
    const auto d = Snapshot();
    const ZDriveBlock& z = d->ZDrive;
    SetNumber(212, z.Max);
    SetNumber(211, z.Min);
    // The bar counts in hundreds, so that the travel fits the 16-bit range: a maximum of 1000000
    // becomes 10000.
    SetTrackRange(1055, z.Min / 100, z.Max / 100);
    if (d->Installed.ZDrive != 1) {
        // With no Z drive installed this call can only disable the controls, because the installed
        // flag is part of its condition.
        EnableZControls(*d);
        SetDlgItemTextA(m_hWnd, 1056, "");
        return;
    }
    SetNumber(1056, z.PositionStatus);
    // The edit shows the stored position as it is, while the bar is kept inside the working range.
    // With limits of 0 to 50000 and a position of 60000 the edit reads 60000 and the bar stands at
    // 500.
    SetTrack(1055, Clamp(z.PositionStatus, Working(*d, z)) / 100);
    if (z.RelatedControl == 0 || z.RelatedControl == 1) ShowZEscape(*d, z.RelatedControl);
}

// The flag chooses between the escaped display and the true position. Only the controls change
// here; ZDrive.PositionStatus keeps its value.
void CDlgOptFunction::ShowZEscape(const CDummyData& d, int32_t flag)
{
    if (flag == 1) {
        EnableZControls(d);
        // While escaped, a position above 20000 is shown as 20000, which is 200 on the bar. A
        // lower one stays as it is displayed.
        if (d.ZDrive.PositionStatus > 20000) {
            SetDlgItemTextA(m_hWnd, 1056, "20000");
            SetTrack(1055, 200);
        }
        return;
    }
    // With the Lyra installed and its control not at 2, the Z controls keep their present state;
    // LoadLyra and the 1066 handler deal with that case.
    if (d.Lyra.AFControl.PositionStatus == 2 || d.Installed.Lyra != 1) EnableZControls(d);
    SetNumber(1056, d.ZDrive.PositionStatus);
    SetTrack(1055, d.ZDrive.PositionStatus / 100);
}

// Run after the edit or the bar has changed Z, because crossing the stop value locks or frees the
// choice of objective.
void CDlgOptFunction::UpdateObjectiveComboEnabling(const CDummyData& d)
{
    const bool stopped = d.ZDrive.PositionStatus >= d.Nosepiece.RatationStopValue && d.Nosepiece.RotationStop == 1;
    Enable(1041, !(stopped || !ObjectivesInstalled(d)));
}

// Objective lens.
void CDlgOptFunction::LoadObjectives()
{
    const auto d = Snapshot();
    CGuiWindow combo = GetDlgItem(1041);
    combo.SendMessage(CB_RESETCONTENT);
    for (int p = 0; p < 6; ++p)
        combo.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ObjectiveItem(*d, d->Nosepiece.Mounted[p]).c_str()));
    if (!ObjectivesInstalled(*d)) {
        combo.SendMessage(CB_SETCURSEL, WPARAM(-1));
        // The buttons that go with the nosepiece are disabled along with the list, and the early
        // return keeps the later lines from enabling any of them again.
        for (int id : {1041, 1018, 1023, 1014, 1013, 1027, 1028}) Enable(id, false);
        return;
    }
    // Controls of an accessory connected since the last load work again.
    for (int id : {1018, 1023, 1014, 1013}) Enable(id, true);
    combo.SendMessage(CB_SETCURSEL, WPARAM(d->Nosepiece.PositionStatus - 1));
    SetPairWithFocus(d->Nosepiece.RotationStop, 1018, 1023);
    // The list is locked only when the rotation stop is on, a Z drive is present and Z has reached
    // the stop value. With a stop value of 30000, a position of 30000 already locks it.
    const bool stopped = d->Nosepiece.RotationStop == 1 && d->Installed.ZDrive == 1 &&
                         d->ZDrive.PositionStatus >= d->Nosepiece.RatationStopValue;
    Enable(1041, !stopped);
    SetPairWithFocus(d->ZDrive.SpecialMovementALF, 1014, 1013);
    // The two memory buttons follow the 1014 choice. A setting other than 0 or 1 leaves them as
    // they were, as SetPairWithFocus does with the radio buttons.
    if (d->ZDrive.SpecialMovementALF == 0 || d->ZDrive.SpecialMovementALF == 1)
        for (int id : {1027, 1028}) Enable(id, d->ZDrive.SpecialMovementALF == 1);
}

// Changes the state in one locked step, then updates the controls. PrepareNosepieceMove can refuse
// the move; in that case the list is loaded again so that it shows the stored position instead of
// the refused choice.
void CDlgOptFunction::OnObjectiveSelected()
{
    const int index = Selection(1041);
    if (index < 0) return;
    const int32_t n = index + 1;
    // Read before Write so that no window call is made while the lock is held.
    const bool alfOn = IsDlgButtonChecked(1014) == BST_CHECKED && IsDlgButtonChecked(1013) != BST_CHECKED;
    int refused = 0;
    int32_t old = 0, offset = -1;
    bool changed = false, lyra = false;
    Write([&](CDummyData& d) {
        old = d.Nosepiece.PositionStatus;
        refused = PrepareNosepieceMove(d, n);
        if (refused != 0) return;
        lyra = d.Installed.Lyra == 1;
        // A negative stored value means that this objective has no offset to recall. The recall
        // also happens when the objective already in place is chosen, because it comes before the
        // test for a change.
        if (lyra && alfOn && d.Nosepiece.ZDriveLyraPosition[index] >= 0) {
            offset = d.Nosepiece.ZDriveLyraPosition[index];
            d.Lyra.OffsetLens.PositionStatus = offset;
        }
        changed = old != n;
        // Choosing the objective in place is no move: the motion would never end it.
        if (!changed) return;
        // The number of positions to travel, so going from 2 to 5 gives 3. The direction is lost
        // here but can be had from PreviousPosition, stored below.
        d.Runtime.NosepieceSteps = std::abs(old - n);
        d.Nosepiece.ActionStatus = 1;
        const int32_t record = d.Nosepiece.Mounted[index];
        if (record >= 0 && record < kElementRecords) {
            const ObjectiveRecord& r = d.Nosepiece.Objectives[record];
            // The offset limits belong to the objective, so they are replaced first and the offset
            // is then clamped to them. With new limits of 0 to 4000 a recalled offset of 5000 ends
            // as 4000.
            d.Lyra.OffsetLens.Min = r.LyraOffsetLower;
            d.Lyra.OffsetLens.Max = r.LyraOffsetUpper;
            d.Lyra.OffsetLens.PositionStatus =
                Clamp(d.Lyra.OffsetLens.PositionStatus, Range{d.Lyra.OffsetLens.Min, d.Lyra.OffsetLens.Max});
        }
        d.Nosepiece.PreviousPosition = old;
    });
    if (refused != 0) {
        LoadObjectives();
        return;
    }
    // Shows the recalled offset at once. When the objective has also changed, LoadLyra below
    // corrects the edit and the bar if the new limits have clamped the value.
    if (offset >= 0) {
        SetNumber(1125, offset);
        SetTrack(1060, offset / 100);
    }
    if (changed) LoadLyra(0x28AF);
}

// Filters.
void CDlgOptFunction::LoadFilters()
{
    auto d = Snapshot();
    for (int turret = 0; turret < 2; ++turret) {
        CGuiWindow combo = GetDlgItem(turret == 0 ? 1021 : 1022);
        combo.SendMessage(CB_RESETCONTENT);
        const FilterTurretBlock& t = turret == 0 ? d->FilterTurrets.Filter1 : d->FilterTurrets.Filter2;
        for (int p = 0; p < 6; ++p) {
            const int32_t r = t.Mounted[p];
            // An empty slot still adds a blank item, which keeps the index equal to the position
            // less one.
            const std::string item = Short(r >= 0 && r < kElementRecords ? qx::TextOf(d->FilterTurrets.FilterBlocks[r].Code).c_str() : "");
            combo.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        }
    }
    if (d->Installed.Filter1 == 1) {
        // Must come before the simulated clicks below, which do nothing on a disabled button.
        for (int id : {1186, 1187, 1068, 1069}) Enable(id, true);
        const int32_t upDown = d->FilterTurrets.UpDownChange;
        if (upDown == 1 || upDown == 2) {
            CheckDlgButton(1186, upDown == 1 ? BST_CHECKED : BST_UNCHECKED);
            CheckDlgButton(1187, upDown == 2 ? BST_CHECKED : BST_UNCHECKED);
        }
        if (d->FilterTurrets.Analyzer == 0 && IsDlgButtonChecked(1069) != BST_CHECKED) {
            // The 1069 handler moves the turret to FirstNotAnalyPos. Storing the present position
            // there first makes the simulated click leave the turret where it is.
            Write([](CDummyData& s) { s.FilterTurrets.FirstNotAnalyPos = s.FilterTurrets.Filter1.PositionStatus; });
            SimulatedClick(1069);
        } else if (d->FilterTurrets.Analyzer == 1 && IsDlgButtonChecked(1068) != BST_CHECKED) {
            SimulatedClick(1068);
        }
        bool noAnalyzer = false;
        // Brings the turret into line with the Analyzer flag. With the flag at 1 and ANALY in
        // position 3, the turret goes to 3; without any ANALY block the flag is dropped to 0. With
        // the flag at 0 the turret goes to FirstNotAnalyPos, which is read only after
        // FindAnalyzerPosition has run.
        Write([&](CDummyData& s) {
            FilterTurretsBlock& t = s.FilterTurrets;
            const int analy = FirstAnalyPosition(s);
            if (t.Analyzer == 1) {
                if (analy != 0) {
                    t.Filter1.PositionStatus = analy;
                } else {
                    t.Analyzer = 0;
                    noAnalyzer = true;
                }
            } else {
                CCommonProcess::FindAnalyzerPosition(s);
                if (analy != 0) t.Filter1.PositionStatus = t.FirstNotAnalyPos;
                else noAnalyzer = true;
            }
        });
        // The block above may have moved the turret and changed the flag, so the controls below
        // need a new copy.
        d = Snapshot();
        if (noAnalyzer) {
            for (int id : {1068, 1069}) {
                // Disabling both radio buttons also tells OnFilter1Selected that the analyzer
                // choice is not in use.
                Enable(id, false);
                CheckDlgButton(id, BST_UNCHECKED);
            }
        } else if (d->FilterTurrets.Analyzer == 1) {
            Enable(1068, true), Enable(1069, true);
            CheckDlgButton(1068, BST_CHECKED);
            CheckDlgButton(1069, BST_UNCHECKED);
        }
        Enable(1021, true);
        GetDlgItem(1021).SendMessage(CB_SETCURSEL, WPARAM(d->FilterTurrets.Filter1.PositionStatus - 1));
    } else {
        GetDlgItem(1021).SendMessage(CB_SETCURSEL, WPARAM(-1));
        for (int id : {1021, 1186, 1187, 1068, 1069}) Enable(id, false);
    }
    if (d->Installed.Filter2 == 1) {
        Enable(1022, true);
        GetDlgItem(1022).SendMessage(CB_SETCURSEL, WPARAM(d->FilterTurrets.Filter2.PositionStatus - 1));
    } else {
        GetDlgItem(1022).SendMessage(CB_SETCURSEL, WPARAM(-1));
        Enable(1022, false);
    }
}

void CDlgOptFunction::OnFilter1Selected()
{
    const int index = Selection(1021);
    if (index < 0) return;
    // When the radio buttons are disabled, choosing an ordinary block leaves Analyzer and
    // FirstNotAnalyPos alone.
    const bool radios = GetDlgItem(1068).IsWindowEnabled() && GetDlgItem(1069).IsWindowEnabled();
    bool analy = false;
    Write([&](CDummyData& d) {
        d.FilterTurrets.Filter1.PositionStatus = index + 1;
        analy = IsAnalyAt(d, index + 1);
        if (analy) {
            d.FilterTurrets.Analyzer = 1;
        } else if (radios) {
            d.FilterTurrets.Analyzer = 0;
            // Remembered as the position that the 1069 button returns to. Choosing an ANALY block
            // does not overwrite it, so the way back is kept.
            d.FilterTurrets.FirstNotAnalyPos = index + 1;
        }
    });
    if (analy) {
        CheckDlgButton(1068, BST_CHECKED);
        CheckDlgButton(1069, BST_UNCHECKED);
    } else if (radios) {
        CheckDlgButton(1068, BST_UNCHECKED);
        CheckDlgButton(1069, BST_CHECKED);
    }
}

// Shutters: EPI kind 1, DIA kind 2, AUX kind 3.
void CDlgOptFunction::LoadShutters()
{
    // Ordered by shutter kind, so kind k uses row k - 1; this is not the order of the control
    // numbers.
    static constexpr int kPairs[3][2] = {{1031, 1032}, {1012, 1020}, {1033, 1034}};
    const auto d = Snapshot();
    // Everything is enabled first, so that a disabled button further down can only mean a kind
    // that neither shutter has.
    for (const auto& pair : kPairs) Enable(pair[0], true), Enable(pair[1], true);
    const int32_t a = d->Shutter1.Type, b = d->Shutter2.Type;
    for (int kind = 1; kind <= 3; ++kind)
        if (a != kind && b != kind) Enable(kPairs[kind - 1][0], false), Enable(kPairs[kind - 1][1], false);
    for (int kind = 1; kind <= 3; ++kind) {
        const int* pair = kPairs[kind - 1];
        if (!GetDlgItem(pair[0]).IsWindowEnabled()) continue;
        // The first shutter wins when both are of the same kind, as it does in the click handler.
        // With types 2 and 1, kind 1 is read from the second shutter, kind 2 from the first, and
        // kind 3 stays disabled.
        const bool first = a == kind;
        const int32_t installed = first ? d->Installed.Shutter1 : d->Installed.Shutter2;
        const int32_t position = first ? d->Shutter1.PositionStatus : d->Shutter2.PositionStatus;
        if (installed != 1) {
            Enable(pair[0], false), Enable(pair[1], false);
            continue;
        }
        // A position other than 1 or 2 leaves the checks as they are.
        if (position == 1) SimulatedClick(pair[0]);
        if (position == 2) SimulatedClick(pair[1]);
    }
}

// Fibre illuminator.
void CDlgOptFunction::LoadFiber()
{
    const auto d = Snapshot();
    CGuiWindow combo = GetDlgItem(1039);
    combo.SendMessage(CB_RESETCONTENT);
    for (const char* nd : {"ND1", "ND2", "ND4", "ND8", "ND16", "ND32"}) combo.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(nd));
    if (d->Installed.Lumetra == 1) {
        Enable(1037, true), Enable(1038, true);
        combo.SendMessage(CB_SETCURSEL, WPARAM(d->Lumetra.NDFilter.PositionStatus - 1));
        const int32_t shutter = d->Lumetra.Shutter.PositionStatus;
        if (shutter == 2) SimulatedClick(1038);
        if (shutter == 1) SimulatedClick(1037);
        // Set here as well as in the click handler, because SimulatedClick skips the handler when
        // the button is already checked. The filter list can be used only while the shutter is at
        // 1.
        Enable(1039, shutter == 1);
    } else {
        Enable(1037, false), Enable(1038, false);
        combo.SendMessage(CB_SETCURSEL, WPARAM(-1));
        Enable(1039, false);
    }
}

// EX filter (252), BA filter (253), condenser cassette (1026).
void CDlgOptFunction::LoadWheel(int id)
{
    const auto d = Snapshot();
    CGuiWindow combo = GetDlgItem(id);
    combo.SendMessage(CB_RESETCONTENT);
    int32_t installed, position;
    if (id == 1026) {
        for (int p = 0; p < 5; ++p) {
            const int32_t r = d->Condenser.Mounted[p];
            const std::string item = Short(r >= 0 && r < kElementRecords ? qx::TextOf(d->Condenser.Records[r].Code).c_str() : "");
            combo.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        }
        installed = d->Installed.Condenser, position = d->Condenser.PositionStatus;
    } else {
        const FilterWheelBlock& w = id == 252 ? d->EXFilter : d->BAFilter;
        for (int p = 0; p < 8; ++p) {
            const int32_t r = w.Mounted[p];
            const std::string item = Short(r >= 0 && r < kElementRecords ? qx::TextOf(w.Records[r].Name).c_str() : "");
            combo.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        }
        installed = id == 252 ? d->Installed.EXFilter : d->Installed.BAFilter;
        position = w.PositionStatus;
    }
    Enable(id, installed == 1);
    // An accessory that is not installed still has its items listed, but with none selected.
    combo.SendMessage(CB_SETCURSEL, WPARAM(installed == 1 ? position - 1 : -1));
}

// DIA lamp.
void CDlgOptFunction::LoadDiaLamp()
{
    const auto d = Snapshot();
    const Range r = DiaRange(*d);
    SetNumber(248, r.hi);
    SetNumber(247, r.lo);
    SetTrackRange(1040, r.lo, r.hi);
    if (d->Installed.DiaLamp != 1) {
        SetDlgItemTextA(m_hWnd, 1036, "");
        for (int id : {1036, 1040, 1030, 1035}) Enable(id, false);
        return;
    }
    Enable(1030, true), Enable(1035, true);
    const int32_t sw = d->DiaLamp.Switch.PositionStatus;
    if (sw == 1) {
        SimulatedClick(1030);
    } else {
        // Only a stored 0 runs the handler and so writes the state. Any other value except 1 is
        // shown as off by the lines below without being changed.
        if (sw == 0) SimulatedClick(1035);
        CheckDlgButton(1035, BST_CHECKED);
        CheckDlgButton(1030, BST_UNCHECKED);
        ::SetFocus(GetDlgItem(1035));
    }
    SetNumber(1036, d->DiaLamp.Brightness.PositionStatus);
    SetTrack(1040, Clamp(d->DiaLamp.Brightness.PositionStatus, r));
    // Repeats what the click handler does, since that handler does not run when the button was
    // already checked.
    Enable(1036, sw == 1);
    Enable(1040, sw == 1);
}

// Piezo Z.
void CDlgOptFunction::LoadPiezo()
{
    const auto d = Snapshot();
    SetNumber(250, d->PiezoZ.Max);
    SetNumber(249, d->PiezoZ.Min);
    // This bar is not scaled, so one step is one unit and the limits themselves must fit in 16
    // bits.
    SetTrackRange(1058, d->PiezoZ.Min, d->PiezoZ.Max);
    if (d->Installed.PiezoZ == 1) {
        Enable(1059, true), Enable(1058, true);
        SetNumber(1059, d->PiezoZ.PositionStatus);
        SetTrack(1058, Clamp(d->PiezoZ.PositionStatus, Range{d->PiezoZ.Min, d->PiezoZ.Max}));
    } else {
        SetDlgItemTextA(m_hWnd, 1059, "");
        Enable(1059, false), Enable(1058, false);
    }
}

// XDrive and YDrive.
void CDlgOptFunction::LoadStage(bool x)
{
    const auto d = Snapshot();
    const StageDriveBlock& s = x ? d->XDrive : d->YDrive;
    const int edit = x ? 1052 : 1054, bar = x ? 1051 : 1053;
    SetNumber(x ? 255 : 257, s.Max);
    SetNumber(x ? 254 : 256, s.Min);
    SetTrackRange(bar, s.Min / 100, s.Max / 100);
    if ((x ? d->Installed.XDrive : d->Installed.YDrive) == 1) {
        Enable(edit, true), Enable(bar, true);
        SetNumber(edit, s.PositionStatus);
        SetTrack(bar, Clamp(s.PositionStatus, Working(*d, s)) / 100);
    } else {
        SetDlgItemTextA(m_hWnd, edit, "");
        Enable(edit, false), Enable(bar, false);
        // Parks the bar at its lower end, since there is no position to show.
        SetTrack(bar, s.Min / 100);
    }
}

// Lyra.
void CDlgOptFunction::LoadLyra(int key)
{
    const auto d = Snapshot();
    const LyraOffsetLensBlock& o = d->Lyra.OffsetLens;
    char text[32];
    std::snprintf(text, sizeof text, "%d", o.Max);
    bool rangeChanged = false;
    char shown[32] = {};
    GetDlgItemTextA(m_hWnd, 214, shown, sizeof shown);
    // The limits on display serve as a record of the range last set, so the bar's range is sent
    // again only when one of them has changed.
    if (std::strcmp(shown, text) != 0) SetDlgItemTextA(m_hWnd, 214, text), rangeChanged = true;
    std::snprintf(text, sizeof text, "%d", o.Min);
    GetDlgItemTextA(m_hWnd, 213, shown, sizeof shown);
    if (std::strcmp(shown, text) != 0) SetDlgItemTextA(m_hWnd, 213, text), rangeChanged = true;
    if (rangeChanged) SetTrackRange(1060, o.Min / 100, o.Max / 100);
    const int32_t offsetOnBar = Clamp(o.PositionStatus, Range{o.Min, o.Max}) / 100;
    if (d->Installed.Lyra == 1 && ObjectivesInstalled(*d)) {
        Enable(1066, true), Enable(1067, true);
        const int32_t sw = d->Lyra.AFControl.PositionStatus;
        if (sw == 2) SimulatedClick(1067);
        if (sw == 1) SimulatedClick(1066);
        // For this key the offset edit and bar keep what they show, while the rest of the controls
        // are still refreshed.
        if (key != 0x21B0) {
            char edit[16] = {};
            GetDlgItemTextA(m_hWnd, 1125, edit, sizeof edit);
            // The text is replaced only when it is empty or reads as another number.
            if (edit[0] == '\0' || kp::text::ReadCInt(edit) != o.PositionStatus) SetNumber(1125, o.PositionStatus);
            SetTrack(1060, offsetOnBar);
        }
        Enable(1125, o.Handle != 0), Enable(1060, o.Handle != 0);
        // The simulated clicks write to the shared state, so the Z controls are judged from a new
        // copy.
        const auto now = Snapshot();
        if (sw == 1) {
            Enable(1064, true), Enable(1065, true);
            EnableZControls(*now);
        } else {
            Enable(1064, false), Enable(1065, false);
            // With the control off, the Z controls are looked at again only if the escape is off
            // too; otherwise they keep the state that LoadZDrive or ShowZEscape gave them.
            if (now->Installed.ZDrive == 1 && now->ZDrive.RelatedControl == 0) EnableZControls(*now);
        }
    } else if (d->Installed.Lyra == 1) {
        // With a Lyra but no objectives the offset is displayed, but control cannot be switched on
        // or off.
        Enable(1066, false), Enable(1067, false);
        SetNumber(1125, o.PositionStatus);
        SetTrack(1060, offsetOnBar);
        Enable(1064, false), Enable(1065, false);
    } else {
        for (int id : {1066, 1067, 1125, 1060, 1064, 1065}) Enable(id, false);
    }
}

// TIRF.
void CDlgOptFunction::LoadTirf()
{
    const auto d = Snapshot();
    const MicrometerBlock& m = d->MicroMeter;
    // The store and recall buttons need a chosen memory, so they stay disabled until one of the
    // angle boxes is clicked.
    Enable(1046, false), Enable(1047, false);
    SetNumber(259, m.Max);
    SetNumber(258, m.Min);
    // This bar counts in tens: a micrometer value of 1250 stands at 125.
    SetTrackRange(1048, m.Min / 10, m.Max / 10);
    auto showMicrometer = [&] {
        SetNumber(1050, m.PositionStatus);
        SetTrack(1048, Clamp(m.PositionStatus, Range{m.Min, m.Max}) / 10);
    };
    if (d->Installed.Mirror == 1) {
        Enable(1042, true), Enable(1043, true);
        const int32_t mirror = d->Mirror.PositionStatus;
        if (mirror == 2) SimulatedClick(1043);
        if (mirror == 1) SimulatedClick(1042);
        // Values other than 2 are treated like 1 here, though only 1 itself runs the click
        // handler.
        if (mirror != 2) {
            for (int i = 0; i < 3; ++i) CheckDlgButton(kHandles[i], m.Handle == i ? BST_CHECKED : BST_UNCHECKED);
            for (int id : kHandles) Enable(id, true);
            if (d->Installed.MicroMeter == 1) {
                for (int i = 0; i < 4; ++i) SetNumber(kAnglesBoxes[i], d->Tirf.Memory[i].Angle);
                // As "TIRF" leaves them, also when it was checked already.
                for (int id : kAnglesBoxes) Enable(id, true);
                Enable(1050, true), Enable(1048, true);
                showMicrometer();
                // Leaves early because the lines at the end disable the controls just enabled.
                // They are reached with the mirror at 2 or with no micrometer installed.
                return;
            }
        } else {
            for (int id : kHandles) Enable(id, false);
        }
    } else {
        for (int id : {1042, 1043, 1044, 1045, 1061}) Enable(id, false);
        if (d->Installed.MicroMeter == 1) {
            for (int id : kAnglesBoxes) Enable(id, false);
            // Without a mirror the micrometer value is still shown, but the angle memories are not
            // offered.
            showMicrometer();
            return;
        }
    }
    for (int id : kAnglesBoxes) Enable(id, false);
    Enable(1050, false), Enable(1048, false);
}

// Observation modes.
void CDlgOptFunction::LoadObservation()
{
    const auto d = Snapshot();
    CGuiWindow combo = GetDlgItem(1049);
    combo.SendMessage(CB_RESETCONTENT);
    for (const ObservationPreset& p : d->Observation.Presets)
        combo.SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(qx::TextOf(p.Name).c_str()));
    // CB_SETCURSEL sends no CBN_SELCHANGE, so clearing the choice does not run ApplyMode. The
    // register button stays disabled until a mode is chosen.
    combo.SendMessage(CB_SETCURSEL, WPARAM(-1));
    Enable(1063, false);
}

namespace {

// The state of each part of an observation mode, in the preset's pair order.
enum PresetPair { kPairPiezoZ, kPairTirfAngle, kPairOpticalPath, kPairDiaOnOff, kPairDiaVoltage, kPairShutter1,
                  kPairShutter2, kPairTirfEpi, kPairFiberShutter, kPairFiberNd, kPairObjective, kPairCondenser,
                  kPairFilter1, kPairFilter2, kPairEx, kPairBa };

// The accessory behind a pair: its installed flag (true when usable), its moving flag and its value.
struct Part {
    bool usable;
    int32_t* value;
};

// A part is usable when it is installed and not moving, so a preset neither overwrites nor records
// a value in the middle of a motion. The two lamp pairs share one moving flag, as do the two fibre
// pairs. The default case is kPairBa.
Part PartOf(CDummyData& d, int pair)
{
    const InstallationStatus& in = d.Installed;
    switch (pair) {
    case kPairPiezoZ: return {in.PiezoZ == 1 && d.PiezoZ.ActionStatus == 0, &d.PiezoZ.PositionStatus};
    case kPairTirfAngle: return {in.MicroMeter == 1 && d.MicroMeter.ActionStatus == 0, &d.MicroMeter.PositionStatus};
    case kPairOpticalPath: return {in.OpticalPath == 1 && d.LightPath.ActionStatus == 0, &d.LightPath.PositionStatus};
    case kPairDiaOnOff: return {in.DiaLamp == 1 && d.DiaLamp.ActionStatus == 0, &d.DiaLamp.Switch.PositionStatus};
    case kPairDiaVoltage: return {in.DiaLamp == 1 && d.DiaLamp.ActionStatus == 0, &d.DiaLamp.Brightness.PositionStatus};
    case kPairShutter1: return {in.Shutter1 == 1 && d.Shutter1.ActionStatus == 0, &d.Shutter1.PositionStatus};
    case kPairShutter2: return {in.Shutter2 == 1 && d.Shutter2.ActionStatus == 0, &d.Shutter2.PositionStatus};
    case kPairTirfEpi: return {in.Mirror == 1 && d.Mirror.ActionStatus == 0, &d.Mirror.PositionStatus};
    case kPairFiberShutter: return {in.Lumetra == 1 && d.Lumetra.ActionStatus == 0, &d.Lumetra.Shutter.PositionStatus};
    case kPairFiberNd: return {in.Lumetra == 1 && d.Lumetra.ActionStatus == 0, &d.Lumetra.NDFilter.PositionStatus};
    case kPairObjective:
        // The objective changer has more than one installed value: Objectives may be 1 or 2, or
        // ObjectivesNoLyra may be 2.
        return {(in.Objectives == 1 || in.Objectives == 2 || in.ObjectivesNoLyra == 2) && d.Nosepiece.ActionStatus == 0,
                &d.Nosepiece.PositionStatus};
    case kPairCondenser: return {in.Condenser == 1 && d.Condenser.ActionStatus == 0, &d.Condenser.PositionStatus};
    case kPairFilter1: return {in.Filter1 == 1 && d.FilterTurrets.Filter1.ActionStatus == 0, &d.FilterTurrets.Filter1.PositionStatus};
    case kPairFilter2: return {in.Filter2 == 1 && d.FilterTurrets.Filter2.ActionStatus == 0, &d.FilterTurrets.Filter2.PositionStatus};
    case kPairEx: return {in.EXFilter == 1 && d.EXFilter.ActionStatus == 0, &d.EXFilter.PositionStatus};
    default: return {in.BAFilter == 1 && d.BAFilter.ActionStatus == 0, &d.BAFilter.PositionStatus};
    }
}

// The Focus part: X, Y, Z per drive, and the Lyra values while the Lyra is idle.
void FocusParts(CDummyData& d, ObservationFocus& f, bool apply)
{
    auto one = [apply](bool usable, int32_t& state, int32_t& stored) {
        if (!usable) return;
        if (apply) state = stored;
        else stored = state;
    };
    one(d.Installed.XDrive == 1 && d.XDrive.ActionStatus == 0, d.XDrive.PositionStatus, f.XDrive);
    one(d.Installed.YDrive == 1 && d.YDrive.ActionStatus == 0, d.YDrive.PositionStatus, f.YDrive);
    one(d.Installed.ZDrive == 1 && d.ZDrive.ActionStatus == 0, d.ZDrive.PositionStatus, f.ZDrive);
    const bool lyra = d.Installed.Lyra == 1 && d.Lyra.MeetingStatus == 0;
    one(lyra, d.Lyra.AFControl.PositionStatus, f.LyraAF);
    one(lyra, d.Lyra.OffsetLens.PositionStatus, f.LyraOffset);
}

}  // namespace

// Copies the enabled parts of a preset into the state in one locked step, so no reader that takes
// the lock sees half a mode, and then reloads the controls. An index outside the four presets,
// such as -1 for no choice, only disables the register button.
void CDlgOptFunction::ApplyMode(int index)
{
    if (index < 0 || index > 3) {
        Enable(1063, false);
        return;
    }
    Enable(1063, true);
    Write([&](CDummyData& d) {
        d.Observation.ObservationMode = index + 1;
        ObservationPreset& mode = d.Observation.Presets[index];
        if (mode.Focus.Status == 1) FocusParts(d, mode.Focus, true);
        for (int pair = 0; pair < kObservationPairs; ++pair) {
            if (mode.Pairs[pair].Use != 1) continue;
            const Part part = PartOf(d, pair);
            if (part.usable) *part.value = mode.Pairs[pair].Value;
        }
        if (mode.Pairs[kPairFilter1].Use == 1 && PartOf(d, kPairFilter1).usable) {
            const int analy = FirstAnalyPosition(d);
            // The analyzer flag has to follow the filter position just applied. LoadFilters moves
            // the turret to the first ANALY position whenever the flag is 1, so an old flag would
            // undo the preset's choice.
            if (analy != 0) d.FilterTurrets.Analyzer = d.FilterTurrets.Filter1.PositionStatus == analy ? 1 : 0;
        }
    });
    // LoadObservation is left out on purpose of this reload: it would clear the selected mode and
    // disable the register button.
    LoadStage(true);
    LoadStage(false);
    LoadZDrive();
    LoadLyra(0);
    LoadPiezo();
    LoadTirf();
    LoadOpticalPath();
    LoadDiaLamp();
    LoadShutters();
    LoadFiber();
    LoadObjectives();
    LoadWheel(1026);
    LoadFilters();
    LoadWheel(252);
    LoadWheel(253);
}

// The reverse of ApplyMode: stores the present values in the selected preset. Parts with Use other
// than 1, and parts missing or moving, keep the value recorded earlier.
void CDlgOptFunction::RegisterMode()
{
    const int index = Selection(1049);
    if (index < 0 || index > 3) return;
    Write([&](CDummyData& d) {
        ObservationPreset& mode = d.Observation.Presets[index];
        if (mode.Focus.Status == 1) FocusParts(d, mode.Focus, false);
        for (int pair = 0; pair < kObservationPairs; ++pair) {
            if (mode.Pairs[pair].Use != 1) continue;
            const Part part = PartOf(d, pair);
            if (part.usable) mode.Pairs[pair].Value = *part.value;
        }
    });
}

// Numeric edits.
int CDlgOptFunction::CheckInputs()
{
    const auto d = Snapshot();
    for (int i = 0; i < 7; ++i) {
        const NumericEdit& e = kEdits[i];
        if (!GetDlgItem(e.edit).IsWindowEnabled()) continue;
        char text[16] = {};
        GetDlgItemTextA(m_hWnd, e.edit, text, e.buffer);
        const Range r = EditRange(*d, i);
        const int64_t v = kp::text::ReadCLong(text, 10);
        // Empty text is refused first. Both ends of the range are allowed, so with limits of 0 to
        // 1000 the text 1000 passes and 1001 does not.
        if (text[0] == '\0' || CCommonProcess::CheckNumberText(text, 1) != 0 || v < r.lo || v > r.hi) {
            MessageBoxA(m_hWnd, e.message, kOptFunctionCaption, MB_OK | MB_ICONERROR);
            return 1;
        }
    }
    return 0;
}

// Handles the loss of focus of one edit: it checks the inputs, then either returns to the edit or
// stores its number.
void CDlgOptFunction::OnEditLeft(int index)
{
    if (guards_[index]) return;
    // The message box of a failed check takes the focus from whichever edit has just received it,
    // and that edit then reports its own loss of focus. The guards of the other edits make such a
    // nested call return at once instead of starting another check.
    for (int i = 0; i < 7; ++i) guards_[i] = i != index;
    const int failed = CheckInputs();
    for (bool& g : guards_) g = false;
    if (failed) {
        ::SetFocus(GetDlgItem(kEdits[index].edit));
        return;
    }
    char text[16] = {};
    GetDlgItemTextA(m_hWnd, kEdits[index].edit, text, kEdits[index].buffer);
    StoreEdit(index, int32_t(kp::text::ReadCInt(text)));
}

// Expects a value that has passed CheckInputs and does no range check of its own.
void CDlgOptFunction::StoreEdit(int index, int32_t v)
{
    const int bar = kEdits[index].bar;
    Write([&](CDummyData& d) {
        switch (index) {
        case kZ: d.ZDrive.PositionStatus = v; break;
        case kDia: d.DiaLamp.Brightness.PositionStatus = v; break;
        case kPiezo: d.PiezoZ.PositionStatus = v; break;
        case kX: d.XDrive.PositionStatus = v; break;
        case kY: d.YDrive.PositionStatus = v; break;
        case kLyra: d.Lyra.OffsetLens.PositionStatus = v; break;
        default: d.MicroMeter.PositionStatus = v; break;
        }
    });
    // The divisors match the ranges set by the loaders. A Z value of 12345 puts the bar at 123,
    // while the edit and the stored state keep 12345.
    const int divisor = index == kDia || index == kPiezo ? 1 : index == kTirf ? 10 : 100;
    SetTrack(bar, v / divisor);
    if (index == kZ) UpdateObjectiveComboEnabling(*Snapshot());
}

LRESULT CDlgOptFunction::OnHScroll(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    // A track bar passes its own window handle in lParam, which is how the matching row of kEdits
    // is found.
    HWND bar = reinterpret_cast<HWND>(lParam);
    for (int i = 0; i < 7; ++i) {
        if (GetDlgItem(kEdits[i].bar) != bar) continue;
        int32_t p = int32_t(::SendMessageA(bar, TBM_GETPOS, 0, 0));
        const auto d = Snapshot();
        // Only these three have working limits, and their bars span the full travel, so the thumb
        // can be dragged beyond the limits. With limits of 12000 to 80000 it is pulled back to
        // between 120 and 800. Without limits the range of the bar is enough.
        if ((i == kZ || i == kX || i == kY) && d->Device.LimitFlag == 1) {
            const Range r = EditRange(*d, i);
            p = std::clamp(p, r.lo / 100, r.hi / 100);
            SetTrack(kEdits[i].bar, p);
        }
        const int multiplier = i == kDia || i == kPiezo ? 1 : i == kTirf ? 10 : 100;
        // The bar can reach only whole steps, so moving the Z bar to 123 stores 12300, also where
        // the edit held 12345 before.
        const int32_t v = p * multiplier;
        Write([&](CDummyData& s) {
            switch (i) {
            case kZ: s.ZDrive.PositionStatus = v; break;
            case kDia: s.DiaLamp.Brightness.PositionStatus = v; break;
            case kPiezo: s.PiezoZ.PositionStatus = v; break;
            case kX: s.XDrive.PositionStatus = v; break;
            case kY: s.YDrive.PositionStatus = v; break;
            case kLyra: s.Lyra.OffsetLens.PositionStatus = v; break;
            default: s.MicroMeter.PositionStatus = v; break;
            }
        });
        SetNumber(kEdits[i].edit, v);
        if (i == kZ) UpdateObjectiveComboEnabling(*Snapshot());
        break;
    }
    return 0;
}

// Buttons, radios and check boxes.
void CDlgOptFunction::OnClicked(int id)
{
    // The index in the objective list is also the slot in the memories for each objective; -1
    // means that nothing is selected, and the cases that use a slot test for it.
    const int objective = Selection(1041);
    switch (id) {
    case 1018: {
        const auto d = Snapshot();
        // The stop locks the list at once if Z is already at or above the stop value. Otherwise
        // the list stays open until a Z change makes UpdateObjectiveComboEnabling close it.
        Enable(1041, !(d->Installed.ZDrive == 1 && d->ZDrive.PositionStatus >= d->Nosepiece.RatationStopValue));
        Write([](CDummyData& s) { s.Nosepiece.RotationStop = 1; });
        break;
    }
    case 1023:
        Enable(1041, true);
        Write([](CDummyData& s) { s.Nosepiece.RotationStop = 0; });
        break;
    case 1014:
    case 1013:
        Enable(1027, id == 1014), Enable(1028, id == 1014);
        Write([id](CDummyData& s) { s.ZDrive.SpecialMovementALF = id == 1014 ? 1 : 0; });
        break;
    case 1027:
        if (objective >= 0) Write([objective](CDummyData& s) { s.Nosepiece.ZDrivePosMemory[objective] = s.ZDrive.PositionStatus; });
        break;
    case 1028:
        Write([](CDummyData& s) {
            // Resets the memories of each objective, not only that of the selected one.
            for (int32_t& z : s.Nosepiece.ZDrivePosMemory) z = -1;
        });
        break;
    case 1186:
    case 1187: Write([id](CDummyData& s) { s.FilterTurrets.UpDownChange = id == 1186 ? 1 : 2; }); break;
    case 1068: {
        int analy = 0;
        Write([&](CDummyData& s) {
            analy = FirstAnalyPosition(s);
            if (analy != 0) s.FilterTurrets.Filter1.PositionStatus = analy;
            // The flag is set even when no ANALY block is found and the turret stays put; the next
            // LoadFilters then drops it to 0.
            s.FilterTurrets.Analyzer = 1;
        });
        if (analy != 0) GetDlgItem(1021).SendMessage(CB_SETCURSEL, WPARAM(analy - 1));
        break;
    }
    case 1069: {
        int32_t back = 0;
        Write([&](CDummyData& s) {
            // FirstNotAnalyPos is kept up to date by OnFilter1Selected and LoadFilters, so the
            // turret returns to the last ordinary block used.
            back = s.FilterTurrets.FirstNotAnalyPos;
            s.FilterTurrets.Filter1.PositionStatus = back;
            s.FilterTurrets.Analyzer = 0;
        });
        GetDlgItem(1021).SendMessage(CB_SETCURSEL, WPARAM(back - 1));
        break;
    }
    case 1031: case 1032: case 1012: case 1020: case 1033: case 1034: {
        // Turns the button into a shutter kind and a position: 1012 gives kind 2 and position 1,
        // 1034 gives kind 3 and position 2.
        const int32_t kind = id == 1031 || id == 1032 ? 1 : id == 1012 || id == 1020 ? 2 : 3;
        const int32_t position = id == 1031 || id == 1012 || id == 1033 ? 1 : 2;
        Write([&](CDummyData& s) {
            if (s.Shutter1.Type == kind) s.Shutter1.PositionStatus = position;
            else if (s.Shutter2.Type == kind) s.Shutter2.PositionStatus = position;
        });
        break;
    }
    case 1037:
    case 1038:
        Enable(1039, id == 1037);
        Write([id](CDummyData& s) { s.Lumetra.Shutter.PositionStatus = id == 1037 ? 1 : 2; });
        break;
    case 1057: {
        int32_t reset = 0;
        Write([&](CDummyData& s) {
            reset = s.ZDrive.InitialPosition;
            s.ZDrive.PositionStatus = reset;
        });
        SetNumber(1056, reset);
        SetTrack(1055, reset / 100);
        break;
    }
    case 1030:
    case 1035:
        Enable(1036, id == 1030), Enable(1040, id == 1030);
        Write([id](CDummyData& s) { s.DiaLamp.Switch.PositionStatus = id == 1030 ? 1 : 0; });
        break;
    case 1066: {
        int32_t handle = 0;
        Write([&](CDummyData& s) {
            s.Lyra.AFControl.PositionStatus = 1;
            handle = s.Lyra.OffsetLens.Handle;
        });
        if (handle == 1) Enable(1125, true), Enable(1060, true);
        Enable(1064, true), Enable(1065, true);
        // Needs a copy taken after the write, because EnableZControls looks at the control state
        // that was just set.
        EnableZControls(*Snapshot());
        break;
    }
    case 1067: {
        Write([](CDummyData& s) { s.Lyra.AFControl.PositionStatus = 2; });
        Enable(1064, false), Enable(1065, false);
        const auto d = Snapshot();
        // Switching off gives the Z controls back only when the escape is not holding them.
        if (d->Installed.ZDrive == 1 && d->ZDrive.RelatedControl == 0) EnableZControls(*d);
        break;
    }
    case 1064: {
        if (objective < 0) break;
        // The offset is checked as leaving the Lyra edit checks it.
        char text[16] = {};
        GetDlgItemTextA(m_hWnd, 1125, text, kEdits[kLyra].buffer);
        const Range r = EditRange(*Snapshot(), kLyra);
        const int64_t v = kp::text::ReadCLong(text, 10);
        if (text[0] == '\0' || CCommonProcess::CheckNumberText(text, 1) != 0 || v < r.lo || v > r.hi) {
            MessageBoxA(m_hWnd, kEdits[kLyra].message, kOptFunctionCaption, MB_OK | MB_ICONERROR);
            break;
        }
        Write([&](CDummyData& s) {
            // The checked number goes both into the memory of the selected objective and into the
            // current offset, so the two agree even if the edit had not been stored yet.
            // OnObjectiveSelected recalls this memory later.
            s.Nosepiece.ZDriveLyraPosition[objective] = int32_t(v);
            s.Lyra.OffsetLens.PositionStatus = int32_t(v);
        });
        break;
    }
    case 1065: {
        if (objective < 0) break;
        int32_t offset = 0;
        Write([&](CDummyData& s) {
            offset = s.Nosepiece.ZDriveLyraPosition[objective];
            s.Lyra.OffsetLens.PositionStatus = offset;
        });
        SetNumber(1125, offset);
        SetTrack(1060, offset / 100);
        break;
    }
    case 1042: {
        const auto d = Snapshot();
        for (int i = 0; i < 3; ++i) {
            Enable(kHandles[i], true);
            CheckDlgButton(kHandles[i], d->MicroMeter.Handle == i ? BST_CHECKED : BST_UNCHECKED);
        }
        // The angle boxes and the micrometer controls need the micrometer itself; without it only
        // the handle buttons come into use.
        if (d->Installed.MicroMeter == 1) {
            for (int i = 0; i < 4; ++i) {
                Enable(kAnglesBoxes[i], true);
                SetNumber(kAnglesBoxes[i], d->Tirf.Memory[i].Angle);
            }
            Enable(1050, true), Enable(1048, true);
            SetNumber(1050, d->MicroMeter.PositionStatus);
            SetTrack(1048, Clamp(d->MicroMeter.PositionStatus, Range{d->MicroMeter.Min, d->MicroMeter.Max}) / 10);
        }
        Write([](CDummyData& s) { s.Mirror.PositionStatus = 1; });
        break;
    }
    case 1043:
        for (int h : kHandles) Enable(h, false);
        for (int b : kAnglesBoxes) Enable(b, false);
        // The store and recall buttons are disabled together with the boxes; returning with 1042
        // does not enable them until a box is clicked again.
        for (int c : {1046, 1047, 1050, 1048}) Enable(c, false);
        Write([](CDummyData& s) { s.Mirror.PositionStatus = 2; });
        break;
    case 1044: case 1045: case 1061: {
        const int32_t handle = id == 1044 ? 0 : id == 1045 ? 1 : 2;
        Write([handle](CDummyData& s) { s.MicroMeter.Handle = handle; });
        break;
    }
    case 1086: case 1087: case 1088: case 1089:
        // The boxes behave like radio buttons: the clicked one ends up checked, also when it was
        // checked before, and the others are cleared. The store and recall buttons then have
        // exactly one memory to work on.
        for (int b : kAnglesBoxes) CheckDlgButton(b, b == id ? BST_CHECKED : BST_UNCHECKED);
        Enable(1046, true), Enable(1047, true);
        break;
    case 1046:
    case 1047: {
        int memory = -1;
        for (int i = 0; i < 4; ++i)
            if (memory < 0 && IsDlgButtonChecked(kAnglesBoxes[i]) == BST_CHECKED) memory = i;
        if (memory < 0) break;
        // Angle memories hold micrometer values, as the settings file and the captions do.
        int32_t value = 0;
        Write([&](CDummyData& s) {
            // 1046 stores the micrometer value in the memory and 1047 recalls it. After either one
            // the two are equal, so one value serves to update the display.
            if (id == 1046) s.Tirf.Memory[memory].Angle = s.MicroMeter.PositionStatus;
            else s.MicroMeter.PositionStatus = s.Tirf.Memory[memory].Angle;
            value = s.Tirf.Memory[memory].Angle;
        });
        if (id == 1046) {
            SetNumber(kAnglesBoxes[memory], value);
        } else {
            SetNumber(1050, value);
            SetTrack(1048, value / 10);
        }
        break;
    }
    case 1063: RegisterMode(); break;
    default: break;
    }
}

LRESULT CDlgOptFunction::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // In a dialog the Enter and Esc keys arrive as these two commands. They end here, so neither
    // key does anything to the page.
    if (id == IDOK || id == IDCANCEL) return 0;
    if (code == EN_KILLFOCUS) {
        for (int i = 0; i < 7; ++i)
            if (kEdits[i].edit == id) return OnEditLeft(i), 0;
    }
    if (code == CBN_SELCHANGE) {
        // The index is -1 when nothing is selected, and each case tests for that itself or in the
        // method it calls. The message comes from a choice by the user, not from CB_SETCURSEL, so
        // the loaders do not trigger these writes.
        const int index = Selection(id);
        switch (id) {
        case 1041: OnObjectiveSelected(); return 0;
        case 1021: OnFilter1Selected(); return 0;
        case 1022:
            if (index >= 0) Write([index](CDummyData& d) { d.FilterTurrets.Filter2.PositionStatus = index + 1; });
            return 0;
        case 1029: OnOpticalPathSelected(); return 0;
        case 1039:
            if (index >= 0) Write([index](CDummyData& d) { d.Lumetra.NDFilter.PositionStatus = index + 1; });
            return 0;
        case 1026:
            if (index >= 0) Write([index](CDummyData& d) { d.Condenser.PositionStatus = index + 1; });
            return 0;
        case 252:
            if (index >= 0) Write([index](CDummyData& d) { d.EXFilter.PositionStatus = index + 1; });
            return 0;
        case 253:
            if (index >= 0) Write([index](CDummyData& d) { d.BAFilter.PositionStatus = index + 1; });
            return 0;
        case 1049: ApplyMode(index); return 0;
        default: break;
        }
    }
    if (code == BN_CLICKED) {
        OnClicked(id);
        return 0;
    }
    // Notifications not dealt with above are passed on to the rest of the message handling.
    handled = FALSE;
    return 0;
}
