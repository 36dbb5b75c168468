/*
 * Holds the fixed table that links each accessory type to its COM class, interface, display name,
 * unit and code. Callers either walk the whole table or look up one row by type; nothing changes
 * it at run time.
 */
#include "client/accessory_framework/accessory_identity.h"

#include <array>

namespace kavroqx {

namespace {

// Builds the identifiers by token pasting: coclass TIRF yields "TIRF", &CLSID_TIRF and &IID_ITIRF,
// so all of these names must exist.
#define ROW(type, coclass, name, unit, code) \
    AccessoryIdentity { Accessory##type, #coclass, &CLSID_##coclass, &IID_I##coclass, name, unit, code }

// Keep the size equal to the number of rows: too small fails to compile, too large adds zeroed
// rows with null pointers.
const std::array<AccessoryIdentity, 22> kRows = {{
    ROW(DiaLamp, DiaLamp, "Dia Lamp", "mV", 0),
    ROW(FiberIlluminator, FiberIlluminator, "Fiber Illuminator", "", 0xB9),
    ROW(DiaShutter, DiaShutter, "Dia Shutter", "", 0),
    ROW(EpiShutter, EpiShutter, "Epi Shutter", "", 0),
    ROW(AuxShutter, AuxShutter, "Aux Shutter", "", 0),
    ROW(BarrierFilterWheel, BarrierFilterWheel, "BarrierFilterWheel", "", 0xA6),
    ROW(ExcitationFilterWheel, ExcitationFilterWheel, "ExcitationFilterWheel", "", 0xA5),
    ROW(CondenserCassette, CondenserCassette, "Condenser Cassette", "", 0xA2),
    ROW(FilterBlockCassette, FilterBlockCassette, "Filter Block Cassette", "", 0),
    ROW(Nosepiece, Nosepiece, "Nosepiece", "", 0),
    ROW(Lyra, Lyra, "Lyra", "", 0),
    ROW(LightPathDrive, LightPathDrive, "LightPathDrive", "", 0xA9),
    ROW(TIRF, TIRF, "TIRF", "", 0xA8),
    ROW(XDrive, XDrive, "X Drive", "nm", 0),
    ROW(YDrive, YDrive, "Y Drive", "nm", 0),
    ROW(ZDrive, ZDrive, "Z Drive", "nm", 0),
    ROW(PiezoZDrive, PiezoZDrive, "Piezo ZDrive", "nm", 0xAC),
    ROW(DSC, DSC, "DSC", "", 0),
    ROW(Analyzer, Analyzer, "Analyzer", "", 0),
    ROW(MainController, MainController, "Main Controller", "", 0),
    ROW(RemoteController, RemoteController, "Remote Controller", "", 0),
    ROW(ErgoController, ErgoController, "Ergo Controller", "", 0),
}};

#undef ROW

}  // namespace

std::span<const AccessoryIdentity> AccessoryIdentities() { return kRows; }

// Returns the first match, or null for a type without a row; the pointer stays valid for the life
// of the program.
const AccessoryIdentity* FindAccessoryIdentity(EnumAccessory type)
{
    for (const AccessoryIdentity& row : kRows) {
        if (row.type == type) return &row;
    }
    return nullptr;
}

}  // namespace kavroqx
