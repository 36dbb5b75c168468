/*
 * Answers accessory questions by turning a short command into one device call and reducing the
 * reply to a number. Commands starting with "29" go through a rule table that names a status item
 * and the bits to extract; the others are sent as text queries, and their comma-separated replies
 * are parsed. The analyzer lookup chains two such questions, the first choosing the second. No
 * state is kept between calls, and 0 stands for failure as well as for a genuine zero.
 */
#include "client/presets/accessory_queries.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/base/bstr.h"
#include "platform/com/atl/com_bstr.h"
#include "platform/com/atl/com_ptr.h"
#include "platform/text/c_numbers.h"
#include "platform/text/comma_fields.h"

namespace presets {
namespace {

struct StatusRule {
    const char* code;
    const char* status;
    LONG (*decode)(LONG v);
};

// Maps a single set bit among the lowest six to its place: 1 gives 1, 8 gives 4, 32 gives 6. Zero
// or several bits together give 0.
LONG FiberNd(LONG v)
{
    for (LONG n = 0; n < 6; ++n)
        if (v == (1 << n)) return n + 1;
    return 0;
}

// The shifts drop low bits before masking: for A1 a status of 13 (binary 1101) decodes to 3. A3
// and A3-1 read the same status item but different bits, and A3-1 swaps 1 and 2 while 0 and 3
// become 0.
const StatusRule kStatusRules[] = {
    {"A0", "STL:06", [](LONG v) { return (v >> 2) & 7; }},
    {"A1", "STL:06", [](LONG v) { return (v >> 2) & 7; }},
    {"A2", "STL:07", [](LONG v) { return (v >> 2) & 7; }},
    {"A3", "STL:08", [](LONG v) { return (v >> 2) & 7; }},
    {"A4", "STL:09", [](LONG v) { return (v >> 2) & 7; }},
    {"A5", "STL:10", [](LONG v) { return (v >> 2) & 15; }},
    {"A6", "STL:11", [](LONG v) { return (v >> 2) & 15; }},
    {"A7", "STL:12", [](LONG v) { return (v >> 2) & 3; }},
    {"A8", "STL:36", [](LONG v) { return v; }},
    {"A9", "STL:14", [](LONG v) { return (v >> 2) & 7; }},
    {"AB", "STL:40", [](LONG v) { return v; }},
    {"AC", "STL:56", [](LONG v) { return v; }},
    {"AD", "STL:44", [](LONG v) { return v; }},
    {"AE", "STL:48", [](LONG v) { return v; }},
    {"AF", "STL:52", [](LONG v) { return v; }},
    {"B0", "STL:21", [](LONG v) { LONG s = (v >> 4) & 15; return LONG(s >= 4 && s <= 6); }},
    {"B1", "STL:22", [](LONG v) { return (v >> 5) & 1; }},
    {"B2", "STL:23", [](LONG v) { return (v >> 5) & 1; }},
    {"B5", "STL:27", [](LONG v) { return (v >> 3) & 1; }},
    {"B6", "STL:34", [](LONG v) { return v; }},
    {"B9", "STL:28", [](LONG v) { return (v >> 5) & 1; }},
    {"BA", "STL:29", FiberNd},
    {"A3-1", "STL:08", [](LONG v) { LONG c = v & 3; return c == 2 ? 1 : c == 1 ? 2 : 0; }},
};

// The size test comes first so that the unsigned subtraction cannot wrap.
bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Attach hands the new string to the CComBSTR, which frees it.
CComBSTR Bstr(const std::string& text)
{
    CComBSTR result;
    result.Attach(kp::bstr::FromUtf8(text));
    return result;
}

// The place (from 1) of the first entry 1 among the first six of a list.
LONG FirstOne(const std::string& reply)
{
    const std::vector<std::string> entries = kp::text::SplitAtCommas(reply);
    for (size_t place = 1; place <= 6 && place <= entries.size(); ++place)
        if (entries[place - 1] == "1") return LONG(place);
    return 0;
}

// Without a comma the answer is 0 even if the reply is a number: "5,2" gives 5, "5" gives 0.
LONG Leading(const std::string& reply)
{
    size_t comma = reply.find(',');
    return comma == std::string::npos ? 0 : LONG(kp::text::ReadCLong(reply.substr(0, comma), 10));
}

}  // namespace

LONG GetCurrentValue(IDevice* device, const std::string& cookie, const std::string& command)
{
    if (!device) return 0;
    std::string text = command;
    // Commands containing "LASER_" keep their case; the rest are upper-cased so that the
    // comparisons below match lower-case input.
    if (text.find("LASER_") == std::string::npos)
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    // A "29" command never falls through to the text queries; one without a rule ends in 0.
    if (text.rfind("29", 0) == 0) {
        for (const StatusRule& rule : kStatusRules) {
            const std::string code = rule.code;
            // "29A3-1" must not be taken for device code "-1"; the two-letter codes are the tail.
            if (code.size() == 4 ? !EndsWith(text, code) : (text.size() != 4 || !EndsWith(text, code))) continue;
            LONG v = 0;
            if (FAILED(device->GetLongData(Bstr(cookie), Bstr(rule.status), &v))) return 0;
            return rule.decode(v);
        }
        return 0;
    }
    const char* preset = nullptr;
    enum { Setting, List, Laser } kind;
    if (text.find("19B1") != std::string::npos || text.find("19B2") != std::string::npos ||
        text.find("19B3") != std::string::npos || text.find("19B4") != std::string::npos) {
        preset = "0,0";
        kind = Setting;
    } else if (text.find("19A3") != std::string::npos || text.find("19A4") != std::string::npos) {
        preset = "1,2,3,4,5,6";
        kind = List;
    } else if (text.find("LASER_ST") != std::string::npos) {
        preset = "0";
        kind = Laser;
    } else {
        return 0;
    }
    // The reply holds a preset going into the call; if the call succeeds and leaves it unchanged,
    // a setting or laser query yields 0 and a list query yields 1.
    CComBSTR reply = Bstr(preset);
    if (FAILED(device->GetStringData(Bstr(cookie), Bstr(text), &reply))) return 0;
    const std::string answer = kp::bstr::ToUtf8(reply);
    switch (kind) {
    case Setting: return Leading(answer);
    case List: return FirstOne(answer);
    case Laser: return LONG(kp::text::ReadCLong(answer, 10));
    }
    return 0;
}

LONG ReadAnalyzerCassette(IDevice* device, const std::string& cookie)
{
    // Cassette 1 with place 3 gives 19, cassette 2 with place 6 gives 38; a list without a 1
    // leaves the bare 16 or 32.
    const LONG cassette = GetCurrentValue(device, cookie, "29A3-1");
    if (cassette == 1) return 16 + GetCurrentValue(device, cookie, "19A3");
    if (cassette == 2) return 32 + GetCurrentValue(device, cookie, "19A4");
    return 0;
}

}  // namespace presets
