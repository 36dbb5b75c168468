// The accessory questions by EnumAccessory value: where each one stands and whether it is
// mounted, through the status queries of accessory_queries.cpp.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "client/presets/accessory_queries.h"
#include "client/presets/observation_mode_record.h"
#include "platform/base/bstr.h"
#include "platform/com/atl/com_bstr.h"
#include "platform/text/c_numbers.h"

namespace presets {
namespace {

// The new BSTR is attached, so the wrapper owns and frees it; assigning it would make a second
// copy and leak the first.
CComBSTR StateBstr(const std::string& text)
{
    CComBSTR result;
    result.Attach(kp::bstr::FromUtf8(text));
    return result;
}

std::string UpperCommand(std::string text)
{
    // toupper is undefined for negative values, so the lambda takes each byte as unsigned char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// One row of the mount table: code is the last two characters of a "29xx" query, status the word
// read in its place, and mounted decides from that word's low bits.
struct MountRule {
    const char* code;
    const char* status;
    bool (*mounted)(LONG v);
};

// Rows may share a status word. STL:06 tells A0 from A1 by its low two bits: 1 means A0, 2 means
// A1, and 0 or 3 means neither. A code without a row reads as not mounted.
const MountRule kMountRules[] = {
    {"A0", "STL:06", [](LONG v) { return (v & 3) == 1; }},
    {"A1", "STL:06", [](LONG v) { return (v & 3) == 2; }},
    {"A2", "STL:07", [](LONG v) { return (v & 1) != 0; }},
    {"A3", "STL:08", [](LONG v) { return (v & 3) != 0; }},
    {"A4", "STL:09", [](LONG v) { return (v & 3) != 0; }},
    {"A5", "STL:10", [](LONG v) { return (v & 1) != 0; }},
    {"A6", "STL:11", [](LONG v) { return (v & 1) != 0; }},
    {"A7", "STL:12", [](LONG v) { return (v & 1) != 0; }},
    {"A8", "STL:13", [](LONG v) { return (v & 1) != 0; }},
    {"A9", "STL:14", [](LONG v) { return (v & 1) != 0; }},
    {"AB", "STL:18", [](LONG v) { return (v & 1) != 0; }},
    {"AC", "STL:16", [](LONG v) { return (v & 1) != 0; }},
    {"AD", "STL:19", [](LONG v) { return (v & 1) != 0; }},
    {"AE", "STL:20", [](LONG v) { return (v & 1) != 0; }},
    {"AF", "STL:21", [](LONG v) { return (v & 1) != 0; }},
    {"B0", "STL:21", [](LONG v) { return (v & 1) != 0; }},
    {"B5", "STL:27", [](LONG v) { return (v & 1) != 0; }},
    {"B6", "STL:27", [](LONG v) { return (v & 1) != 0; }},
    {"B9", "STL:28", [](LONG v) { return (v & 1) != 0; }},
    {"BA", "STL:28", [](LONG v) { return (v & 1) != 0; }},
};

// The status code a sub-indexed accessory asks: sub 1 or 2, or none.
const char* BySub(LONG sub, const char* first, const char* second)
{
    // Null tells the callers that no query fits this sub-index; they then fall through to their
    // later cases.
    return sub == 1 ? first : sub == 2 ? second : nullptr;
}

// The plain position queries: accessory -> "29xx" for any sub-index.
const char* PositionCode(LONG accessory)
{
    switch (accessory) {
    case 6: return "29A6";
    case 7: return "29A5";
    case 8: return "29A2";
    case 14: return "29AD";
    case 15: return "29AE";
    case 16: return "29AB";
    case 17: return "29AC";
    default: return nullptr;
    }
}

// The sub-indexed ones.
const char* SubCode(LONG accessory, LONG sub)
{
    switch (accessory) {
    case 1: return BySub(sub, "29B5", "29B6");
    case 2: return BySub(sub, "29B9", "29BA");
    case 9: return BySub(sub, "29A3", "29A4");
    case 11: return BySub(sub, "29AF", "29B0");
    case 13: return BySub(sub, "29A7", "29A8");
    default: return nullptr;
    }
}

// Shutter accessories 3, 4, 5 hold kinds 2, 1, 3.
LONG ShutterKind(LONG accessory) { return accessory == 3 ? 2 : accessory == 4 ? 1 : accessory == 5 ? 3 : 0; }

}  // namespace

// Takes two forms of command. The AOM and laser ones go to the device as they stand and bit 0 is
// the answer; a "29xx" query is not sent itself but looked up in kMountRules, whose status word is
// read instead. A missing device, a failed read and an unknown command also give 0, so 0 does not
// prove absence.
LONG IsAccessoryMounted(IDevice* device, const std::string& cookie, const std::string& command)
{
    if (!device) return 0;
    LONG v = 0;
    // Searched before the upper-casing below, so the lower-case "r" has to match exactly.
    if (command.find("AOM_rINIT") != std::string::npos || command.find("LASER_rPORT") != std::string::npos) {
        if (FAILED(device->GetLongData(StateBstr(cookie), StateBstr(command), &v))) return 0;
        return v & 1;
    }
    const std::string text = UpperCommand(command);
    // The length check keeps compare(2, 2) below inside the text.
    if (text.rfind("29", 0) != 0 || text.size() != 4) return 0;
    for (const MountRule& rule : kMountRules) {
        if (text.compare(2, 2, rule.code) != 0) continue;
        if (FAILED(device->GetLongData(StateBstr(cookie), StateBstr(rule.status), &v))) return 0;
        return rule.mounted(v) ? 1 : 0;
    }
    return 0;
}

// Packs both ports into one number: kinds 2 and 1 give 4 * 2 + 1 = 9, which callers split again as
// 9 >> 2 = 2 for port 1 and 9 & 3 = 1 for port 2.
LONG ReadShutterPortKinds(IDevice* device, const std::string& cookie)
{
    const LONG k1 = GetCurrentValue(device, cookie, "19B1");
    const LONG k2 = GetCurrentValue(device, cookie, "19B2");
    // Anything outside 1..3 becomes 0, so an odd reading cannot spill into the other port's bits
    // or match a shutter kind.
    auto kind = [](LONG k) { return k >= 1 && k <= 3 ? k : 0; };
    return 4 * kind(k1) + kind(k2);
}

LONG ReadDscSetting(IDevice* device, const std::string& cookie, LONG n)
{
    if (n == 1) return GetCurrentValue(device, cookie, "19B3");
    if (n == 2) return GetCurrentValue(device, cookie, "19B4");
    return 0;
}

LONG ReadShutterPortSetting(IDevice* device, const std::string& cookie, LONG n)
{
    if (!device || (n != 1 && n != 2)) return 0;
    CComBSTR reply = StateBstr("0,0");
    if (FAILED(device->GetStringData(StateBstr(cookie), StateBstr(n == 1 ? "19B1" : "19B2"), &reply))) return 0;
    const std::string answer = kp::bstr::ToUtf8(reply);
    size_t comma = answer.find(',');
    // The setting is the number behind the first comma: "2,1" gives 1, and a reply without a comma
    // gives 0.
    return comma == std::string::npos ? 0 : LONG(kp::text::ReadCLong(std::string_view(answer).substr(comma + 1), 10));
}

// Returns 0.0 for a missing device, another command or a failed read as well as for a true zero
// level, so callers cannot tell these apart.
double ReadAomValue(IDevice* device, const std::string& cookie, const std::string& command)
{
    const std::string text = UpperCommand(command);
    if (!device || text.find("AOM_RVOL") == std::string::npos) return 0.0;
    CComBSTR reply = StateBstr("0.00");
    if (FAILED(device->GetStringData(StateBstr(cookie), StateBstr(text), &reply))) return 0.0;
    return kp::text::ReadCDouble(kp::bstr::ToUtf8(reply));
}

LONG ReadAccessoryValue(IDevice* device, const std::string& cookie, LONG accessory, LONG sub, LONG runOpticalPath)
{
    if (!device) return 0;
    if (const char* code = PositionCode(accessory)) return GetCurrentValue(device, cookie, code);
    if (const char* code = SubCode(accessory, sub)) return GetCurrentValue(device, cookie, code);
    if (const LONG kind = ShutterKind(accessory)) {
        const LONG kinds = ReadShutterPortKinds(device, cookie);
        const LONG port1 = GetCurrentValue(device, cookie, "29B1");
        const LONG port2 = GetCurrentValue(device, cookie, "29B2");
        // Port 1 wins when both ports hold the same kind.
        if ((kinds >> 2) == kind) return port1;
        if ((kinds & 3) == kind) return port2;
        return kUnset;
    }
    switch (accessory) {
    case 10:
        return GetCurrentValue(device, cookie, IsAccessoryMounted(device, cookie, "29A0") == 1 ? "29A0" : "29A1");
    case 12:
        // The path is read only when the caller names a run path of 1..4. The -1 lies outside the
        // mode's accepted range, so a captured -1 is not put back later.
        if (runOpticalPath < 1 || runOpticalPath > 4) return -1;
        return GetCurrentValue(device, cookie, "29A9");
    case 19: {
        // The high four bits hold the cassette: 0x13 gives cassette 1, whose own position query is
        // then asked.
        const LONG cassette = ReadAnalyzerCassette(device, cookie) >> 4;
        if (cassette == 1) return GetCurrentValue(device, cookie, "29A3");
        if (cassette == 2) return GetCurrentValue(device, cookie, "29A4");
        return kUnset;
    }
    case 24: {
        const char* command = BySub(sub, "AOM_RVOL,4", "AOM_RVOL,1");
        if (sub == 3) command = "AOM_RVOL,2";
        if (!command) return kUnset;
        // The level is returned in hundredths to fit a LONG: 12.5 becomes 1250.
        return LONG(ReadAomValue(device, cookie, command) * 100.0);
    }
    case 25: return GetCurrentValue(device, cookie, "LASER_ST,rTSR");
    default: return kUnset;
    }
}

// Follows the same order of cases as ReadAccessoryValue, so an accessory added to one needs its
// counterpart in the other. For 24 and 25 the sub-index plays no part: one answer covers all
// channels or shutters.
LONG CheckAccessoryMounted(IDevice* device, const std::string& cookie, LONG accessory, LONG sub)
{
    if (const char* code = PositionCode(accessory)) return IsAccessoryMounted(device, cookie, code);
    if (const char* code = SubCode(accessory, sub)) return IsAccessoryMounted(device, cookie, code);
    if (const LONG kind = ShutterKind(accessory)) {
        const LONG kinds = ReadShutterPortKinds(device, cookie);
        return (kinds >> 2) == kind || (kinds & 3) == kind ? 1 : 0;
    }
    switch (accessory) {
    case 10:
        return IsAccessoryMounted(device, cookie, "29A0") == 1 ? 1 : IsAccessoryMounted(device, cookie, "29A1");
    case 12: return IsAccessoryMounted(device, cookie, "29A9");
    case 19: return ReadAnalyzerCassette(device, cookie) != 0 ? 1 : 0;
    case 24: return IsAccessoryMounted(device, cookie, "AOM_rINIT");
    case 25: return IsAccessoryMounted(device, cookie, "LASER_rPORT");
    default: return 0;
    }
}

}  // namespace presets
