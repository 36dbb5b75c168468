// The commands of each microscope slot that still wait for their reply, the check of each reply
// against them, and the re-sends of commands whose replies went missing or came back wrong.
#pragma once

#include "platform/base/types.h"

namespace qxs {

// ResponseCheck's verdicts.
inline constexpr int kNullReply = -1;
inline constexpr int kBadReply = 1;
inline constexpr int kReplyAccepted = 0;

// Re-send flags of an entry.
inline constexpr BYTE kResendMissing = 254;
inline constexpr BYTE kResendWrongReply = 255;

// 1 when the written packet was recorded (never command 0x26 nor a sequence with bit 15).
int AddPendingCommand(int slot, const BYTE* packet);
int ResponseCheck(int slot, const BYTE* reply);
int IsNullResponse(int slot, const BYTE* reply);
int CheckReSendPending(const char* tag, int slot);
int ReSend_BadResponse(const char* tag, int slot);
int ReSendPendingCommands(const char* tag, int slot);
int ResetReSendCmd(int slot);
int GetPendingCount(int slot);
// The flag of entry `index` (for tests and the log); 0 when there is none.
BYTE GetPendingFlag(int slot, int index);
int GetBadReplyCount(int slot);

// "CmdWaitTime": only values above 0 are taken.
void SetCmdWaitTime(int milliseconds);
int GetCmdWaitTime();
// The one-shot delay a 0x26 write arms: true (and disarmed) when it was armed.
bool TakeCommandDelay();

void ResetBadReplyCounts();

}  // namespace qxs
