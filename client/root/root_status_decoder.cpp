// The status decoder of the microscope root: the server's status page turned into the short
// texts the accessories parse, the recipe engine's Z report, and the routing of every other
// text to the object it names. Rows and routes are data; the code below only walks them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/root/kavro_qx.h"
#include "platform/base/bstr.h"
#include "platform/text/c_numbers.h"

namespace {

using T = RootTarget;

// When a row is sent. b is the new page, p the previous one.
enum class When {
    Changes,       // a bit of `mask` in byte differs
    FallsToZero,   // bit `mask` of byte was set and is clear now
    Rises,         // bit `mask` of byte was clear and is set now
    IsSet,         // a bit of `mask` in byte is set on the new page
    BytesDiffer,   // any of `width` bytes from byte differs
    // Turret rows carry no mask. TurretRule takes the position from bit 2 upward, and bit 7 says
    // that the turret is moving.
    Turret3,       // rule T3 on byte: 3-bit position
    Turret4,       // rule T4 on byte: 4-bit position
    // Both Lyra conditions read two places: the high four bits of the row's byte, and bit 7 of
    // byte 6, the nosepiece's moving bit.
    LyraSettled,   // Lyra status 7 with the nosepiece moving
    LyraOther,     // every other page
    // For rows that are sent whether or not anything changed.
    EveryPage,
};

// What the row prints after the optional tick.
enum class Arg {
    None,
    Field,     // (b[byte] & mask) >> shift
    Signed32,  // bytes byte..byte+3, most significant first
    Unsigned16,
    Turret,    // the turret rule's position
    Zero,
    // The only argument that needs a call to the device while a page is decoded; if that call
    // fails the row is not sent.
    ZLimit,    // the Z drive's upper limit, asked of the device
};

// Which cached axis a position row updates (bit of the changed-axes mask); -1: none.
struct Row {
    When when;
    // The byte tested by `when`. What gets printed is chosen separately by argByte and argMask.
    int byte;
    // Used by Changes, FallsToZero, Rises and IsSet; the other conditions ignore it and their rows
    // hold 0.
    unsigned mask;
    // Read by BytesDiffer alone. byte + width must stay within the 64 bytes of a page.
    int width;
    // The placeholders must agree with the other fields: %010u first when tick is true, then one
    // %d for the argument. With Arg::None the text is printed as it stands and takes no arguments.
    const char* format;
    bool tick;
    Arg arg;
    // For Signed32 and Unsigned16 this is the first, most significant byte of the number.
    int argByte;
    unsigned argMask;
    // A row with an axis stores its value in that axis's cached position and marks the axis as
    // changed, besides sending its text.
    int axis;
    // Row 54 is the one that uses this: it belongs to the Lyra group but is sent to the Z drive.
    T target;  // None: the group's object
};

constexpr int kNoAxis = -1;
// These are bit numbers in m_nChangedAxes. kAxesValues is written for this order, so the two must
// change together.
constexpr int kStatusAxisX = 0, kStatusAxisY = 1, kStatusAxisZ = 2, kStatusAxisPiezo = 3, kStatusAxisLyra = 4;

// The 76 rows, numbered from 1 as the table they come from; ticks are printed unsigned, as the
// server prints them.
const Row kStatusRows[77] = {
    {},
    /*1*/ {When::Changes, 14, 0x01, 1, "DEVICE VALUE: LIGHTPATHDRIVE ISMOUNTED %d", false, Arg::Field, 14, 0x01, kNoAxis, T::None},
    /*2*/ {When::Turret3, 14, 0, 1, "DEVICE VALUE: LIGHTPATHDRIVE POSITION %010u %d", true, Arg::Turret, 14, 0, kNoAxis, T::None},
    /*3*/ {When::Changes, 18, 0x01, 1, "DEVICE VALUE: ZDRIVE ISMOUNTED %d", false, Arg::Field, 18, 0x01, kNoAxis, T::None},
    /*4*/ {When::Changes, 18, 0x40, 1, "DEVICE VALUE: ZDRIVE ISESCAPED %010u %d", true, Arg::Field, 18, 0x40, kNoAxis, T::None},
    /*5*/ {When::BytesDiffer, 40, 0, 4, "DEVICE VALUE: ZDRIVE ZPOSITION %010u %7d", true, Arg::Signed32, 40, 0, kStatusAxisZ, T::None},
    /*6*/ {When::FallsToZero, 18, 0x80, 1, "DEVICE VALUE: ZDRIVE MOVING COMPLETE", false, Arg::None, 0, 0, kNoAxis, T::None},
    /*7*/ {When::Rises, 18, 0x02, 1, "DEVICE INFO: ZDRIVE LIMIT %07d", false, Arg::ZLimit, 0, 0, kNoAxis, T::None},
    /*8*/ {When::Changes, 27, 0x01, 1, "DEVICE VALUE: DIALAMP ISMOUNTED %d", false, Arg::Field, 27, 0x01, kNoAxis, T::None},
    /*9*/ {When::Changes, 27, 0x02, 1, "DEVICE VALUE: DIALAMP ISCONTROLLED %d", false, Arg::Field, 27, 0x02, kNoAxis, T::None},
    /*10*/ {When::Changes, 27, 0x04, 1, "DEVICE VALUE: DIALAMP ISCONTROLLED %d", false, Arg::Field, 27, 0x04, kNoAxis, T::None},
    /*11*/ {When::Changes, 27, 0x08, 1, "DEVICE VALUE: DIALAMP ISON %010u %d", true, Arg::Field, 27, 0x08, kNoAxis, T::None},
    /*12*/ {When::BytesDiffer, 34, 0, 2, "DEVICE VALUE: DIALAMP VOLTAGE %010u %4d", true, Arg::Unsigned16, 34, 0, kNoAxis, T::None},
    /*13*/ {When::IsSet, 59, 0x04, 1, "DEVICE VALUE: DIALAMP SETTING IS MODIFIED %d", false, Arg::Field, 59, 0x04, kNoAxis, T::None},
    /*14*/ {When::Changes, 22, 0x01, 1, "DEVICE VALUE: SHUTTER1 ISMOUNTED %d", false, Arg::Field, 22, 0x01, kNoAxis, T::None},
    /*15*/ {When::Changes, 22, 0x20, 1, "DEVICE VALUE: SHUTTER1 ISOPEN %010u %d", true, Arg::Field, 22, 0x20, kNoAxis, T::None},
    /*16*/ {When::Changes, 23, 0x01, 1, "DEVICE VALUE: SHUTTER2 ISMOUNTED %d", false, Arg::Field, 23, 0x01, kNoAxis, T::None},
    /*17*/ {When::Changes, 23, 0x20, 1, "DEVICE VALUE: SHUTTER2 ISOPEN %010u %d", true, Arg::Field, 23, 0x20, kNoAxis, T::None},
    /*18*/ {When::IsSet, 59, 0x01, 1, "DEVICE VALUE: SHUTTER1 SETTING IS MODIFIED %d", false, Arg::Field, 59, 0x01, kNoAxis, T::None},
    /*19*/ {When::IsSet, 59, 0x01, 1, "DEVICE VALUE: SHUTTER2 SETTING IS MODIFIED %d", false, Arg::Field, 59, 0x01, kNoAxis, T::None},
    /*20*/ {When::Changes, 28, 0x01, 1, "DEVICE VALUE: FIBERILLUMINATOR ISMOUNTED %d", false, Arg::Field, 28, 0x01, kNoAxis, T::None},
    /*21*/ {When::Changes, 28, 0x20, 1, "DEVICE VALUE: FIBERILLUMINATOR ISOPENED %010u %d", true, Arg::Field, 28, 0x20, kNoAxis, T::None},
    /*22*/ {When::BytesDiffer, 29, 0, 1, "DEVICE VALUE: FIBERILLUMINATOR TRANSMISSION %010u %2d", true, Arg::Field, 29, 0xFF, kNoAxis, T::None},
    /*23*/ {When::Changes, 7, 0x01, 1, "DEVICE VALUE: CONDENSERCASSETTE ISMOUNTED %d", false, Arg::Field, 7, 0x01, kNoAxis, T::None},
    /*24*/ {When::Turret3, 7, 0, 1, "DEVICE VALUE: CONDENSERCASSETTE POSITION %010u %d", true, Arg::Turret, 7, 0, kNoAxis, T::None},
    /*25*/ {When::IsSet, 58, 0x02, 1, "DEVICE VALUE: CONDENSERCASSETTE SETTING IS MODIFIED %d", false, Arg::Field, 58, 0x02, kNoAxis, T::None},
    /*26*/ {When::IsSet, 60, 0x02, 1, "CONDENSERCASSETTE DRIVE: INFO CHANGED", false, Arg::None, 0, 0, kNoAxis, T::None},
    /*27*/ {When::Changes, 8, 0x03, 1, "DEVICE VALUE: FILTERBLOCKCASSETTE1 ISMOUNTED %d", false, Arg::Field, 8, 0x03, kNoAxis, T::None},
    /*28*/ {When::Turret3, 8, 0, 1, "DEVICE VALUE: FILTERBLOCKCASSETTE1 POSITION %d", false, Arg::Turret, 8, 0, kNoAxis, T::None},
    /*29*/ {When::IsSet, 58, 0x04, 1, "DEVICE VALUE: FILTERBLOCKCASSETTE1 SETTING IS MODIFIED %d", false, Arg::Field, 58, 0x04, kNoAxis, T::None},
    /*30*/ {When::IsSet, 58, 0x80, 1, "DEVICE VALUE: FILTERBLOCKCASSETTE1 UPDOWN SETTING IS MODIFIED %d", false, Arg::Field, 58, 0x80, kNoAxis, T::None},
    /*31*/ {When::IsSet, 60, 0x04, 1, "FILTERBLOCKCASSETTE1 DRIVE: INFO CHANGED", false, Arg::None, 0, 0, kNoAxis, T::None},
    /*32*/ {When::Changes, 9, 0x03, 1, "DEVICE VALUE: FILTERBLOCKCASSETTE2 ISMOUNTED %d", false, Arg::Field, 9, 0x03, kNoAxis, T::None},
    /*33*/ {When::Turret3, 9, 0, 1, "DEVICE VALUE: FILTERBLOCKCASSETTE2 POSITION %d", false, Arg::Turret, 9, 0, kNoAxis, T::None},
    /*34*/ {When::IsSet, 58, 0x08, 1, "DEVICE VALUE: FILTERBLOCKCASSETTE2 SETTING IS MODIFIED %d", false, Arg::Field, 58, 0x08, kNoAxis, T::None},
    /*35*/ {When::IsSet, 58, 0x80, 1, "DEVICE VALUE: FILTERBLOCKCASSETTE2 UPDOWN SETTING IS MODIFIED %d", false, Arg::Field, 58, 0x80, kNoAxis, T::None},
    /*36*/ {When::IsSet, 60, 0x04, 1, "FILTERBLOCKCASSETTE2 DRIVE: INFO CHANGED", false, Arg::None, 0, 0, kNoAxis, T::None},
    /*37*/ {When::Changes, 6, 0x03, 1, "DEVICE VALUE: NOSEPIECE ISMOUNTED %d", false, Arg::Field, 6, 0x03, kNoAxis, T::None},
    /*38*/ {When::Turret3, 6, 0, 1, "DEVICE VALUE: NOSEPIECE POSITION %010u %d", true, Arg::Turret, 6, 0, kNoAxis, T::None},
    /*39*/ {When::IsSet, 58, 0x01, 1, "DEVICE VALUE: NOSEPIECE SETTING IS MODIFIED %d", false, Arg::Field, 58, 0x01, kNoAxis, T::None},
    /*40*/ {When::IsSet, 58, 0x40, 1, "DEVICE VALUE: NOSEPIECE FOCUSCOMPENSATION SETTING IS MODIFIED %d", false, Arg::Field, 58, 0x40, kNoAxis, T::None},
    /*41*/ {When::IsSet, 59, 0x08, 1, "DEVICE VALUE: NOSEPIECE FOCUSCOMPENSATION SETTING IS MODIFIED %d", false, Arg::Field, 59, 0x08, kNoAxis, T::None},
    /*42*/ {When::IsSet, 59, 0x10, 1, "DEVICE VALUE: NOSEPIECE ZLIMITED SETTING IS MODIFIED %d", false, Arg::Field, 59, 0x10, kNoAxis, T::None},
    /*43*/ {When::IsSet, 60, 0x01, 1, "NOSEPIECE DRIVE: INFO CHANGED", false, Arg::None, 0, 0, kNoAxis, T::None},
    /*44*/ {When::Changes, 19, 0x01, 1, "DEVICE VALUE: XDRIVE ISMOUNTED %d", false, Arg::Field, 19, 0x01, kNoAxis, T::None},
    /*45*/ {When::BytesDiffer, 44, 0, 4, "DEVICE VALUE: XDRIVE POSITION %010u %7d", true, Arg::Signed32, 44, 0, kStatusAxisX, T::None},
    /*46*/ {When::Changes, 20, 0x01, 1, "DEVICE VALUE: YDRIVE ISMOUNTED %d", false, Arg::Field, 20, 0x01, kNoAxis, T::None},
    /*47*/ {When::BytesDiffer, 48, 0, 4, "DEVICE VALUE: YDRIVE POSITION %010u %7d", true, Arg::Signed32, 48, 0, kStatusAxisY, T::None},
    /*48*/ {When::Changes, 16, 0x01, 1, "DEVICE VALUE: PIEZOZDRIVE ISMOUNTED %d", false, Arg::Field, 16, 0x01, kNoAxis, T::None},
    /*49*/ {When::BytesDiffer, 56, 0, 2, "DEVICE VALUE: PIEZOZDRIVE POSITION %010u %4d", true, Arg::Unsigned16, 56, 0, kStatusAxisPiezo, T::None},
    /*50*/ {When::Changes, 21, 0x01, 1, "DEVICE VALUE: LYRA ISMOUNTED %d", false, Arg::Field, 21, 0x01, kNoAxis, T::None},
    /*51*/ {When::BytesDiffer, 52, 0, 4, "DEVICE VALUE: LYRA POSITION %010u %7d", true, Arg::Signed32, 52, 0, kStatusAxisLyra, T::None},
    /*52*/ {When::LyraSettled, 21, 0, 1, "DEVICE VALUE: LYRA STATUS %d", false, Arg::Zero, 0, 0, kNoAxis, T::None},
    /*53*/ {When::LyraOther, 21, 0, 1, "DEVICE VALUE: LYRA STATUS %010u %d", true, Arg::Field, 21, 0xF0, kNoAxis, T::None},
    /*54*/ {When::EveryPage, 21, 0, 1, "DEVICE VALUE: ZDRIVE LYRA STATUS %d", false, Arg::Field, 21, 0xF0, kNoAxis, T::ZDrive},
    /*55*/ {When::Changes, 21, 0x0C, 1, "DEVICE VALUE: LYRA LIMIT STATUS %d", false, Arg::Field, 21, 0x0C, kNoAxis, T::None},
    /*56*/ {When::Changes, 11, 0x01, 1, "DEVICE VALUE: BARRIERFILTERWHEEL ISMOUNTED %d", false, Arg::Field, 11, 0x01, kNoAxis, T::None},
    /*57*/ {When::Turret4, 11, 0, 1, "DEVICE VALUE: BARRIERFILTERWHEEL POSITION %010u %d", true, Arg::Turret, 11, 0, kNoAxis, T::None},
    /*58*/ {When::IsSet, 58, 0x20, 1, "DEVICE VALUE: BARRIERFILTERWHEEL SETTING IS MODIFIED %d", false, Arg::Field, 58, 0x20, kNoAxis, T::None},
    /*59*/ {When::IsSet, 60, 0x10, 1, "BARRIERFILTERWHEEL DRIVE: INFO CHANGED", false, Arg::None, 0, 0, kNoAxis, T::None},
    /*60*/ {When::Changes, 10, 0x01, 1, "DEVICE VALUE: EXCITATIONFILTERWHEEL ISMOUNTED %d", false, Arg::Field, 10, 0x01, kNoAxis, T::None},
    /*61*/ {When::Turret4, 10, 0, 1, "DEVICE VALUE: EXCITATIONFILTERWHEEL POSITION %010u %d", true, Arg::Turret, 10, 0, kNoAxis, T::None},
    /*62*/ {When::IsSet, 58, 0x10, 1, "DEVICE VALUE: EXCITATIONFILTERWHEEL SETTING IS MODIFIED %d", false, Arg::Field, 58, 0x10, kNoAxis, T::None},
    /*63*/ {When::IsSet, 60, 0x08, 1, "EXCITATIONFILTERWHEEL DRIVE: INFO CHANGED", false, Arg::None, 0, 0, kNoAxis, T::None},
    /*64*/ {When::Changes, 12, 0x01, 1, "DEVICE VALUE: TIRF MIRROR ISMOUNTED %d", false, Arg::Field, 12, 0x01, kNoAxis, T::None},
    /*65*/ {When::Changes, 12, 0x0C, 1, "DEVICE VALUE: TIRF MIRROR POSITION %010u %d", true, Arg::Field, 12, 0x0C, kNoAxis, T::None},
    /*66*/ {When::Changes, 13, 0x01, 1, "DEVICE VALUE: TIRF ISMOUNTED %d", false, Arg::Field, 13, 0x01, kNoAxis, T::None},
    /*67*/ {When::Changes, 13, 0x06, 1, "DEVICE VALUE: TIRF CONTROLHANDLE %d", false, Arg::Field, 13, 0x06, kNoAxis, T::None},
    /*68*/ {When::BytesDiffer, 36, 0, 4, "DEVICE VALUE: TIRF POSITION %010u %7d", true, Arg::Signed32, 36, 0, kNoAxis, T::None},
    /*69*/ {When::Changes, 24, 0x01, 1, "DEVICE VALUE: DSC1 ISMOUNTED %d", false, Arg::Field, 24, 0x01, kNoAxis, T::None},
    /*70*/ {When::IsSet, 59, 0x02, 1, "DEVICE VALUE: DSC1 SETTING IS MODIFIED %d", false, Arg::Field, 59, 0x02, kNoAxis, T::None},
    /*71*/ {When::Changes, 25, 0x01, 1, "DEVICE VALUE: DSC2 ISMOUNTED %d", false, Arg::Field, 25, 0x01, kNoAxis, T::None},
    /*72*/ {When::IsSet, 59, 0x02, 1, "DEVICE VALUE: DSC2 SETTING IS MODIFIED %d", false, Arg::Field, 59, 0x02, kNoAxis, T::None},
    /*73*/ {When::Changes, 2, 0x08, 1, "DEVICE VALUE: REMOTE ISMOUNTED %d", false, Arg::Field, 2, 0x08, kNoAxis, T::None},
    /*74*/ {When::Changes, 2, 0x10, 1, "DEVICE VALUE: ERGO ISMOUNTED %d", false, Arg::Field, 2, 0x10, kNoAxis, T::None},
    /*75*/ {When::Changes, 63, 0x01, 1, "DEVICE VALUE: ERGO SWICHREQUEST %d", false, Arg::Field, 63, 0x01, kNoAxis, T::None},
    /*76*/ {When::IsSet, 59, 0x20, 1, "DEVICE VALUE: ERGO SETTING IS MODIFIED %d", false, Arg::Field, 59, 0x20, kNoAxis, T::None},
};

// The groups in decoding order: the object whose getter must succeed, and its rows.
struct Group {
    T target;
    // Numbers index kStatusRows. The places a group leaves out are filled with 0, so the longest
    // list must stay below 12 entries to keep its end mark.
    int rows[12];  // 0 ends the list
};

// A row may stand in several groups: the shutter rows 14 to 19 go to three objects, and rows 27 to
// 30 go to the analyzer as well as the first cassette. Each object that can be obtained gets its
// own notification.
const Group kGroups[] = {
    {T::LightPathDrive, {1, 2}},
    {T::ZDrive, {3, 4, 5, 6, 7}},
    {T::DiaLamp, {8, 9, 10, 11, 12, 13}},
    {T::AuxShutter, {14, 15, 16, 17, 18, 19}},
    {T::DiaShutter, {14, 15, 16, 17, 18, 19}},
    {T::EpiShutter, {14, 15, 16, 17, 18, 19}},
    {T::FiberIlluminator, {20, 21, 22}},
    {T::CondenserCassette, {23, 24, 25, 26}},
    {T::FilterBlockCassette1, {27, 28, 29, 30, 31}},
    {T::Analyzer, {27, 28, 29, 30, 32, 33, 34, 35}},
    {T::FilterBlockCassette2, {32, 33, 34, 35, 36}},
    {T::Nosepiece, {37, 38, 39, 40, 41, 42, 43}},
    {T::XDrive, {44, 45}},
    {T::YDrive, {46, 47}},
    {T::PiezoZDrive, {48, 49}},
    {T::Lyra, {50, 51, 52, 53, 54, 55}},
    {T::BarrierFilterWheel, {56, 57, 58, 59}},
    {T::ExcitationFilterWheel, {60, 61, 62, 63}},
    {T::TIRF, {64, 65, 66, 67, 68}},
    {T::DSC1, {69, 70}},
    {T::DSC2, {71, 72}},
    {T::RemoteController, {73}},
    {T::ErgoController, {74, 75, 76}},
};

// Routing of every other text: the first route with a key in the text wins.
struct Route {
    // Keys are searched for anywhere in the text, not just at its start. A route with one key has
    // null in the second place.
    const char* keys[2];
    // Places left out are zero, so stopping at T::None depends on None being the zero value of
    // RootTarget.
    T targets[3];
};

// Order matters if a text could contain the keys of two routes. The full "DEVICE VALUE: " lead
// keeps similar names apart: "DEVICE VALUE: PIEZOZDRIVE" does not contain "DEVICE VALUE: ZDRIVE".
const Route kRoutes[] = {
    {{"DEVICE VALUE: NOSEPIECE", "NOSEPIECE DRIVE: INFO CHANGED"}, {T::Nosepiece}},
    {{"DEVICE VALUE: CONDENSERCASSETTE", "CONDENSERCASSETTE DRIVE: INFO CHANGED"}, {T::CondenserCassette}},
    {{"DEVICE VALUE: FILTERBLOCKCASSETTE1", "FILTERBLOCKCASSETTE1 DRIVE: INFO CHANGED"},
     {T::FilterBlockCassette1, T::Analyzer}},
    {{"DEVICE VALUE: FILTERBLOCKCASSETTE2", "FILTERBLOCKCASSETTE2 DRIVE: INFO CHANGED"},
     {T::FilterBlockCassette2, T::Analyzer}},
    {{"DEVICE VALUE: BARRIERFILTERWHEEL", "BARRIERFILTERWHEEL DRIVE: INFO CHANGED"}, {T::BarrierFilterWheel}},
    {{"DEVICE VALUE: EXCITATIONFILTERWHEEL", "EXCITATIONFILTERWHEEL DRIVE: INFO CHANGED"}, {T::ExcitationFilterWheel}},
    {{"DEVICE VALUE: LIGHTPATHDRIVE", "LIGHTPATH DRIVE: INFO CHANGED"}, {T::LightPathDrive}},
    {{"DEVICE VALUE: ZDRIVE"}, {T::ZDrive}},
    {{"DEVICE VALUE: XDRIVE"}, {T::XDrive}},
    {{"DEVICE VALUE: YDRIVE"}, {T::YDrive}},
    {{"DEVICE VALUE: PIEZOZDRIVE"}, {T::PiezoZDrive}},
    {{"DEVICE VALUE: LYRA", "DEVICE VALUE: LYRA INFO CHANGED"}, {T::Lyra}},
    {{"DEVICE VALUE: DIALAMP"}, {T::DiaLamp}},
    {{"DEVICE VALUE: SHUTTER1", "DEVICE VALUE: SHUTTER2"}, {T::AuxShutter, T::DiaShutter, T::EpiShutter}},
    {{"DEVICE VALUE: DSC1", "DSC1 DRIVE: INFO CHANGED"}, {T::DSC1}},
    {{"DEVICE VALUE: DSC2", "DSC2 DRIVE: INFO CHANGED"}, {T::DSC2}},
    {{"DEVICE VALUE: TIRF"}, {T::TIRF}},
    {{"DEVICE VALUE: FIBERILLUMINATOR"}, {T::FiberIlluminator}},
    {{"DEVICE VALUE: REMOTE"}, {T::RemoteController}},
    {{"DEVICE VALUE: ERGO"}, {T::ErgoController}},
    {{"DEVICE VALUE: RECIPE"}, {T::Presets}},
    {{"DEVICE VALUE: QX-E"}, {T::MainController}},
    {{"DEVICE VALUE: LASER"}, {T::Lasers}},
    {{"DEVICE INFO: XDRIVE LIMIT"}, {T::XDrive}},
    {{"DEVICE INFO: YDRIVE LIMIT"}, {T::YDrive}},
    {{"DEVICE INFO: ZDRIVE LIMIT"}, {T::ZDrive}},
};

// Changed-axes mask (bits: X, Y, Z, piezo, Lyra offset) to PositionIsChanged; others give 0.
struct AxesValue {
    DWORD mask;
    EnumPositionChange value;
};
// X and Y together make 1 + 2 = 3, PositionChangeXY. X with Z makes 5, which has no entry and
// therefore gives PositionNoChange.
const AxesValue kAxesValues[] = {
    {1, PositionChangeX},         {2, PositionChangeY},           {3, PositionChangeXY},
    {4, PositionChangeZ},         {7, PositionChangeXYZ},         {8, PositionChangePiezo},
    {11, PositionChangeXYPiezo},  {15, PositionChangeXYZPiezo},   {16, PositionChangeOffset},
    {19, PositionChangeXYOffset}, {23, PositionChangeXYZOffset},  {27, PositionChangeXYPiezoOffset},
    {31, PositionChangeXYZPiezoOffset},
};

// A character that is not a hex digit counts as 0, so a damaged page is still decoded, with those
// bits clear.
int PageHexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Shifts the mask down to its lowest set bit and the value with it. Mask 0x0C on byte 0x08 gives
// shift 2 and mask 3, so the result is 2; a single-bit mask gives 0 or 1. The test for a zero mask
// keeps the loop from running forever.
int Field(BYTE value, unsigned mask)
{
    int shift = 0;
    while (mask && !(mask & 1u)) mask >>= 1, ++shift;
    return int((value >> shift) & mask);
}

// Borrowed pointers to two 64-byte pages. Neither array may change while rows are being tested
// against it.
struct Page {
    const BYTE* b;
    const BYTE* p;
};

// Rules T3 and T4: a moving turret reports 0 on every page, a resting one its position once
// it changed.
bool TurretRule(const Page& page, int byte, unsigned positionBits, int& position)
{
    BYTE now = page.b[byte];
    // Bit 7 means moving. It is tested before any comparison, so a moving turret is reported again
    // on each page.
    if (now & 0x80) {
        position = 0;
        return true;
    }
    // For three position bits this is 0x80 | 0x1C = 0x9C. The moving bit is watched too, so a
    // turret that stops where it started is still reported: 0x94 followed by 0x14 differs only in
    // bit 7 and gives position 5.
    unsigned watched = 0x80u | (positionBits << 2);
    if (((now ^ page.p[byte]) & watched) == 0) return false;
    position = int((now >> 2) & positionBits);
    return true;
}

// Decides whether a row is sent for this pair of pages. Only the two turret conditions write
// `turret`; for the others it keeps the caller's value.
bool RowApplies(const Row& row, const Page& page, int& turret)
{
    BYTE b = page.b[row.byte], p = page.p[row.byte];
    switch (row.when) {
    case When::Changes: return ((b ^ p) & row.mask) != 0;
    case When::FallsToZero: return (p & row.mask) && !(b & row.mask);
    case When::Rises: return !(p & row.mask) && (b & row.mask);
    case When::IsSet: return (b & row.mask) != 0;
    case When::BytesDiffer: return std::memcmp(page.b + row.byte, page.p + row.byte, size_t(row.width)) != 0;
    case When::Turret3: return TurretRule(page, row.byte, 0x07, turret);
    case When::Turret4: return TurretRule(page, row.byte, 0x0F, turret);
    // This condition and the next are exact opposites, so each page sends one of rows 52 and 53: a
    // plain 0 while the nosepiece moves with status 7, otherwise the tick and the real status. Row
    // 54 gives the Z drive the real status either way.
    case When::LyraSettled: return (b >> 4) == 7 && (page.b[6] & 0x80);
    case When::LyraOther: return !((b >> 4) == 7 && (page.b[6] & 0x80));
    case When::EveryPage: return true;
    }
    return false;
}

// Each of the upper bytes is widened to unsigned before the shift, so a high bit in the first one
// cannot overflow an int; the cast to int32_t then restores the sign. Bytes FF FF FF 9C give -100.
LONG Signed32(const BYTE* at) { return LONG(int32_t(uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3])); }

}  // namespace

