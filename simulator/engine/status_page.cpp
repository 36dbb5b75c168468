// The status page: its builder, the Lyra bytes, the event ring and GetEventData's overlays.
#include <cstring>

#include "platform/kernel/event.h"
#include "simulator/engine/command_process.h"
#include "simulator/engine/lyra_state.h"
#include "simulator/engine/packet_bytes.h"

namespace {

uint8_t Bit(bool on, int bit) { return on ? static_cast<uint8_t>(1u << bit) : 0; }

// Positions 1 to 8 in bits 2 and up; 0 while moving.
uint8_t Turret(const PositioningKeys& k, uint8_t low) {
    const bool moving = k.ActionStatus == 1;
    const uint8_t position = moving ? 0 : static_cast<uint8_t>((k.PositionStatus & 0x0F) << 2);
    return static_cast<uint8_t>(low | position | Bit(moving, 7));
}

uint8_t Limit(const PositioningKeys& k) {
    return static_cast<uint8_t>(CCommonProcess::GetLimitState(k.PositionStatus, k.Min, k.Max));
}

uint8_t MicrometerByte(const CDummyData& d) {
    const MicrometerBlock& m = d.MicroMeter;
    // The handle (0 off, 1 X, 2 Y) in bits 1-2, as "1CA8" reads it.
    return static_cast<uint8_t>(1 | (m.Handle & 3) << 1 | Limit(m) << 4 | Bit(m.ActionStatus == 1, 7));
}

// Bit 5: a shutter of some type (the first value of its [ALF] setting) that stands open. The
// position is stored inverted: stored 1 is wire position 2, which clients open with and the
// windows show as ON, so the bit follows the stored 1, as byte 28 does for the fibre shutter.
uint8_t ShutterByte(const ShutterBlock& s) { return static_cast<uint8_t>(1 | Bit(s.Type >= 1 && s.PositionStatus == 1, 5)); }

// Bit 7 stays the offset lens's moving flag (what "29AF" reports), which the waits before offset
// moves read.
uint8_t DeliveredByte17(const CDummyData& d) {
    const int32_t type = d.Lyra.LyraType;
    uint8_t b = Bit(type == 3 || type == 5, 0);
    if (d.Installed.Lyra == 1) {
        b |= Bit(d.Lyra.OffsetLens.ActionStatus == 1, 7);
    }
    if (type == 2 || type == 3) {
        b |= 1 << 2;
    } else if (type == 4 || type == 5) {
        b |= 2 << 2;
    }
    return static_cast<uint8_t>(b | (d.DichroicMirror.Insert & 0x0F) << 4);
}

}  // namespace

