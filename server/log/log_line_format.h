// The text of every log line (without its line end).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/clock.h"
#include "platform/base/types.h"

namespace qxs {

// "%04d-%02d-%02d %02d:%02d:%02d.%03d <log>[%d] %s:: %s :<%d>" with <log> "Qx" or "Q5".
// Tag and text are escaped here.
std::string FormatEventLine(std::string_view log, const SYSTEMTIME& time, int slot, std::string_view tag,
                            std::string_view text, int level);

// The same line appended to `out`, in two parts around its text, so that a caller can write
// the text straight into the line: "<time> <log>[<slot>] <tag>:: " and " :<<level>>".
void AppendEventLineHead(std::string& out, std::string_view log, const SYSTEMTIME& time, int slot,
                         std::string_view tag);
void AppendEventLineTail(std::string& out, int level);
// `text` with control characters (C0, DEL and C1) as escapes: \r \n \t, else \xNN (C1:
// \u00NN), so a text from a client can never start a line of its own.
void AppendEscaped(std::string& out, std::string_view text);

// Two upper-case hex digits per byte; "" for a count of 0 or less.
std::string HexText(const BYTE* bytes, int count);
void AppendHex(std::string& out, const BYTE* bytes, int count);

// "%s:[%04X] <OK>" (type 0 or 1), "<NG>" (3), "<-->" (10); "" for any other type.
std::string PacketTag(std::string_view tag, int packetType, WORD command);

// A laser tag without its leading "KavroLaserDevice::".
std::string_view LaserTag(std::string_view tag);

// "9-0,<seconds>.<ms, width 3>,             Version,<version>"; "" without a version.
std::string FormatVersionLine(int64_t unixMillis, std::string_view version);

std::string FormatMemoryLine(const SYSTEMTIME& time, uint64_t workingSetBytes);
std::string FormatCloseSeenLine(const SYSTEMTIME& time);
std::string FormatProcessEndLine(const SYSTEMTIME& time);

}  // namespace qxs