// Turns one page text into cached positions, change marks and notifications. The text needs the
// tick in characters 14 to 23 and 128 hex digits from character 25, so at least 153 characters;
// the caller has to see to that, as the length is not checked here. `last` receives the result of
// the latest notification and stays untouched if none is sent.
void CKavroQx::DecodeStatusPage(const std::string& text, HRESULT& last)
{
    // The server prints its tick unsigned; past 2^31 ms it must not turn negative.
    DWORD tick = DWORD(kp::text::ReadCUnsigned(text.substr(14, 10), 10));
    BYTE page[64];
    // Two digits make a byte, the high one first: byte 14 comes from characters 53 and 54.
    for (int i = 0; i < 64; ++i) page[i] = BYTE(PageHexDigit(text[25 + 2 * i]) * 16 + PageHexDigit(text[26 + 2 * i]));

    DWORD setTick = m_dwSetPositionTick;
    // Forgets the pending move once a page newer than it arrives. The signed difference also works
    // when the counter wraps: 0xFFFFFFF0 - 0x10 is 0xFFFFFFE0, or -32, so the page counts as
    // newer.
    if (int32_t(setTick - tick) < 0) m_dwSetPositionTick = 0;

    const Page both{page, m_abLastStatus};
    for (const Group& group : kGroups) {
        CComPtr<_IDeviceLink> object;
        // Without its object the whole group is skipped, including the cached positions its rows
        // would have updated.
        if (FAILED(GetTarget(group.target, object))) continue;
        for (int number : group.rows) {
            if (number == 0) break;
            const Row& row = kStatusRows[number];
            // Reset for each row, because RowApplies fills it in for turret rows only.
            int turret = 0;
            if (!RowApplies(row, both, turret)) continue;

            LONG value = 0;
            switch (row.arg) {
            case Arg::None:
            case Arg::Zero: break;
            case Arg::Field: value = Field(page[row.argByte], row.argMask); break;
            case Arg::Signed32: value = Signed32(page + row.argByte); break;
            // High byte first and without a sign: 0x01 0xF4 gives 500.
            case Arg::Unsigned16: value = LONG(page[row.argByte]) << 8 | page[row.argByte + 1]; break;
            case Arg::Turret: value = turret; break;
            case Arg::ZLimit:
                // The continue leaves the switch and goes on to the next row, so no limit text is
                // sent when the limit could not be read.
                if (!QueryZLimit(value)) continue;
                break;
            }
            // The cache and the change mark are updated before the object is notified, so a
            // handler that looks at them during the call finds the new position.
            switch (row.axis) {
            case kStatusAxisX: m_lXPos = value; break;
            case kStatusAxisY: m_lYPos = value; break;
            case kStatusAxisZ: m_lZPos = value; break;
            case kStatusAxisPiezo: m_lPiezoPos = value; break;
            case kStatusAxisLyra: m_lLyraOffset = value; break;
            default: break;
            }
            // Marks add up over several pages until ReadPositions clears them.
            if (row.axis != kNoAxis) m_nChangedAxes |= 1u << row.axis;

            char line[128];
            if (row.arg == Arg::None)
                std::snprintf(line, sizeof line, "%s", row.format);
            else if (row.tick)
                std::snprintf(line, sizeof line, row.format, tick, int(value));
            else
                std::snprintf(line, sizeof line, row.format, int(value));
            CComBSTR out;
            out.Attach(kp::bstr::FromUtf8(line));

            // A copy, so a row with its own target does not redirect the later rows of the group.
            CComPtr<_IDeviceLink> target = object;
            if (row.target != T::None && FAILED(GetTarget(row.target, target))) continue;
            last = target->_OnStatusChanged(out);
            // The light path position also tells the laser unit, if there is one.
            if (number == 2) {
                // The laser gets the same text after the light path, and its result then becomes
                // `last`.
                if (CComPtr<_IDeviceLink> laser = HeldTarget(T::QM5RLaser)) last = laser->_OnStatusChanged(out);
            }
        }
    }
    // This must come after all groups. The change tests compare against the previous page, and
    // copying it earlier would make them find no difference.
    std::memcpy(m_abLastStatus, page, sizeof page);
}

