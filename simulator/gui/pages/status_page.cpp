/*
 * Fills the status boxes from a copy of the simulator state, one device group at a time. A refresh
 * key enters at RefreshPage, which picks the groups to reload; RefreshGroup or RefreshAll then
 * takes a snapshot under the lock, and FillGroup writes the boxes from it. The functions in
 * status_text turn state values into words and return null for values they have no word for. Such
 * a null leaves the box as it was, while an absent device or an out-of-range position empties it.
 */
#include "simulator/gui/pages/status_page.h"

#include <cstdio>
#include <memory>
#include <string>

#include "simulator/settings/common_process.h"

namespace status_text {

const char* Moving(int32_t v) { return v == 0 ? "NotMoving" : v == 1 ? "Moving" : nullptr; }

const char* Limit(int32_t v, int32_t min, int32_t max)
{
    switch (CCommonProcess::GetLimitState(v, min, max)) {
    case 1: return "Lower Limit";
    case 2: return "Upper Limit";
    default: return "NoLimit";
    }
}

// Here off is 2 and 0 has no text, whereas OnOff below takes 0 as off; the two are not
// interchangeable.
const char* Switch(int32_t v) { return v == 1 ? "ON" : v == 2 ? "OFF" : nullptr; }
const char* OnOff(int32_t v) { return v == 1 ? "ON" : v == 0 ? "OFF" : nullptr; }
const char* Permission(int32_t v) { return v == 0 ? "Forbidden" : v == 1 ? "Permitted" : nullptr; }
const char* Mirror(int32_t v) { return v == 1 ? "EPI" : v == 2 ? "TIRF" : nullptr; }

const char* Handle(int32_t v)
{
    static const char* const names[] = {"Unused", "X Control", "Y Control"};
    return v >= 0 && v <= 2 ? names[v] : nullptr;
}

const char* Camera(int32_t exposure, int32_t maker)
{
    static const char* const states[] = {"Idle", "Exposing", "Exposured", "Transfering", "Transfered"};
    static const char* const makers[] = {"None", "RT-514", "Kavro"};
    // A running exposure state wins over the maker: exposure 2 gives "Exposing" for any maker, and
    // exposure 0 with maker 0 gives "None".
    if (exposure >= 1 && exposure <= 5) return states[exposure - 1];
    if (exposure == 0 && maker >= 0 && maker <= 2) return makers[maker];
    return nullptr;
}

}  // namespace status_text

namespace {

using namespace qxgui;
namespace st = status_text;

std::string Number(int32_t v) { return std::to_string(v); }
// Both bounds count as inside. With Min 1 and Max 6, status 6 shows "6" and status 0 shows an
// empty box.
std::string Position(const PositioningKeys& k)
{
    return k.Min <= k.PositionStatus && k.PositionStatus <= k.Max ? Number(k.PositionStatus) : "";
}

}  // namespace

void CDlgStatus::RefreshAll()
{
    // One snapshot serves all groups, so the boxes show the same moment and the lock is taken
    // once. Codes 0xB0, 0xB6, 0xB8 and 0xBA are left out because they share a case with a listed
    // code.
    const std::unique_ptr<CDummyData> d = Snapshot();
    for (int code : {0xA0, 0xA2, 0xA9, 0xA7, 0xA3, 0xA4, 0xA5, 0xA6, 0xAD, 0xAE, 0xAB, 0xAC, 0xB9, 0xB7, 0xB5, 0xA8,
                     0xB1, 0xB2, 0xAA, 0xB3, 0xB4, 0xAF})
        FillGroup(code, *d);
}

// A copy taken under the lock: the boxes are written without it.
std::unique_ptr<CDummyData> CDlgStatus::Snapshot() const
{
    // Allocated before the lock is taken, so the lock covers little more than the copy. The mutex
    // is not recursive: a caller must not already hold it.
    auto d = std::make_unique<CDummyData>();
    std::lock_guard<std::mutex> hold(context_.lock);
    *d = context_.data;
    return d;
}

// The temporary snapshot lives until the end of the full expression, so the reference stays valid
// throughout FillGroup.
void CDlgStatus::RefreshGroup(int deviceCode) { FillGroup(deviceCode, *Snapshot()); }

