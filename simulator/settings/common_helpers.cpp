// The small checks and conversions of the engine, the handlers and the windows.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/text/big_endian.h"
#include "platform/text/characters.h"
#include "platform/text/decimal_number.h"
#include "simulator/settings/common_process.h"

namespace {
// The longest name has four characters, so a buffer given to GetLightPathName needs at least five
// bytes.
struct LightPathName {
    int32_t port;
    char name[12];
};
const LightPathName kLightPathNames[] = {
    {1, "E100"}, {2, "L100"}, {3, "R100"}, {4, "L80"}, {5, "R80"}, {6, "B100"},
};

// Position counts from 1, while Mounted counts from 0. A position off the turret or a record
// number outside the table is answered with false, so a place without a valid block counts as free
// of an analyzer.
bool IsAnaly(const CDummyData& data, int position) {
    if (position < 1 || position > 6) {
        return false;
    }
    const int32_t record = data.FilterTurrets.Filter1.Mounted[position - 1];
    if (record < 0 || record >= kElementRecords) {
        return false;
    }
    return std::strcmp(data.FilterTurrets.FilterBlocks[record].Code, "ANALY") == 0;
}
}  // namespace

// Both limits are inclusive and the lower one is tested first. With limits 0 and 100, 0 gives 1,
// 100 gives 2 and 50 gives 0; if the limits coincide, that value gives 1.
int CCommonProcess::GetLimitState(int32_t value, int32_t lower, int32_t upper) {
    if (value <= lower) {
        return 1;
    }
    return value >= upper ? 2 : 0;
}

// Returns 1 for an unknown port and leaves text untouched.
int CCommonProcess::GetLightPathName(int32_t port, char* text) {
    for (const auto& row : kLightPathNames) {
        if (row.port == port) {
            std::strcpy(text, row.name);
            return 0;
        }
    }
    return 1;
}

// Returns 0 when the text is what its own number prints as. "007" and "+5" fail because %d prints
// neither leading zeros nor a plus. Type 3 also refuses an empty text and a minus sign; for types
// 0 and 1 an empty text passes, since zero characters are compared.
int CCommonProcess::CheckNumberText(const char* text, int type) {
    if (type == 3) {
        if (text[0] == '\0' || text[0] == '-') {
            return 1;
        }
    } else if (type != 0 && type != 1) {
        return 1;
    }
    // Both print forms are 32-bit on the controller's platform, so one conversion serves all types.
    char printed[64];
    std::snprintf(printed, sizeof printed, "%d", kp::text::ReadBare32(text));
    return std::strncmp(printed, text, std::strlen(text)) == 0 ? 0 : 1;
}

// Lays the value out high byte first and reads those bytes back in host order, so a little-endian
// host turns 0x1234 into 0x3412. The memcpy avoids alignment and aliasing trouble.
uint16_t CCommonProcess::HostToNet16(uint16_t value) {
    uint8_t bytes[2];
    kp::text::WriteBigEndian16(bytes, value);
    uint16_t out;
    std::memcpy(&out, bytes, sizeof out);
    return out;
}

uint32_t CCommonProcess::HostToNet32(uint32_t value) {
    uint8_t bytes[4];
    kp::text::WriteBigEndian32(bytes, value);
    uint32_t out;
    std::memcpy(&out, bytes, sizeof out);
    return out;
}

CommandKey CCommonProcess::ParseCommandKey(const char* text) {
    char field[256];
    // Padding on the left to four places keeps all four reads inside the text. "12" becomes two
    // blanks and "12"; blanks count as 0, giving Command 0x00 and Unit 0x12.
    std::snprintf(field, sizeof field, "%4.255s", text);
    return CommandKey{static_cast<BYTE>(16 * HexDigitValue(field[0]) + HexDigitValue(field[1])),
                      static_cast<BYTE>(16 * HexDigitValue(field[2]) + HexDigitValue(field[3]))};
}

void CCommonProcess::TrimTrailingBlanks(char* text) {
    // Text with no terminator in its first 255 bytes is left as it is.
    const size_t length = strnlen(text, 255);
    if (length == 255) {
        return;
    }
    // The loop stops before the first character, so a text of blanks only keeps one blank.
    for (char* p = text + length - 1; p > text && *p == ' '; --p) {
        *p = '\0';
    }
}

// Body 1 with hub 0 gives 0, and body 2 with hub 1 gives 3. Without a main body the hub alone
// decides: hub 1 gives 6.
int CCommonProcess::GetConnectionPattern(int32_t mainBody, int32_t hub) {
    return mainBody != 0 ? mainBody + 2 * hub - 1 : hub + 5;
}