// Asks the bound device for the Z limits and returns the upper one. `upper` is written only when
// the result is true.
bool CKavroQx::QueryZLimit(LONG& upper)
{
    CComPtr<IDevice> device = BoundDevice();
    if (!device) return false;
    CComBSTR cookie;
    cookie.Attach(kp::bstr::FromUtf8(LockCookie()));
    // The reply has the form "lower,upper"; if the call succeeds without replacing this text, the
    // upper limit comes out as 400000.
    CComBSTR reply(u"0,400000");
    if (FAILED(device->GetStringData(cookie, CComBSTR(u"1EAB"), &reply))) return false;
    std::string text = kp::bstr::ToUtf8(reply);
    size_t comma = text.find(',');
    // "0,400000" becomes "400000". A reply without a comma is read as a number from its start.
    if (comma != std::string::npos) text = text.substr(comma + 1);
    upper = LONG(kp::text::ReadCLong(text, 10));
    return true;
}

// Handles a Z position that arrives as a recipe text instead of a status page. The presets get the
// text unchanged, the Z drive gets it in the wording of row 5, and the cached position is updated
// to match. `narrow` must be the same text as `text`.
void CKavroQx::AcceptRecipeZReport(BSTR text, const std::string& narrow, HRESULT& last)
{
    CComPtr<_IDeviceLink> presets;
    // An object that cannot be obtained is passed over here and below, and the remaining steps
    // still run.
    if (SUCCEEDED(GetTarget(T::Presets, presets))) last = presets->_OnStatusChanged(text);
    // The tick, a blank and the seven-digit position end the text.
    std::string tail = narrow.size() >= 18 ? narrow.substr(narrow.size() - 18) : narrow;
    CComPtr<_IDeviceLink> zDrive;
    if (SUCCEEDED(GetTarget(T::ZDrive, zDrive))) {
        CComBSTR out;
        // The 18 characters are 10 for the tick, 1 blank and 7 for the position, just what row 5
        // prints after the same words, so the Z drive needs only one parser.
        out.Attach(kp::bstr::FromUtf8("DEVICE VALUE: ZDRIVE ZPOSITION " + tail));
        last = zDrive->_OnStatusChanged(out);
    }
    std::string position = narrow.size() >= 7 ? narrow.substr(narrow.size() - 7) : narrow;
    // The cache and the change mark are set even when the Z drive object is not there to be told.
    // The property itself does not change until PublishChangedAxes runs.
    m_lZPos = LONG(kp::text::ReadCLong(position, 10));
    m_nChangedAxes |= 1u << kStatusAxisZ;
}

