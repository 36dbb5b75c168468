/*
 * Turns one text reply into the bits that a status page would carry for it. The reply is split
 * into up to four numbers, and the code at the start of the command picks the bytes and the
 * layout. Some rows assign a whole byte and others OR into it, so a caller that builds a page must
 * start from a zeroed image and ask the assigning codes first.
 */
#include "server/device/status_code_packing.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/text/big_endian.h"
#include "platform/text/comma_fields.h"
#include "server/log/log_settings.h"

namespace qxs {

namespace {

// The cast keeps the low 32 bits, so a negative number is stored in two's complement: -1 becomes
// four bytes of 0xFF.
void Store32(BYTE* p, int64_t v) { kp::text::WriteBigEndian32(p, uint32_t(v)); }

void Store16(BYTE* p, int64_t v) { kp::text::WriteBigEndian16(p, uint32_t(v)); }

// The bytes 8 and 9 form of "29A3" and "29A4".
BYTE CassetteByte(int64_t s, int64_t x4)
{
    // The values 1 and 2 change places in the low bits: 1 adds 2, and 2 adds 1. Other values are
    // ORed in as they are.
    if (x4 == 1) return BYTE(s + 2);
    if (x4 == 2) return BYTE(s + 1);
    return BYTE(s | x4);
}

// The bytes 19 and 20 form of "29AD" and "29AE": unchanged unless x4 is 1 or 2.
void DriveByte(BYTE& byte, int64_t x2, int64_t x3, int64_t x4)
{
    const int64_t v = ((x2 * 8) | x3) * 16;
    if (x4 == 1) byte = BYTE(v);
    else if (x4 == 2) byte = BYTE(v + 1);
}

}  // namespace

void PackStatusCode(std::string_view command, std::string_view reply, BYTE* image)
{
    if (!image || command.empty()) return;
    // Fields that a short reply lacks count as zero.
    int64_t x[4] = {0, 0, 0, 0};
    const std::vector<std::string> fields = kp::text::SplitAtCommas(reply);
    for (size_t i = 0; i < 4 && i < fields.size(); ++i) x[i] = int64_t(ParseDecimalSetting(fields[i].c_str()));
    // 64-bit: saturated 32-bit numbers times 128 must not overflow.
    const int64_t x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3];
    std::string upper(command);
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string code4 = upper.substr(0, 4);
    // Two rows need the argument as well as the code, so they compare six characters.
    const std::string code6 = upper.substr(0, 6);
    // x2 lands in bit 7 and x1 starts at bit 2, which leaves bits 0 and 1 for x4. For x1 = 2 and
    // x2 = 1 this is (32 + 2) * 4 = 136, or 0x88.
    const int64_t s = (x2 * 32 + x1) * 4;

    if (code4 == "29A0") image[6] = BYTE(s | x4);
    else if (code4 == "29A1") image[6] = BYTE(x4 == 1 ? (s | 2) : s);
    else if (code4 == "29A2") image[7] = BYTE(s | x4);
    else if (code4 == "29A3") image[8] = CassetteByte(s, x4);
    else if (code4 == "29A4") image[9] = CassetteByte(s, x4);
    else if (code4 == "29A5") image[10] = BYTE(s | x4);
    else if (code4 == "29A6") image[11] = BYTE(s | x4);
    else if (code4 == "29A7") image[12] = BYTE(s | x4);
    else if (code4 == "29A8") {
        // This assigns the whole byte, while "1CA8" ORs into it. Asked in the other order, the
        // "1CA8" bits would be lost.
        image[13] = BYTE((((x2 * 8) | x3) * 16) | x4);
        Store32(image + 36, x1);
    } else if (code4 == "1CA8") image[13] = BYTE(image[13] | (x1 * 2));
    else if (code4 == "29A9") image[14] = BYTE(s | x4);
    else if (code4 == "29AB") {
        // An x3 of 3 is written as 0x40. The general form would give 3 * 16 = 0x30.
        image[18] = BYTE(x3 == 3 ? ((x2 * 128) | 0x40 | x4) : ((((x2 * 8) | x3) * 16) | x4));
        Store32(image + 40, x1);
    } else if (code4 == "29AC") {
        image[16] = BYTE(x4);
        Store16(image + 56, x1);
    } else if (code4 == "29AD") {
        DriveByte(image[19], x2, x3, x4);
        Store32(image + 44, x1);
    } else if (code4 == "29AE") {
        DriveByte(image[20], x2, x3, x4);
        Store32(image + 48, x1);
    } else if (code4 == "29AF") {
        // "29B0" later adds its bits to byte 21, so this assignment has to come before it.
        image[21] = BYTE((x3 * 4) | x4);
        image[17] = BYTE(x2 * 128);
        Store32(image + 52, x1);
    } else if (code4 == "29B0") {
        image[21] = BYTE(image[21] | (x2 * 16) | (x1 == 1 ? 2 : 0));
    } else if (code4 == "29B1") image[22] = BYTE(((x1 - 1) * 32) | x4);
    else if (code4 == "29B2") image[23] = BYTE(((x1 - 1) * 32) | x4);
    else if (code4 == "29B3") image[24] = BYTE(x4);
    else if (code4 == "29B4") image[25] = BYTE(x4);
    else if (code4 == "19B5") image[27] = BYTE(((x1 * 2) | x1) * 2);
    else if (code4 == "29B5") image[27] = BYTE(image[27] | (x1 * 8) | x4);
    else if (code4 == "29B6") Store16(image + 34, x1);
    else if (code4 == "29B9") image[28] = BYTE(((x1 - 1) * 32) | x4);
    else if (code4 == "29BA") {
        // One bit for each position: x1 = 3 gives 0x04. Outside 1 to 6 the byte keeps its value.
        if (x1 >= 1 && x1 <= 6) image[29] = BYTE(1 << (x1 - 1));
    } else if (code6 == "1CB0,1") {
        // x2 = 5 gives (2 * 4) | 1 = 9: the half in bits 2 and up, the remainder in bit 0. An x2
        // of 0 or 1 leaves the byte alone.
        if (x2 > 1) image[17] = BYTE(((x2 / 2) * 4) | (x2 % 2));
    } else if (code4 == "29BB") image[17] = BYTE(image[17] | (((x2 * 4) | x1) * 16));
    else if (code6 == "1BB0,1") image[31] = BYTE(image[31] | x2);
}

}  // namespace qxs
