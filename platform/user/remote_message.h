// A window message on its way to a window of another process (the WINMSG frame) and its answer:
//   request: u32 hwnd | u32 message | u64 wParam | u32 flags | u8 kind | lParam
//            kind 0: u64 number; kind 1: u32 length + UTF-8 text; kind 2: null text
//   reply:   i64 lresult | u32 last error (0: the window procedure ran)
// All integers little-endian.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/user/window_types.h"

namespace kp::user {

// Longest WM_SETTEXT text that crosses processes, in UTF-8 bytes.
constexpr size_t kMaxRemoteText = 64 * 1024;

struct RemoteMessage {
    enum Kind : uint8_t { kNumber = 0, kText = 1, kNullText = 2 };

    uint32_t hwnd = 0;
    uint32_t message = 0;
    uint64_t wParam = 0;
    uint32_t flags = 0;
    Kind kind = kNumber;
    uint64_t lParam = 0;  // kNumber
    std::string text;     // kText
};

struct RemoteReply {
    int64_t result = 0;
    uint32_t lastError = 0;
};

// Messages whose parameters are plain numbers: every application message (WM_USER and up)
// and the few system ones that carry no pointer. WM_SETTEXT crosses as text.
bool CrossesProcesses(UINT message);

std::vector<uint8_t> EncodeRemoteMessage(const RemoteMessage& m);
// False for a payload of the wrong size or kind, a text above the bound, a text for another
// message than WM_SETTEXT.
bool DecodeRemoteMessage(std::span<const uint8_t> payload, RemoteMessage& m);

std::vector<uint8_t> EncodeRemoteReply(const RemoteReply& r);
bool DecodeRemoteReply(std::span<const uint8_t> payload, RemoteReply& r);

}  // namespace kp::user