void CDlgStatus::FillGroup(int deviceCode, const CDummyData& state)
{
    // A refresh that comes while the page has no window does nothing.
    if (!m_hWnd) return;
    const CDummyData* d = &state;
    const InstallationStatus& in = d->Installed;
    auto put = [&](int id, const std::string& text) { SetDlgItemText(id, text.c_str()); };
    // Null means no word for the value, and the box keeps its earlier text.
    auto rule = [&](int id, const char* text) {
        if (text) SetDlgItemText(id, text);
    };
    // Empties the group's boxes when the device is not connected and returns the flag, so that the
    // caller can stop there.
    auto group = [&](bool connected, std::initializer_list<int> boxes) {
        if (!connected)
            for (int id : boxes) SetDlgItemText(id, "");
        return connected;
    };
    auto turret = [&](int32_t installed, const PositioningKeys& k, int position, int status) {
        if (!group(installed == 1, {position, status})) return;
        put(position, Position(k));
        rule(status, st::Moving(k.ActionStatus));
    };
    // Unlike a turret, a drive shows its position even outside Min to Max; the third box carries
    // the limit text.
    auto drive = [&](int32_t installed, const StageDriveBlock& k, int position, int status, int limit) {
        if (!group(installed == 1, {position, status, limit})) return;
        put(position, Number(k.PositionStatus));
        // A forced move shows as "Moving" whatever ActionStatus says.
        rule(status, k.ForcedMoving == 1 ? "Moving" : st::Moving(k.ActionStatus));
        rule(limit, st::Limit(k.PositionStatus, k.Min, k.Max));
    };
    // The mask lets a full refresh key such as 0x21A3 select the same case as the bare code 0xA3.
    switch (deviceCode & 0xFF) {
    case 0xA0: {
        // Either of two installation fields is enough here, and any nonzero value counts, where
        // the other groups test for exactly 1.
        if (!group(in.Objectives != 0 || in.ObjectivesNoLyra != 0, {1042, 1044})) break;
        put(1042, Position(d->Nosepiece));
        rule(1044, st::Moving(d->Nosepiece.ActionStatus));
        break;
    }
    case 0xA2: turret(in.Condenser, d->Condenser, 1045, 1050); break;
    case 0xA3: turret(in.Filter1, d->FilterTurrets.Filter1, 1071, 1072); break;
    case 0xA4: turret(in.Filter2, d->FilterTurrets.Filter2, 1069, 1070); break;
    case 0xA5: turret(in.EXFilter, d->EXFilter, 1022, 1023); break;
    case 0xA6: turret(in.BAFilter, d->BAFilter, 1024, 1033); break;
    case 0xA7:
        if (!group(in.Mirror == 1, {1067, 1068})) break;
        rule(1067, st::Mirror(d->Mirror.PositionStatus));
        rule(1068, st::Moving(d->Mirror.ActionStatus));
        break;
    case 0xA8: {
        const MicrometerBlock& m = d->MicroMeter;
        if (!group(in.MicroMeter == 1, {1039, 1041, 1043, 1047})) break;
        put(1039, Position(m));
        rule(1041, st::Moving(m.ActionStatus));
        rule(1043, st::Handle(m.Handle));
        rule(1047, st::Limit(m.PositionStatus, m.Min, m.Max));
        break;
    }
    case 0xA9: turret(in.OpticalPath, d->LightPath, 1051, 1066); break;
    case 0xAA:
        if (!group(in.Bottom == 1, {1034, 1029})) break;
        rule(1034, st::Switch(d->Bottom.PositionStatus));
        rule(1029, st::Moving(d->Bottom.ActionStatus));
        break;
    case 0xAB: {
        const ZDriveBlock& z = d->ZDrive;
        if (!group(in.ZDrive == 1, {1076, 1049, 1035})) break;
        // While RelatedControl is 1, the fixed value 20000 replaces the real position, both in the
        // number box and in the limit check below.
        const int32_t shown = z.RelatedControl == 1 ? 20000 : z.PositionStatus;
        put(1076, Number(shown));
        rule(1049, z.ForcedMoving == 1 ? "Moving" : st::Moving(z.ActionStatus));
        rule(1035, st::Limit(shown, z.Min, z.Max));
        break;
    }
    case 0xAC: {
        const PiezoZBlock& p = d->PiezoZ;
        if (!group(in.PiezoZ == 1, {1030, 1031, 1032})) break;
        put(1030, Position(p));
        rule(1031, st::Moving(p.ActionStatus));
        rule(1032, st::Limit(p.PositionStatus, p.Min, p.Max));
        break;
    }
    case 0xAD: drive(in.XDrive, d->XDrive, 1036, 1037, 1038); break;
    case 0xAE: drive(in.YDrive, d->YDrive, 1073, 1040, 1074); break;
    case 0xAF:
    case 0xB0: {
        const LyraBlock& l = d->Lyra;
        if (!group(in.Lyra == 1, {1046, 1048, 1075, 1077})) break;
        rule(1046, st::Permission(l.ActionMode));
        // Values outside 1 to 7 empty the box.
        put(1048, l.MeetingStatus >= 1 && l.MeetingStatus <= 7 ? Number(l.MeetingStatus) : "");
        rule(1075, st::Limit(l.OffsetLens.PositionStatus, l.OffsetLens.Min, l.OffsetLens.Max));
        put(1077, Position(l.OffsetLens));
        break;
    }
    case 0xB1:
        if (group(in.Shutter1 == 1, {1052})) rule(1052, st::Switch(d->Shutter1.PositionStatus));
        break;
    case 0xB2:
        if (group(in.Shutter2 == 1, {1053})) rule(1053, st::Switch(d->Shutter2.PositionStatus));
        break;
    case 0xB3:
        if (group(in.DSC1 == 1, {1078})) rule(1078, st::Camera(d->DSC1.FPGAStatus, d->DSC1.Maker));
        break;
    case 0xB4:
        if (group(in.DSC2 == 1, {1079})) rule(1079, st::Camera(d->DSC2.FPGAStatus, d->DSC2.Maker));
        break;
    case 0xB5:
    case 0xB6: {
        const DiaLampBlock& l = d->DiaLamp;
        if (!group(in.DiaLamp == 1, {1054, 1055, 1056, 1057})) break;
        rule(1054, st::Permission(l.OnOffControl));
        rule(1055, st::Permission(l.BrightnessControl));
        rule(1056, st::OnOff(l.Switch.PositionStatus));
        const int32_t v = l.Brightness.PositionStatus;
        // The upper bound is 4 * Max + 3, the largest value that still gives Max when divided by 4
        // in whole numbers. With Max 100, 403 is shown and 404 empties the box. The 64-bit
        // arithmetic keeps a large Max from overflowing.
        put(1057, l.Brightness.Min <= v && int64_t(v) <= 4 * int64_t(l.Brightness.Max) + 3 ? Number(v) : "");
        break;
    }
    case 0xB7:
    case 0xB8: {
        // The engine keeps no epi-lamp state: it reads as all zero.
        if (!group(in.EpiLamp == 1, {1058, 1059, 1060, 1061})) break;
        // With every field zero, 0 lies within 0 to 0, so Position gives "0". Permission(0) reads
        // "Forbidden", and Switch(0) is null, so box 1060 is not written.
        const PositioningKeys none{};
        rule(1058, st::Permission(0));
        rule(1059, st::Permission(0));
        rule(1060, st::Switch(0));
        put(1061, Position(none));
        break;
    }
    case 0xB9:
    case 0xBA: {
        const LumetraBlock& l = d->Lumetra;
        if (!group(in.Lumetra == 1, {1062, 1063, 1064, 1065})) break;
        rule(1062, st::Permission(l.ActionMode));
        rule(1063, st::Switch(l.Shutter.PositionStatus));
        rule(1064, st::Moving(l.ActionStatus));
        const int32_t nd = l.NDFilter.PositionStatus;
        // Filter positions 1 to 6 are shown as powers of two: 1 gives 1, 4 gives 8, 6 gives 32.
        // The check against 1 and 6 comes on top of the device's own range and keeps the shift
        // count valid.
        put(1065, nd >= l.NDFilter.Min && nd <= l.NDFilter.Max && nd >= 1 && nd <= 6 ? Number(1 << (nd - 1)) : "");
        break;
    }
    default: break;
    }
}

