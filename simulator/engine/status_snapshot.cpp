/*
 * Flattens the settings that the host polls for changes into one plain struct and compares two
 * such structs group by group. Take fills a snapshot from the live data, ChangeBits turns the
 * differences between two snapshots into three flag bytes, and the two Z limit functions handle
 * the limits apart from those bytes. Nothing here locks or keeps state, so the caller must hold
 * the data still while Take reads it.
 */
#include "simulator/engine/status_snapshot.h"

#include <cstring>

namespace {

// Takes its arguments by reference so that an array keeps its size: sizeof a then covers every
// element, where a pointer would cover only itself. The comparison is bytewise, so any padding
// inside a record counts too.
template <typename T>
bool Differs(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) != 0;
}

}  // namespace

StatusSnapshot StatusSnapshot::Take(const CDummyData& data) {
    StatusSnapshot s{};
    // Both halves share one array and hence one change bit: i = 2 fills elements 2 and 8.
    for (int i = 0; i < 6; ++i) {
        s.nosepiece[i] = data.Nosepiece.Mounted[i];
        s.nosepiece[6 + i] = data.Nosepiece.Shelter[i];
    }
    // Each copy takes its size from the snapshot's array, so the source must hold at least that
    // many bytes in the same layout.
    std::memcpy(s.condenser, data.Condenser.Mounted, sizeof s.condenser);
    std::memcpy(s.filter1, data.FilterTurrets.Filter1.Mounted, sizeof s.filter1);
    std::memcpy(s.filter2, data.FilterTurrets.Filter2.Mounted, sizeof s.filter2);
    std::memcpy(s.exFilter, data.EXFilter.Mounted, sizeof s.exFilter);
    std::memcpy(s.baFilter, data.BAFilter.Mounted, sizeof s.baFilter);
    s.zSpecialAlf = data.ZDrive.SpecialMovementALF;
    s.upDownChange = data.FilterTurrets.UpDownChange;
    s.shutterAlf[0] = data.Shutter1.Type;
    s.shutterAlf[1] = data.Shutter1.Maker;
    s.shutterAlf[2] = data.Shutter2.Type;
    s.shutterAlf[3] = data.Shutter2.Maker;
    s.dscAlf[0] = data.DSC1.Maker;
    s.dscAlf[1] = data.DSC1.LightPath;
    s.dscAlf[2] = data.DSC2.Maker;
    s.dscAlf[3] = data.DSC2.LightPath;
    s.choosingRight = data.DiaLamp.ChoosingRight;
    s.rotationStop = data.Nosepiece.RotationStop;
    std::memcpy(s.ergoButtons, data.Buttons + 6, sizeof s.ergoButtons);
    // The custom entries are the last ten records of each database, starting at 300 when
    // kElementRecords is 310. The offset counts records, not bytes, and serves all five databases,
    // so they must share that length.
    constexpr int kCustom = kElementRecords - 10;
    std::memcpy(s.customObjectives, data.Nosepiece.Objectives + kCustom, sizeof s.customObjectives);
    std::memcpy(s.customCondensers, data.Condenser.Records + kCustom, sizeof s.customCondensers);
    std::memcpy(s.customFilterBlocks, data.FilterTurrets.FilterBlocks + kCustom, sizeof s.customFilterBlocks);
    std::memcpy(s.customExFilters, data.EXFilter.Records + kCustom, sizeof s.customExFilters);
    std::memcpy(s.customBaFilters, data.BAFilter.Records + kCustom, sizeof s.customBaFilters);
    s.zLimits[0] = data.ZDrive.LowerLimit;
    s.zLimits[1] = data.ZDrive.UpperLimit;
    return s;
}

// Overwrites all three bytes; the argument order does not affect the result. If only rotationStop
// and customFilterBlocks differ, the bytes become 0x00, 0x10 and 0x04.
void StatusSnapshot::ChangeBits(const StatusSnapshot& a, const StatusSnapshot& b, uint8_t& bits1, uint8_t& bits2,
                                uint8_t& bits3) {
    bits1 = 0;
    bits2 = 0;
    bits3 = 0;
    bits1 |= Differs(a.nosepiece, b.nosepiece) ? 0x01 : 0;
    bits1 |= Differs(a.condenser, b.condenser) ? 0x02 : 0;
    bits1 |= Differs(a.filter1, b.filter1) ? 0x04 : 0;
    bits1 |= Differs(a.filter2, b.filter2) ? 0x08 : 0;
    bits1 |= Differs(a.exFilter, b.exFilter) ? 0x10 : 0;
    bits1 |= Differs(a.baFilter, b.baFilter) ? 0x20 : 0;
    bits1 |= a.zSpecialAlf != b.zSpecialAlf ? 0x40 : 0;
    bits1 |= a.upDownChange != b.upDownChange ? 0x80 : 0;
    bits2 |= Differs(a.shutterAlf, b.shutterAlf) ? 0x01 : 0;
    bits2 |= Differs(a.dscAlf, b.dscAlf) ? 0x02 : 0;
    bits2 |= a.choosingRight != b.choosingRight ? 0x04 : 0;
    // This field is reported twice: a change of it alone gives 0x40 in bits1 and 0x08 here.
    bits2 |= a.zSpecialAlf != b.zSpecialAlf ? 0x08 : 0;
    bits2 |= a.rotationStop != b.rotationStop ? 0x10 : 0;
    bits2 |= Differs(a.ergoButtons, b.ergoButtons) ? 0x20 : 0;
    bits3 |= Differs(a.customObjectives, b.customObjectives) ? 0x01 : 0;
    bits3 |= Differs(a.customCondensers, b.customCondensers) ? 0x02 : 0;
    bits3 |= Differs(a.customFilterBlocks, b.customFilterBlocks) ? 0x04 : 0;
    bits3 |= Differs(a.customExFilters, b.customExFilters) ? 0x08 : 0;
    bits3 |= Differs(a.customBaFilters, b.customBaFilters) ? 0x10 : 0;
}

bool StatusSnapshot::ZLimitsDiffer(const StatusSnapshot& a, const StatusSnapshot& b) {
    return Differs(a.zLimits, b.zLimits);
}

// Leaves the other groups of `kept` as they were, so their differences still show in a later
// ChangeBits.
void StatusSnapshot::KeepZLimits(const StatusSnapshot& now, StatusSnapshot& kept) {
    std::memcpy(kept.zLimits, now.zLimits, sizeof kept.zLimits);
}
