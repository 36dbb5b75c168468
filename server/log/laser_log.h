// The laser log: "debugLaser.txt" in the shared data folder, moved to "debugLaser.1.txt" once it
// holds 1050001 bytes or more. Callers queue lines; the laser log thread appends them.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

inline constexpr uint64_t kLaserLogMoveSize = 1050001;

// One laser line when `level` passes the log level; a leading "KavroLaserDevice::" is cut
// from the tag.
void WriteLaserDebugLog(const char* tag, const char* text, int level, int slot);
void WriteLaserDebugLogHex(const char* tag, const BYTE* bytes, int level, int count, int slot);
void WriteLaserDebugLogPacket(const char* tag, const BYTE* bytes, int level, int count, int packetType,
                              WORD command, int slot);

// Queues a finished line, starting the laser log thread when it has not been started. After
// the thread has ended the line is appended directly.
void QueueLaserDebugLogLine(const std::string& line);

// Moves a full "debugLaser.txt" aside. With `buildNames` the file names are made afresh and a
// missing log is created holding a single "\n".
void CheckLaserDebugFileSize(BOOL buildNames);

// Shutdown: once g_bClose is 1, let the thread write what is still queued and wait for it at
// most `waitMs`.
void EndLaserLogThread(DWORD waitMs);

}  // namespace qxs