// Passes a text on unchanged to the objects of the first matching route. A text that matches no
// route is dropped, and `last` keeps its value.
void CKavroQx::RouteStatusText(BSTR text, const std::string& narrow, HRESULT& last)
{
    for (const Route& route : kRoutes) {
        bool match = false;
        for (const char* key : route.keys)
            if (key && narrow.find(key) != std::string::npos) match = true;
        if (!match) continue;
        for (T target : route.targets) {
            if (target == T::None) break;
            CComPtr<_IDeviceLink> object;
            // Each target of the route is tried. One that cannot be obtained does not stop the
            // others, so a shutter text still reaches whichever of the three shutters exist.
            if (SUCCEEDED(GetTarget(target, object))) last = object->_OnStatusChanged(text);
        }
        // The search ends at the first match, even if none of its targets could be obtained.
        return;
    }
}

// Turns the collected marks into the PositionIsChanged property. It has to run after the decoding
// that sets the marks. It does not clear them, so a second call before the positions are read
// publishes the same axes again.
void CKavroQx::PublishChangedAxes()
{
    DWORD mask = m_nChangedAxes;
    EnumPositionChange value = PositionNoChange;
    // The masks in the table are all different, so at most one entry matches. The whole mask must
    // match, not just some of its bits.
    for (const AxesValue& entry : kAxesValues)
        if (entry.mask == mask) value = entry.value;
    m_PositionIsChanged.StoreReportedValue(LONG(value));
    // The value is stored before the event is fired, so a listener that reads the property finds
    // the new one. Without a matching combination PositionNoChange is stored and no event goes
    // out.
    if (value != PositionNoChange) m_PositionIsChanged.FireParameterValueChanged();
}
