/*
 * Answers read commands from the version records and reads or writes groups of rows in one shared
 * table of button records. Each button handler names a group, an upper limit and a field of the
 * record, and leaves the work to StoreWords or ReadWords. A write is checked in full before
 * anything is stored and then refreshes pages under its own key. Version handlers are templates on
 * the record number, and a macro writes three table rows for each of the ten records.
 */
#include "simulator/accessories/firmware_buttons.h"

#include <cstring>

#include "simulator/engine/command_process.h"
#include "simulator/engine/packet_bytes.h"

namespace {

// The record number comes from the device code's high four bits; the request is not read.
template <int N>
int Version(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const FirmwareVersion& v = e.Data().Versions[N];
    if (v.Version[0] == '\0') {
        return e.Fail(kErrGotValue, reply, length);
    }
    // The version text is always answered as six bytes, with no terminator of its own.
    std::memcpy(reply, v.Version, 6);
    length = 6;
    return 0;
}

// No check is made here: the stored number is returned as it stands, and the command cannot fail.
template <int N>
int Checksum(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    Put16(reply, e.Data().Versions[N].Checksum);
    length = 2;
    return 0;
}

template <int N>
int ProgramName(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const FirmwareVersion& v = e.Data().Versions[N];
    const size_t n = strnlen(v.ProgramName, sizeof v.ProgramName);
    // A name must have one to eight characters. A longer one is refused rather than cut, because
    // the reply has room for exactly eight.
    if (n == 0 || n > 8) {
        return e.Fail(kErrGotValue, reply, length);
    }
    std::memcpy(reply, v.ProgramName, 8);
    length = 8;
    return 0;
}

// Rows of the button records per group.
struct Group {
    int first;
    int count;
};
// The groups share one table without overlapping: remote 0 to 5, ergonomic 6 to 15, left 16 to 19,
// front 20 to 27, right 28 to 33. Changing a count means moving the groups behind it.
constexpr Group kRemote{0, 6};
constexpr Group kErgo{6, 10};
constexpr Group kMainGroups[3] = {{28, 6}, {20, 8}, {16, 4}};  // right, front, left

// Checks `n` request words against `max`, then stores the first `used` of them.
int StoreWords(CCommandProcess& e, const uint8_t* q, uint8_t* reply, uint16_t& length, Group g, int n, int32_t max,
               int32_t ButtonRecord::*field, uint16_t key) {
    // A separate first pass, so that one bad word leaves all buttons unchanged. `n` must be at
    // least the group's count, because the second loop reads that many words. For the left group
    // all eight words must be 0 or 1, yet only the first four are stored.
    for (int i = 0; i < n; ++i) {
        if (Get16(q + 2 * i) > max) {
            return e.Fail(kErrOutOfRange, reply, length);
        }
    }
    for (int i = 0; i < g.count; ++i) {
        e.Data().Buttons[g.first + i].*field = Get16(q + 2 * i);
    }
    e.RefreshPages(key);
    return 0;
}

int ReadWords(CCommandProcess& e, uint8_t* reply, uint16_t& length, Group g, int32_t max,
              int32_t ButtonRecord::*field) {
    for (int i = 0; i < g.count; ++i) {
        const int32_t v = e.Data().Buttons[g.first + i].*field;
        // Stored values are checked too, so one outside the range is reported as an error instead
        // of being sent to the host.
        if (v < 0 || v > max) {
            length = 0;
            return e.Fail(kErrGotValue, reply, length);
        }
        Put16(reply + 2 * i, static_cast<uint32_t>(v));
    }
    length = static_cast<uint16_t>(2 * g.count);
    return 0;
}

int SetMainItems(CCommandProcess& e, uint8_t* q, uint8_t* reply, uint16_t& length) {
    // The first word picks one of the three entries of kMainGroups, hence the limit of 2; the
    // flags begin two bytes later.
    const int group = Get16(q);
    if (group > 2) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    // All eight flags are checked whatever the group uses.
    return StoreWords(e, q + 2, reply, length, kMainGroups[group], 8, 1, &ButtonRecord::Item, 0x03F0);
}

int GetMainItems(CCommandProcess& e, uint8_t* q, uint8_t* reply, uint16_t& length) {
    const int group = Get16(q);
    if (group > 2) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    return ReadWords(e, reply, length, kMainGroups[group], 1, &ButtonRecord::Item);
}

int SetRemoteItems(CCommandProcess& e, uint8_t* q, uint8_t* reply, uint16_t& length) {
    return StoreWords(e, q, reply, length, kRemote, kRemote.count, 1, &ButtonRecord::Item, 0x03F1);
}
int GetRemoteItems(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return ReadWords(e, reply, length, kRemote, 1, &ButtonRecord::Item);
}
int SetErgoItems(CCommandProcess& e, uint8_t* q, uint8_t* reply, uint16_t& length) {
    return StoreWords(e, q, reply, length, kErgo, kErgo.count, 1, &ButtonRecord::Item, 0x03F2);
}
int GetErgoItems(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return ReadWords(e, reply, length, kErgo, 1, &ButtonRecord::Item);
}
// Function numbers run from 0 to 98; the reader below applies the same limit.
int SetRemoteFunctions(CCommandProcess& e, uint8_t* q, uint8_t* reply, uint16_t& length) {
    return StoreWords(e, q, reply, length, kRemote, kRemote.count, 98, &ButtonRecord::Function, 0x03F5);
}
int GetRemoteFunctions(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    return ReadWords(e, reply, length, kRemote, 98, &ButtonRecord::Function);
}
int SetErgoFunctions(CCommandProcess& e, uint8_t* q, uint8_t* reply, uint16_t& length) {
    return StoreWords(e, q, reply, length, kErgo, kErgo.count, 98, &ButtonRecord::Function, 0x03F6);
}
// Reading the ergonomic functions acknowledges the change the panel flagged.
int GetErgoFunctions(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    // The flag is cleared only after a successful read, so a failed one leaves the change still to
    // be acknowledged.
    if (ReadWords(e, reply, length, kErgo, 98, &ButtonRecord::Function) != 0) {
        return 1;
    }
    e.Data().Runtime.PanelFlag = 0;
    return 0;
}

// The record number fills the high four bits of the device code: record 3 gets 0x31 for its
// version, 0x32 for its checksum and 0x33 for its program name.
#define KP_VERSION_ROWS(n)                                                        \
    {Key(0x08, (n) << 4 | 1), 0, Version<n>}, {Key(0x08, (n) << 4 | 2), 0, Checksum<n>}, \
        {Key(0x08, (n) << 4 | 3), 0, ProgramName<n>}

constexpr DispatchRow kFirmwareButtonRows[] = {
    KP_VERSION_ROWS(0), KP_VERSION_ROWS(1), KP_VERSION_ROWS(2), KP_VERSION_ROWS(3), KP_VERSION_ROWS(4),
    KP_VERSION_ROWS(5), KP_VERSION_ROWS(6), KP_VERSION_ROWS(7), KP_VERSION_ROWS(8), KP_VERSION_ROWS(9),
    {Key(0x03, 0xF0), 0, SetMainItems},       {Key(0x0B, 0xF0), 0, GetMainItems},
    {Key(0x03, 0xF1), 0, SetRemoteItems},     {Key(0x0B, 0xF1), 0, GetRemoteItems},
    {Key(0x03, 0xF2), 0, SetErgoItems},       {Key(0x0B, 0xF2), 0, GetErgoItems},
    {Key(0x03, 0xF5), 0, SetRemoteFunctions}, {Key(0x0B, 0xF5), 0, GetRemoteFunctions},
    {Key(0x03, 0xF6), 0, SetErgoFunctions},   {Key(0x0B, 0xF6), 0, GetErgoFunctions},
};

#undef KP_VERSION_ROWS

}  // namespace

std::span<const DispatchRow> FirmwareButtonRows() { return kFirmwareButtonRows; }
