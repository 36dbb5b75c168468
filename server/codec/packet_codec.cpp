/*
 * Frames a command: header first, check word last. The header step clears the whole packet, and
 * the sum covers words 0 to 60, so a later change to those bytes makes it stale.
 */
#include "server/codec/packet_codec.h"

#include "server/codec/packet_bytes.h"

namespace qxs {

void PacketCodec::BuildPacketHeader(int probe, int slot, BYTE statusByte2)
{
    m_command.fill(0);
    StoreBigEndian(kHeaderWord, &m_command[kHeaderWordOffset], 2);
    StoreBigEndian(kServerAddress, &m_command[kSourceOffset], 2);
    if (slot != 0 && (statusByte2 & 1)) StoreBigEndian(kControllerRouting, &m_command[kRoutingOffset], 2);

    // 1, 2, ..., 32767, 1, ...: never 0 once a command went out, never into the probe bit.
    m_sequence = m_sequence >= kLastSequence ? 1 : WORD(m_sequence + 1);
    // After sequence 4 a probe sends 0x8005, while the counter itself keeps 5.
    StoreBigEndian(m_sequence | (probe == 1 ? kProbeBit : 0), &m_command[kSequenceOffset], 2);
}

void PacketCodec::SetPacketChecksum()
{
    StoreBigEndian(PacketChecksum(m_command), &m_command[kChecksumOffset], 2);
}

}  // namespace qxs
