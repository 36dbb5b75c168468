// DecodeReply: the reply packet as the comma-separated text GetStringData returns.
#include <cstdio>
#include <string>
#include <vector>

#include "server/codec/packet_bytes.h"
#include "server/codec/packet_codec.h"
#include "platform/text/big_endian.h"
#include "platform/text/c_locale.h"

namespace qxs {

namespace {

// Collects payload values as one comma-separated text. Offsets count from the payload's start, not
// the packet's, and are not checked against its 48 bytes. The object points into the reply, so the
// packet must outlive it.
class Fields {
public:
    explicit Fields(const Packet& reply) : m_d(&reply[kPayloadOffset]) {}

    void U16(size_t k) { Add(std::to_string(Word(k))); }
    void U16s(size_t count)
    {
        for (size_t i = 0; i < count; ++i) U16(2 * i);
    }
    void S32(size_t k)
    {
        Add(std::to_string(kp::text::ReadSignedBigEndian32(m_d + k)));
    }
    void F32(size_t k)
    {
        Add(kp::text::FormatC("%f", double(BigEndianToFloat(m_d + k))));
    }
    void X16(size_t k)
    {
        // A 16-bit word needs at most four hex digits and the terminator.
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%x", unsigned(Word(k)));
        Add(buffer);
    }
    void Text(size_t k, size_t n)
    {
        // The bound n comes first because a text that fills its field has no zero byte to stop at.
        size_t len = 0;
        while (len < n && m_d[k + len] != 0) ++len;
        Add(std::string(reinterpret_cast<const char*>(m_d + k), len));
    }
    void Add(const std::string& field)
    {
        // A flag rather than a test for empty text: an empty first field still needs its comma, so
        // "" followed by 5 gives ",5".
        if (!m_first) m_text += ',';
        m_text += field;
        m_first = false;
    }
    const BYTE* Data() const { return m_d; }
    std::string& Result() { return m_text; }

private:
    unsigned Word(size_t k) const { return kp::text::ReadBigEndian16(m_d + k); }

    const BYTE* m_d;
    std::string m_text;
    bool m_first = true;
};

bool In(BYTE device, std::initializer_list<BYTE> devices)
{
    for (BYTE d : devices)
        if (d == device) return true;
    return false;
}

// The device code alone selects the layout; a code not listed adds no field and leaves the text
// empty.
void DecodeSetting(BYTE device, Fields& f)  // 09 and 0B
{
    if (device == 0xE0) {
        f.Text(0, 8);
        // The word at offset 8, between the first text and these four, is not reported.
        for (size_t k : {10, 12, 14, 16}) f.X16(k);
        f.Text(18, 9);
    } else if (In(device, {0xE1, 0xE3, 0xE5, 0xE7, 0xE9, 0xF9, 0xFB, 0xFD, 0xFF})) {
        f.U16(0);
    } else if (In(device, {0xE2, 0xE4})) {
        f.Text(0, 5);
    } else if (device == 0xFC) {
        f.Text(0, 6);
    } else if (In(device, {0xE6, 0xE8})) {
        f.Text(0, 9);
    } else if (device == 0xF8) {
        f.Text(0, 14);
    } else if (device == 0xFA) {
        f.Text(0, 4);
    } else if (device == 0xF0) {
        f.U16s(8);
    } else if (In(device, {0xF1, 0xF5})) {
        f.U16s(6);
    } else if (In(device, {0xF2, 0xF6})) {
        f.U16s(10);
    }
}

void DecodeProgramStep(Fields& f)  // 0CEA
{
    char head[16];
    // Bytes 0x24 and 0x0A give "24,a": the first in upper case, the second in lower case, neither
    // zero-padded.
    std::snprintf(head, sizeof head, "%X,%x", unsigned(f.Data()[0]), unsigned(f.Data()[1]));
    std::string text = head;
    // The head already holds a comma, so this one call adds two fields.
    f.Add(text);
    // The comma keeps the digits of the two bytes apart, so "24" matches only when one of them is
    // exactly 0x24. Bytes 0x02 and 0x4A give "2,4a", which does not match. Either byte may select
    // the branch, and 0x24 wins over 0x2A.
    if (text.find("24") != std::string::npos) {
        // Fixed zeros stand in for the payload values, so that every branch yields five fields.
        f.Add("0,0,0");
    } else if (text.find("2A") != std::string::npos || text.find("2a") != std::string::npos) {
        f.U16(2);
        f.U16(4);
        f.U16(6);
    } else {
        // The signed value takes bytes 2 to 5, which is why the next word starts at 6.
        f.S32(2);
        f.U16(6);
        f.U16(8);
    }
}

// Number of consecutive 16-bit words to report; 0 for an unlisted device gives an empty text.
size_t PositionValues(BYTE device)  // 19
{
    if (In(device, {0xA8, 0xAC, 0xAF, 0xB5})) return 1;
    if (In(device, {0xB1, 0xB2, 0xB3, 0xB4})) return 2;
    if (device == 0xA9) return 4;
    if (device == 0xA2) return 5;
    if (In(device, {0xA0, 0xA3, 0xA4, 0xAB})) return 6;
    if (In(device, {0xA5, 0xA6})) return 8;
    return 0;
}

}  // namespace

// The command code picks the layout and, for many codes, the device code refines it. Neither the
// reply kind nor the check word is looked at here, so an error reply would be laid out like a
// final one.
int PacketCodec::DecodeReply(std::string& text) const
{
    const BYTE code = ReplyCommandCode(m_reply);
    const BYTE device = m_reply[kDeviceCodeOffset];
    Fields f(m_reply);

    switch (code) {
    case 0x08:
        // By the last hex digit of the device code.
        if ((device & 0x0F) == 1) f.Text(0, 6);
        if ((device & 0x0F) == 2) f.U16(0);
        if ((device & 0x0F) == 3) f.Text(0, 8);
        break;
    case 0x09:
    case 0x0B: DecodeSetting(device, f); break;
    case 0x0C:
        if (device == 0xEA) DecodeProgramStep(f);
        if (device == 0xEB || device == 0xEC) f.U16(0);
        if (device == 0xED) {
            f.S32(0);
            f.U16(4);
            f.U16(6);
        }
        break;
    case 0x19: f.U16s(PositionValues(device)); break;
    case 0x1A:
    case 0x1C:
    case 0x1D:
        f.U16(0);
        if (device == 0xB0) f.S32(2);
        break;
    case 0x1B:
        if (device == 0xB0) {
            f.U16(0);
            f.S32(2);
            f.U16(6);
        } else {
            f.U16s(6);
        }
        break;
    case 0x28:
        f.S32(0);
        f.S32(4);
        f.S32(8);
        // The fourth value sits at the same offset for each device, but these four codes carry it
        // as a float.
        if (In(device, {0xAB, 0xAC, 0xAD, 0xAE}))
            f.F32(12);
        else
            f.S32(12);
        break;
    case 0x29:
        f.S32(0);
        f.U16(4);
        f.U16(6);
        f.U16(8);
        break;
    case 0x1E:
        f.S32(0);
        f.S32(4);
        break;
    // 21 words take 42 of the 48 payload bytes, so the dump stays inside the payload.
    default: f.U16s(21); break;
    }
    text = std::move(f.Result());
    return 1;
}

}  // namespace qxs
