// The command handler contract: one function per (command byte, device code), found by key.
#pragma once

#include <cstdint>
#include <span>

class CCommandProcess;

// request: the request payload (packet bytes 14 on); reply: a zeroed buffer of
// kHandlerReplySize bytes; length: 0 at entry. 0 = success (reply and length set), 1 = failure
// (reply holds the error code, length 2).
using CommandHandler = int (*)(CCommandProcess& engine, uint8_t* request, uint8_t* reply, uint16_t& length);

constexpr int kHandlerReplySize = 96;

struct DispatchRow {
    uint32_t key;       // (command byte << 8) | device code
    uint32_t ackKey;    // ((code | 0x80) << 8) | device code, or 0 when the acknowledged form is refused
    CommandHandler handler;
};

constexpr uint32_t Key(uint8_t command, uint8_t unit) { return static_cast<uint32_t>(command) << 8 | unit; }
constexpr uint32_t AckKey(uint8_t command, uint8_t unit) { return Key(static_cast<uint8_t>(command | 0x80), unit); }

// The rows the engine answers itself; LoadSettings adds them. The accessory modules' lists are
// handed in from above through CCommandProcess::AddRows.
std::span<const DispatchRow> OwnDispatchRows();