void CCommandProcess::ComposePage(uint8_t* page) {
    const CDummyData& d = data_;
    const InstallationStatus& in = d.Installed;
    std::memset(page, 0, kPacketSize);
    page[0] = d.Device.DeviceType;
    page[1] = static_cast<uint8_t>(d.Device.StatusPageNummber << 4 | d.Device.StatusChangeInfo);
    page[2] = static_cast<uint8_t>(Bit(d.Device.QxEMain != 0, 0) | Bit(d.Device.HubA != 0, 1) |
                                   Bit(d.Device.HubB != 0, 2) | Bit(d.Device.Remote != 0, 3) |
                                   Bit(d.Device.Ergo != 0, 4) | Bit(in.Lumetra == 1, 5) | Bit(d.Device.JOYStick != 0, 6));
    page[3] = d.Device.USBCommunicateState != 0 ? 1 : 0;
    page[4] = static_cast<uint8_t>(d.Observation.ObservationMode);
    // Byte 5: the recipe bits. The notification bit stays while its reply waits in the queue.
    const RecipeRun& run = recipes_->run;
    page[5] = static_cast<uint8_t>(Bit(run.running == 1, 6) | (run.recipe & 0x3F));
    if (d.Runtime.RecipeNotificationPending == 1) {
        if (replies_.HoldsUnit(0xEA)) {
            page[5] |= 0x80;
        } else {
            data_.Runtime.RecipeNotificationPending = 0;
        }
    }
    if (in.Objectives != 0 || in.ObjectivesNoLyra != 0) {
        // The type names the unit code that takes the moves: 1 for A0, 2 for A1 (the hub's nosepiece).
        const uint8_t type = in.Objectives == 1 ? 1 : in.ObjectivesNoLyra == 2 ? 2 : in.Objectives == 2 ? 1 : 0;
        const bool moving = d.Nosepiece.ActionStatus == 1;
        page[6] = static_cast<uint8_t>(type | (moving ? 0 : (d.Nosepiece.PositionStatus & 7) << 2) | Bit(moving, 7));
    }
    const FilterTurretsBlock& t = d.FilterTurrets;
    if (in.Condenser == 1) page[7] = Turret(d.Condenser, 1);
    if (in.Filter1 == 1) page[8] = Turret(t.Filter1, static_cast<uint8_t>(t.UpDownChange & 3));
    if (in.Filter2 == 1) page[9] = Turret(t.Filter2, t.UpDownChange == 1 ? 2 : 1);
    if (in.EXFilter == 1) page[10] = Turret(d.EXFilter, 1);
    if (in.BAFilter == 1) page[11] = Turret(d.BAFilter, 1);
    if (in.Mirror == 1) page[12] = Turret(d.Mirror, 1);
    if (in.MicroMeter == 1) page[13] = MicrometerByte(d);
    if (in.OpticalPath == 1) page[14] = Turret(d.LightPath, 1);
    if (in.Bottom == 1) page[15] = Turret(d.Bottom, 1);
    if (in.PiezoZ == 1) page[16] = static_cast<uint8_t>(1 | Bit(d.PiezoZ.ActionStatus == 1, 7));
    if (in.Lyra == 1) page[17] = Bit(d.Lyra.OffsetLens.ActionStatus == 1, 7);
    if (in.ZDrive == 1) {
        const ZDriveBlock& z = d.ZDrive;
        page[18] = static_cast<uint8_t>(1 | Limit(z) << 4 | Bit(z.RelatedControl == 1, 6) |
                                        Bit(z.ActionStatus == 1 || z.ForcedMoving == 1, 7));
    }
    if (in.XDrive == 1) {
        page[19] = static_cast<uint8_t>(1 | Limit(d.XDrive) << 4 | Bit(d.XDrive.ActionStatus == 1 || d.XDrive.ForcedMoving == 1, 7));
    }
    if (in.YDrive == 1) {
        page[20] = static_cast<uint8_t>(1 | Limit(d.YDrive) << 4 | Bit(d.YDrive.ActionStatus == 1 || d.YDrive.ForcedMoving == 1, 7));
    }
    if (in.Shutter1 == 1) page[22] = ShutterByte(d.Shutter1);
    if (in.Shutter2 == 1) page[23] = ShutterByte(d.Shutter2);
    page[24] = in.DSC1 == 1 || in.DSC1 == 2 ? static_cast<uint8_t>(in.DSC1) : 0;
    page[25] = in.DSC2 == 1 || in.DSC2 == 2 ? static_cast<uint8_t>(in.DSC2) : 0;
    if (in.EpiLamp == 1) page[26] = 1;
    if (in.DiaLamp == 1) {
        const DiaLampBlock& l = d.DiaLamp;
        // Bits 1 and 2 both carry the host's right to switch the lamp, as "19B5" reads it.
        const uint8_t controlled = l.ChoosingRight != 0 ? 0x06 : 0;
        page[27] = static_cast<uint8_t>(1 | controlled | Bit(l.Switch.PositionStatus == 1, 3));
        Put16(page + 34, static_cast<uint32_t>(l.Brightness.PositionStatus));
    }
    if (in.Lumetra == 1) {
        page[28] = static_cast<uint8_t>(1 | Bit(d.Lumetra.Shutter.PositionStatus == 1, 5));
        const int32_t nd = d.Lumetra.NDFilter.PositionStatus;
        page[29] = nd >= 1 && nd <= 6 ? static_cast<uint8_t>(1 << (nd - 1)) : 0;
    }
    if (in.MicroMeter == 1) Put32(page + 36, d.MicroMeter.PositionStatus);
    if (in.ZDrive == 1) Put32(page + 40, d.ZDrive.RelatedControl == 1 ? 20000 : d.ZDrive.PositionStatus);
    if (in.XDrive == 1) Put32(page + 44, d.XDrive.PositionStatus);
    if (in.YDrive == 1) Put32(page + 48, d.YDrive.PositionStatus);
    if (in.PiezoZ == 1) Put16(page + 56, static_cast<uint32_t>(d.PiezoZ.PositionStatus));
    const StatusSnapshot now = StatusSnapshot::Take(d);
    // Byte 18 bit 1: the Z limits changed since the build before, so a client reads them again.
    if (in.ZDrive == 1 && StatusSnapshot::ZLimitsDiffer(snapshot_, now)) {
        page[18] |= 0x02;
    }
    StatusSnapshot::KeepZLimits(now, snapshot_);
    if (d.Device.HubA == 1) {
        StatusSnapshot::ChangeBits(snapshot_, now, page[58], page[59], page[60]);
        snapshot_ = now;
    }
    page[63] = d.Runtime.PanelFlag == 1 ? 1 : 0;
}

void CCommandProcess::BuildStatusPage() {
    std::lock_guard<std::mutex> hold(lock_);
    uint8_t page[kPacketSize];
    ComposePage(page);
    // Byte 21 and bytes 52 to 55 belong to the Lyra cycle.
    std::memcpy(livePage_, page, 21);
    std::memcpy(livePage_ + 22, page + 22, 30);
    std::memcpy(livePage_ + 56, page + 56, 8);
    wakes_.WakeSleepers(*this);  // a changed page is work for the event generator
}