void CDlgStatus::RefreshPage(int key)
{
    // Exact keys come first: those that reload everything, those that touch two groups, and those
    // whose command codes differ from the common rule at the end.
    switch (key) {
    case 0x01D0:
    case 0x01D2:
    case 0x01D3:
    case 0x01D5: RefreshAll(); return;
    case 0x21A0:
    case 0x22A0: RefreshGroup(0xA0); return;
    case 0x20AB:
    case 0x21AB:
    case 0x22AB:
    case 0x23AB:
        // Each Z drive key reloads the Lyra group as well.
        RefreshGroup(0xAB);
        RefreshGroup(0xAF);
        return;
    case 0x21AC:
    case 0x22AC: RefreshGroup(0xAC); return;
    case 0x20AF:
    case 0x21AF:
    case 0x21B0:
    case 0x22AF:
    case 0x23AF: RefreshGroup(0xAF); return;
    case 0x21B1:
    case 0x23B1:
        // A shutter key also reloads the camera group of the same number; 0x11B3 and 0x11B4 reload
        // the camera alone.
        RefreshGroup(0xB1);
        RefreshGroup(0xB3);
        return;
    case 0x21B2:
    case 0x23B2:
        RefreshGroup(0xB2);
        RefreshGroup(0xB4);
        return;
    case 0x11B3: RefreshGroup(0xB3); return;
    case 0x11B4: RefreshGroup(0xB4); return;
    case 0x21B5:
    case 0x21B6:
    case 0x22B6:
    case 0x23B5: RefreshGroup(0xB5); return;
    case 0x21B9:
    case 0x23B9:
    case 0x20BA:
    case 0x21BA:
    case 0x22BA: RefreshGroup(0xB9); return;
    case 0x20A7:
    case 0x21A7:
    case 0x23A7: RefreshGroup(0xA7); return;
    default: break;
    }
    const int command = key >> 8, unit = key & 0xFF;
    // 20, 21 and 22 on the turrets, the micrometer, the light path and the stages.
    const bool turret = unit >= 0xA2 && unit <= 0xA9 && unit != 0xA7;
    // Key 0x21A3 splits into command 0x21 and unit 0xA3 and reloads that turret, while 0x23A3 is
    // ignored. Unit 0xA7 is excluded because its keys are matched in the switch above, with 0x23
    // in place of 0x22.
    if ((command == 0x20 || command == 0x21 || command == 0x22) && (turret || unit == 0xAD || unit == 0xAE))
        RefreshGroup(unit);
}