// The four ports must be distinct and within 1 to 6. Main body 1 needs ports 1 and 2 without 6;
// main body 2 needs 1, 2 and 6. So 1, 2, 3, 4 passes for body 1 and fails for body 2.
int CCommonProcess::CheckLightPathPorts(const CDummyData& data, uint16_t port1, uint16_t port2, uint16_t port3,
                                        uint16_t port4) {
    const uint16_t ports[4] = {port1, port2, port3, port4};
    bool present[7] = {};
    for (uint16_t port : ports) {
        // The range tests come first so that present is not indexed outside its seven entries.
        if (port < 1 || port > 6 || present[port]) {
            return 1;
        }
        present[port] = true;
    }
    switch (data.Device.QxEMain) {
    case 1:
        return present[1] && present[2] && !present[6] ? 0 : 1;
    case 2:
        return present[1] && present[2] && present[6] ? 0 : 1;
    default:
        return 1;
    }
}

// Prefers the current position if it holds no analyzer, otherwise the lowest such position. With
// an analyzer at 1 and the turret at a free position 4, the loop stores 2 and the last line
// replaces it with 4. If all six hold analyzers, the earlier FirstNotAnalyPos remains.
void CCommonProcess::FindAnalyzerPosition(CDummyData& data) {
    FilterTurretsBlock& turrets = data.FilterTurrets;
    int32_t candidate = turrets.FirstNotAnalyPos;
    for (int position = 1; position <= 6; ++position) {
        if (!IsAnaly(data, position)) {
            candidate = position;
            turrets.FirstNotAnalyPos = position;
            break;
        }
    }
    const int32_t current = turrets.Filter1.PositionStatus;
    if (current == candidate) {
        return;
    }
    // A current position off the turret holds no block, so the candidate stands.
    const bool currentUsable = current >= 1 && current <= 6 && !IsAnaly(data, current);
    turrets.FirstNotAnalyPos = currentUsable ? current : candidate;
}

// Reads at most two digits and ignores what follows. "A" gives 10, "1F" gives 31 and an empty text
// gives 0 with success. On a bad digit the caller's value is not written.
int CCommonProcess::ParseHexByte(const char* text, BYTE* value) {
    int digits[2] = {0, 0};
    int count = 0;
    for (; count < 2 && text[count] != '\0'; ++count) {
        if (!kp::text::IsHexDigit(text[count])) {
            return 1;
        }
        digits[count] = HexDigitValue(text[count]);
    }
    *value = static_cast<BYTE>(count == 2 ? 16 * digits[0] + digits[1] : digits[0]);
    return 0;
}

// Splits the field by place, not by separator: characters 0 to 3 are the first number, 4 is
// skipped unchecked, and the second starts at 5. "0.30-0.90" passes, while "0.30-" fails because
// its second part is empty.
int CCommonProcess::CheckNAText(const char* text) {
    constexpr size_t kField = 11;  // the record's aperture field
    const size_t length = strnlen(text, kField);
    if (CheckNAPart(text, length < 4 ? length : 4) != 0) {
        return 1;
    }
    // Positions 5 to 11 hold a second number only when the text goes on past position 5.
    if (length > 4) {
        const size_t rest = length > 5 ? length - 5 : 0;
        return CheckNAPart(text + (length > 5 ? 5 : length), rest < 4 ? rest : 4);
    }
    return 0;
}

// A character that is no hex digit also gives 0, so callers that must tell it from '0' check
// beforehand.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return 0;
}

// Works inside the caller's buffer: "0x1F" is left as "1F". The default is returned only when the
// prefix is missing; bad digits after a prefix give 0.
BYTE ParseHexField(char* text, BYTE defaultValue) {
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return defaultValue;
    }
    size_t n = 0;
    while (n < 2 && text[2 + n] != '\0') {
        text[n] = text[2 + n];
        ++n;
    }
    text[n] = '\0';
    BYTE value = 0;
    return CCommonProcess::ParseHexByte(text, &value) == 0 ? value : 0;
}

// Accepts "1", "1." and "1.4" but not "14" or ".4". Only the first three characters decide.
int CheckNAPart(const char* text, size_t length) {
    const std::string_view part(text, length);
    if (part.empty() || !kp::text::IsDecimalDigit(part[0])) {
        return 1;
    }
    if (part.size() == 1) {
        return 0;
    }
    if (part[1] != '.') {
        return 1;
    }
    return part.size() == 2 || kp::text::IsDecimalDigit(part[2]) ? 0 : 1;
}

// Here 1 means accepted, the reverse of the CheckNAText and ParseHexByte results. In mode 1, n
// includes the "0x", so n = 4 tests two digits; an uppercase "0X" is refused. An unknown mode
// returns 1 without looking at the text.
int CheckHexText(const char* text, int n, int mode) {
    int first = 0;
    if (mode == 1) {
        if (text[0] != '0' || text[1] != 'x') {
            return 0;
        }
        first = 2;
    } else if (mode != 0) {
        return 1;
    }
    for (int i = first; i < n; ++i) {
        if (!kp::text::IsHexDigit(text[i])) {
            return 0;  // also stops at the terminator
        }
    }
    return 1;
}

// Copies the bit pattern rather than converting the number: 1.0f gives 0x3F800000.
int32_t FloatToBits(float x) {
    int32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}