void CCommandProcess::UpdateLyraBytes() {
    std::lock_guard<std::mutex> hold(lock_);
    if (livePage_[0] != data_.Device.DeviceType) {
        return;  // not built yet
    }
    const LyraBlock& l = data_.Lyra;
    if (data_.Installed.Lyra != 1) {
        livePage_[21] = 0;
        std::memset(livePage_ + 52, 0, 4);
    } else {
        const int limit = GetLimitState(l.OffsetLens.PositionStatus, l.OffsetLens.Min, l.OffsetLens.Max);
        livePage_[21] = static_cast<uint8_t>(((1 | (l.ActionMode != 0 ? 2 : 0)) ^ (limit << 2)) ^ (l.MeetingStatus << 4));
        Put32(livePage_ + 52, l.OffsetLens.PositionStatus);
    }
    wakes_.WakeSleepers(*this);
}

int CCommandProcess::GenerateEvent() {
    std::lock_guard<std::mutex> hold(lock_);
    if (data_.Device.USBCommunicateState == 0) {
        return 0;
    }
    const int32_t flg = data_.Events.Flg;
    if (flg == 1) {
        ring_.PushKeepingNewest(livePage_);
        std::memcpy(lastQueued_, livePage_, kPacketSize);
        return 1;
    }
    if (flg != 0 || std::memcmp(livePage_, lastQueued_, kPacketSize) == 0) {
        return 0;
    }
    ring_.PushKeepingNewest(livePage_);
    std::memcpy(lastQueued_, livePage_, kPacketSize);
    return 2;
}

bool CCommandProcess::EventsIdle() const {
    if (data_.Device.USBCommunicateState == 0) {
        return true;
    }
    const int32_t flg = data_.Events.Flg;
    return flg != 1 && (flg != 0 || std::memcmp(livePage_, lastQueued_, kPacketSize) == 0);
}

void CCommandProcess::SignalMicroscopeEvent() {
    if (statusEvent_ != nullptr) {
        SetEvent(statusEvent_);
    }
}

int CCommandProcess::ReadEventBlock(uint8_t* packet) {
    if (packet == nullptr) {
        return 1;
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (packet[0] == 'Q') {  // the QM5R unit's page, whatever the microscope link does
        lasers_->ReadQM5RPage(packet);
        return 0;
    }
    if (data_.Device.USBCommunicateState == 0) {
        return 1;
    }
    // The newest page, whatever older ones wait; nothing new: the last page again, with fresh
    // overlays and without the change marks it handed out already.
    if (!ring_.TakeLatest(lastDelivered_)) {
        ClearChangeMarks(lastDelivered_);
    }
    uint8_t* page = lastDelivered_;
    const InstallationStatus& in = data_.Installed;
    auto moving = [](int32_t forced, int32_t action) { return forced == 1 ? 1 : action == 1 ? 1 : 0; };
    if (in.ZDrive == 1) page[18] = static_cast<uint8_t>((page[18] & 0x7F) | moving(data_.ZDrive.ForcedMoving, data_.ZDrive.ActionStatus) << 7);
    if (in.XDrive == 1) page[19] = static_cast<uint8_t>((page[19] & 0x7F) | moving(data_.XDrive.ForcedMoving, data_.XDrive.ActionStatus) << 7);
    if (in.YDrive == 1) page[20] = static_cast<uint8_t>((page[20] & 0x7F) | moving(data_.YDrive.ForcedMoving, data_.YDrive.ActionStatus) << 7);
    if (in.MicroMeter == 1) page[13] = MicrometerByte(data_);
    if (in.Lyra == 1) {
        ::UpdateLyraState(*this);
        const LyraBlock& l = data_.Lyra;
        // The limit bits whatever the hold does, as "29AF" and the built page give them.
        const int limit = GetLimitState(l.OffsetLens.PositionStatus, l.OffsetLens.Min, l.OffsetLens.Max);
        const int b = 1 | (l.ActionMode != 0 ? 2 : 0) | limit << 2;
        page[21] = static_cast<uint8_t>(b ^ (l.MeetingStatus << 4));
        Put32(page + 52, l.OffsetLens.PositionStatus);
    }
    page[17] = DeliveredByte17(data_);
    page[31] = static_cast<uint8_t>(data_.Runtime.B0Param1Flag);
    std::memcpy(packet, page, kPacketSize);
    return 0;
}

void CCommandProcess::CopyLivePage(uint8_t* page) {
    std::lock_guard<std::mutex> hold(lock_);
    std::memcpy(page, livePage_, kPacketSize);
}

CCommandProcess::Intervals CCommandProcess::ReadIntervals() {
    std::lock_guard<std::mutex> hold(lock_);
    return {data_.Events.DefaultTime, data_.Events.DataTime, data_.Events.LyraDataTime, data_.Moving.IntervalTime};
}
