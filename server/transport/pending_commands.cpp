/*
 * Tracks, per device slot, the commands written to the device that still wait for an answer, and
 * repeats those whose answers went wrong. AddPendingCommand stores a copy of the packet,
 * ResponseCheck removes the entry a reply matches or flags it, CheckReSendPending decides whether
 * a repeat is due, and ReSend_BadResponse writes the flagged entries again. The flags and the
 * slot's bad-reply count link these steps. The lists have no lock here, so calls for one slot must
 * not overlap.
 */
#include "server/transport/pending_commands.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/errors.h"
#include "platform/devices/device_file.h"
#include "platform/devices/usb/usb_requests.h"
#include "server/log/debug_log.h"
#include "platform/text/big_endian.h"
#include "server/text/command_code.h"
#include "server/transport/device_slots.h"
#include "server/transport/driver_error_text.h"
#include "server/transport/transport_timing.h"
#include "server/transport/usb_device_tables.h"
#include "server/transport/usb_discovery.h"

namespace qxs {

namespace {

// A write sends 62 of the 64 bytes in an entry's packet; AddPendingCommand copies the same number,
// so the last two stay zero.
constexpr DWORD kWriteSize = 62;

struct PendingEntry {
    int command;
    int device;
    BYTE resend;
    WORD sequence;
    BYTE packet[64];
};

struct SlotList {
    std::vector<PendingEntry> entries;
    int badReplies = 0;
};

struct Pending {
    std::array<SlotList, kDeviceSlotCount> slots;
    std::atomic<int> cmdWaitTime{0};
    std::atomic<bool> delayArmed{false};
};

Pending& P()
{
    // Never deleted, so the lists stay usable while other static objects are destroyed at exit.
    static Pending& pending = *new Pending;
    return pending;
}

SlotList* List(int slot) { return IsDeviceSlot(slot) ? &P().slots[static_cast<size_t>(slot)] : nullptr; }


bool WriteEntry(int slot, const PendingEntry& entry)
{
    DWORD returned = 0;
    return DeviceIoControl(GetDeviceHandle(slot), IOCTL_KAVRO_USB_WRITE, const_cast<BYTE*>(entry.packet), kWriteSize,
                           nullptr, 0, &returned, nullptr) != 0;
}

void LogReply(const char* text, const BYTE* reply, int slot, int code, WORD sequence, int count)
{
    WriteDebugLogPacket("ResponseCheck", reply, 1, 64, 3, static_cast<WORD>(code), slot);
    char line[80];
    std::snprintf(line, sizeof line, "%s [Seq:%X, ErrCnt=%d]", text, sequence, count);
    WriteDebugLog("ResponseCheck", line, 0, slot);
}

}  // namespace

int AddPendingCommand(int slot, const BYTE* packet)
{
    SlotList* list = List(slot);
    if (!list || !packet) return 0;
    // An empty list starts a new batch: bad replies counted for earlier commands must not weigh on
    // the new ones in CheckReSendPending.
    if (list->entries.empty()) list->badReplies = 0;
    // Command 0x26 is not tracked; it only arms the one-shot delay, and only while a wait time has
    // been set.
    if (packet[10] == 0x26) {
        if (P().cmdWaitTime > 0) P().delayArmed = true;
        return 0;
    }
    const WORD sequence = kp::text::ReadBigEndian16(packet + 6);
    if (sequence & 0x8000) return 0;
    PendingEntry entry{};
    entry.command = CommandCodeOf(packet);
    entry.device = packet[11];
    entry.resend = 0;
    entry.sequence = sequence;
    std::memcpy(entry.packet, packet, kWriteSize);
    list->entries.push_back(entry);
    return 1;
}

int IsNullResponse(int slot, const BYTE* reply)
{
    if (!IsDeviceSlot(slot) || !reply) return 0;
    return CommandCodeOf(reply) == 0 && reply[11] == 0 && kp::text::ReadBigEndian16(reply + 6) == 0 ? 1 : 0;
}

int ResponseCheck(int slot, const BYTE* reply)
{
    SlotList* list = List(slot);
    if (!list || !reply) return kReplyAccepted;
    const int command = CommandCodeOf(reply);
    const int device = reply[11];
    const WORD sequence = kp::text::ReadBigEndian16(reply + 6);
    const int code = command * 256 + device;
    // Tested before the search, because a null reply names no command: it raises the count but
    // flags no entry.
    if (IsNullResponse(slot, reply)) {
        ++list->badReplies;
        LogReply("Null response!!!", reply, slot, code, sequence, list->badReplies);
        return kNullReply;
    }
    for (auto it = list->entries.begin(); it != list->entries.end(); ++it) {
        // The sequence alone picks the entry; command and device then decide whether the reply is
        // right. A reply whose sequence matches no entry falls out of the loop and is accepted.
        if (it->sequence != sequence) continue;
        if (it->command == command && it->device == device) {
            list->entries.erase(it);
            return kReplyAccepted;
        }
        it->resend = kResendWrongReply;
        ++list->badReplies;
        LogReply("Bad response!!!", reply, slot, code, sequence, list->badReplies);
        return kBadReply;
    }
    return kReplyAccepted;
}

int CheckReSendPending(const char*, int slot)
{
    SlotList* list = List(slot);
    if (!list) return 0;
    // When the bad replies equal the waiting commands, the whole list is flagged, which is how
    // null replies lead to a repeat: three commands waiting and three null replies mark all three.
    // With two bad replies for three commands, only flags set earlier count.
    if (list->badReplies > 0 && list->badReplies == static_cast<int>(list->entries.size()))
        for (PendingEntry& e : list->entries) e.resend = kResendMissing;
    for (const PendingEntry& e : list->entries)
        if (e.resend) return 1;
    return 0;
}

int ReSend_BadResponse(const char* tag, int slot)
{
    SlotList* list = List(slot);
    if (!list) return 0;
    int resent = 0;
    for (PendingEntry& e : list->entries) {
        if (!e.resend) continue;
        char line[80];
        std::snprintf(line, sizeof line, "Bad Response --> Re-Send [%02x, %02x, Seq=%X]", e.command, e.device, e.sequence);
        WriteDebugLog(tag, line, 0, slot);
        TransportSleep(2);
        // A failed write keeps the flag, so the next call tries this entry again.
        if (WriteEntry(slot, e)) {
            e.resend = 0;
            ++resent;
        } else {
            GetDriverErrorName("ReSend_BadResponse", GetLastError(), slot);
        }
    }
    // Only successful repeats are taken off the count, never below 0: 3 bad replies and 2 repeats
    // leave 1.
    list->badReplies = list->badReplies > resent ? list->badReplies - resent : 0;
    return resent;
}

int ReSendPendingCommands(const char* tag, int slot)
{
    // The slot is checked before anything else, also before the alive request.
    SlotList* list = List(slot);
    if (!list) return 0;
    // With the device gone the list is emptied first, so the loop below writes nothing and the
    // result is 0.
    if (!IsDeviceAlive(slot)) {
        list->entries.clear();
        WriteDebugLog(tag, "Invalid Handle", 0, slot);
    }
    int result = 0;
    // Entries are written whatever their flag, and stay listed because their replies are still
    // due.
    for (const PendingEntry& e : list->entries) {
        char line[48];
        std::snprintf(line, sizeof line, "Re-Send [%02x, %02x]", e.command, e.device);
        WriteDebugLog(tag, line, 0, slot);
        TransportSleep(2);
        result = WriteEntry(slot, e) ? 1 : 0;
    }
    return result;
}

int ResetReSendCmd(int slot)
{
    SlotList* list = List(slot);
    if (!list) return 0;
    const int dropped = static_cast<int>(list->entries.size());
    for (const PendingEntry& e : list->entries) {
        char line[64];
        std::snprintf(line, sizeof line, "remove Re-Send [%02x, %02x, %X]", e.command, e.device, e.sequence);
        WriteDebugLog("ResetReSendCmd", line, 0, slot);
    }
    list->entries.clear();
    list->badReplies = 0;
    return dropped;
}

int GetPendingCount(int slot)
{
    SlotList* list = List(slot);
    return list ? static_cast<int>(list->entries.size()) : 0;
}

BYTE GetPendingFlag(int slot, int index)
{
    SlotList* list = List(slot);
    if (!list || index < 0 || index >= static_cast<int>(list->entries.size())) return 0;
    return list->entries[static_cast<size_t>(index)].resend;
}

int GetBadReplyCount(int slot)
{
    SlotList* list = List(slot);
    return list ? list->badReplies : 0;
}

void SetCmdWaitTime(int milliseconds)
{
    if (milliseconds > 0) P().cmdWaitTime = milliseconds;
}

int GetCmdWaitTime() { return P().cmdWaitTime; }

// The exchange reads and clears in one step, so one armed delay is taken by one caller only.
bool TakeCommandDelay() { return P().delayArmed.exchange(false); }

void ResetBadReplyCounts()
{
    for (SlotList& list : P().slots) list.badReplies = 0;
}

}  // namespace qxs
