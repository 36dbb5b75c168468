/*
 * Serves reads and writes of five tables of fixed-size records that live in the engine's data.
 * Reads by record number and by custom index meet in ReplyObjective or ReplyText, which check the
 * record before filling the reply. Writes accept a custom index only, check the whole request
 * first, then change the record and refresh the pages. Templates stamp out the handlers for the
 * four simpler tables, so that each row of the dispatch table gets a plain function. Text goes
 * into the reply without a terminator and relies on the reply being zeroed beforehand.
 */
#include "simulator/accessories/element_database.h"

#include <cstring>

#include "simulator/engine/command_process.h"
#include "simulator/engine/packet_bytes.h"

namespace {

// The catalogue takes records 0 to 299, and the custom entries follow it.
constexpr int kCatalogue = 300;
// Added to a custom index to get its record: index 1 gives 300, index 10 gives 309.
constexpr int kFirstCustom = 299;  // custom index 1 is record 300
constexpr size_t kNameWidth = 10;
constexpr size_t kCodeWidth = 6;

// Texts that stand in a cleared entry. They are not empty, so reading a cleared record succeeds
// and returns dashes, where a record with an empty text is answered with kErrGotValue.
constexpr char kObjectivePlaceholder[] = "--------";
constexpr char kNamePlaceholder[] = "---------";
constexpr char kCodePlaceholder[] = "-----";
constexpr char kNAPlaceholder[] = "0.00";

// A request's text field of `width` characters into a record's field, zero-filled behind it.
template <size_t N>
void CopyField(char (&to)[N], const uint8_t* from, size_t width) {
    static_assert(N > 1);
    std::memset(to, 0, N);
    // At most N - 1 bytes are copied, so the last zero from the memset stays as the terminator
    // even when the request fills the whole width.
    std::memcpy(to, from, width < N ? width : N - 1);
}

// A stored text into the zeroed reply: at most `width` characters, never past the field.
void PutText(uint8_t* reply, const char* text, size_t width) {
    std::memcpy(reply, text, strnlen(text, width));
}

template <size_t N>
void SetText(char (&to)[N], const char* text) {
    static_assert(N > 1);
    std::strncpy(to, text, N - 1);
    // strncpy writes no terminator when the text has N - 1 characters or more, so the last byte is
    // set by hand.
    to[N - 1] = '\0';
}

// Guards the addition to kFirstCustom: without it a request could reach catalogue records or run
// past the end of the table.
bool CustomIndex(int32_t index) { return index >= 1 && index <= 10; }

// ---- Objectives (E0) ----

ObjectiveRecord* Objectives(CDummyData& d) { return d.Nosepiece.Objectives; }

// Repeats the upper limits of WriteObjective for reading, since catalogue records do not pass
// through that handler.
bool IndexesValid(const ObjectiveRecord& r) {
    return r.Type <= 12 && r.Magnification <= 15 && r.Immersion <= 4 && r.LyraType <= 2;
}

// A name beginning with a blank clears the entry; the record's other values stay.
int WriteObjective(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    // The length is 2 on the failure paths and drops to 0 once the record has been stored.
    length = 2;
    const int32_t index = Get16(request);
    char name[kNameWidth + 1];
    // The request holds the index in bytes 0 and 1, the name from byte 2, four words at bytes 12
    // to 18 and the aperture text from byte 20.
    CopyField(name, request + 2, kObjectiveNameChars);
    const uint16_t type = Get16(request + 12);
    const uint16_t magnification = Get16(request + 14);
    const uint16_t immersion = Get16(request + 16);
    const uint16_t lyra = Get16(request + 18);
    char na[kNameWidth + 1];
    CopyField(na, request + 20, kApertureChars);
    // Everything is checked before the first store, so a refused request leaves the record as it
    // was. A clearing request must pass the same checks, although its type, magnification,
    // immersion, lyra and aperture values are then ignored.
    if (!CustomIndex(index) || name[0] == '\0' || type > 12 || magnification > 15 || immersion > 4 || lyra > 2 ||
        CCommonProcess::CheckNAText(na) != 0) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    ObjectiveRecord& r = Objectives(e.Data())[kFirstCustom + index];
    r.Number = kFirstCustom + index;
    if (name[0] == ' ') {
        SetText(r.Name, kObjectivePlaceholder);
        SetText(r.SecondName, kObjectivePlaceholder);
        r.Type = r.Magnification = r.Immersion = r.LyraType = 0;
        SetText(r.NA, kNAPlaceholder);
    } else {
        // Copies the whole 11-byte buffer with its terminator, so the record's field must be at
        // least that large; the same holds for the aperture below. SecondName is not changed by a
        // normal write.
        std::memcpy(r.Name, name, sizeof name);
        r.Type = static_cast<uint8_t>(type);
        r.Magnification = static_cast<uint8_t>(magnification);
        r.Immersion = static_cast<uint8_t>(immersion);
        r.LyraType = static_cast<uint8_t>(lyra);
        std::memcpy(r.NA, na, sizeof na);
    }
    e.RefreshPages(0x03E0);
    length = 0;
    return 0;
}

// Common end of both objective reads; `record` is a position in the table, not a custom index.
int ReplyObjective(CCommandProcess& e, int32_t record, uint8_t* reply, uint16_t& length) {
    length = 2;
    if (record < 0 || record >= kElementRecords) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    const ObjectiveRecord& r = Objectives(e.Data())[record];
    // An empty name or an index beyond its limit counts as an unusable record, which gets a
    // different error from a record number outside the table.
    if (r.Name[0] == '\0' || !IndexesValid(r)) {
        return e.Fail(kErrGotValue, reply, length);
    }
    if (CCommonProcess::CheckNAText(r.NA) != 0) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    // The reply is 28 bytes: ten for the name, four words at offsets 10 to 16, and ten for the
    // aperture text from offset 18.
    PutText(reply, r.Name, kNameWidth);
    Put16(reply + 10, r.Type);
    Put16(reply + 12, r.Magnification);
    Put16(reply + 14, r.Immersion);
    Put16(reply + 16, r.LyraType);
    PutText(reply + 18, r.NA, kNameWidth);
    length = 28;
    return 0;
}

// Takes the record number straight from the request, so custom entries can also be read here as
// 300 to 309.
int ReadObjective(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    return ReplyObjective(e, Get16(request), reply, length);
}

// Index 3, for example, reads record 302.
int ReadCustomObjective(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    const int32_t index = Get16(request);
    if (!CustomIndex(index)) {
        length = 2;
        return e.Fail(kErrOutOfRange, reply, length);
    }
    return ReplyObjective(e, kFirstCustom + index, reply, length);
}

// ---- Condensers and filter blocks (E2, E4): they go by their code text ----

ElementRecord* Condensers(CDummyData& d) { return d.Condenser.Records; }
ElementRecord* FilterBlocks(CDummyData& d) { return d.FilterTurrets.FilterBlocks; }

// Db picks the table and RefreshKey the key passed to RefreshPages; both are fixed at compile
// time, so the result has the signature the dispatch table needs.
template <ElementRecord* (*Db)(CDummyData&), uint16_t RefreshKey>
int WriteCoded(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const int32_t index = Get16(request);
    char code[kCodeWidth + 1];
    CopyField(code, request + 2, kElementCodeChars);
    if (!CustomIndex(index) || code[0] == '\0') {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    ElementRecord& r = Db(e.Data())[kFirstCustom + index];
    r.Number = kFirstCustom + index;
    // Clearing resets name and code, while a normal write replaces the code only. An entry cleared
    // and then written again therefore keeps the dashes as its name.
    if (code[0] == ' ') {
        SetText(r.Name, kNamePlaceholder);
        SetText(r.Code, kCodePlaceholder);
    } else {
        std::memcpy(r.Code, code, sizeof code);
    }
    e.RefreshPages(RefreshKey);
    length = 0;
    return 0;
}

// ---- Excitation and barrier filters (E6, E8): they go by their name ----

FilterRecord* ExcitationFilters(CDummyData& d) { return d.EXFilter.Records; }
FilterRecord* BarrierFilters(CDummyData& d) { return d.BAFilter.Records; }

// Counterpart of WriteCoded for tables known by name: up to ten characters are taken, and a
// leading blank puts the placeholder back.
template <FilterRecord* (*Db)(CDummyData&), uint16_t RefreshKey>
int WriteNamed(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    length = 2;
    const int32_t index = Get16(request);
    char name[kNameWidth + 1];
    CopyField(name, request + 2, kFilterNameChars);
    if (!CustomIndex(index) || name[0] == '\0') {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    FilterRecord& r = Db(e.Data())[kFirstCustom + index];
    r.Number = kFirstCustom + index;
    if (name[0] == ' ') {
        SetText(r.Name, kNamePlaceholder);
    } else {
        std::memcpy(r.Name, name, sizeof name);
    }
    e.RefreshPages(RefreshKey);
    length = 0;
    return 0;
}

// ---- Text reads of E2 to E8 ----

const char* CondenserRecordCode(CDummyData& d, int record) { return d.Condenser.Records[record].Code; }
const char* FilterBlockRecordCode(CDummyData& d, int record) { return d.FilterTurrets.FilterBlocks[record].Code; }
const char* ExcitationName(CDummyData& d, int record) { return d.EXFilter.Records[record].Name; }
const char* BarrierName(CDummyData& d, int record) { return d.BAFilter.Records[record].Name; }

using TextOf = const char* (*)(CDummyData&, int);

// Common end of the text reads. The reply always has the full width on success: a code of "AB" at
// width 6 gives two characters and four zero bytes.
int ReplyText(CCommandProcess& e, int32_t record, TextOf text, size_t width, uint8_t* reply, uint16_t& length) {
    length = 2;
    if (record < 0 || record >= kElementRecords) {
        return e.Fail(kErrOutOfRange, reply, length);
    }
    const char* t = text(e.Data(), record);
    if (t[0] == '\0') {
        return e.Fail(kErrGotValue, reply, length);
    }
    PutText(reply, t, width);
    length = static_cast<uint16_t>(width);
    return 0;
}

template <TextOf Text, size_t Width>
int ReadText(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    return ReplyText(e, Get16(request), Text, Width, reply, length);
}

// Turns a custom index from 1 to 10 into its record; an index outside that range is refused here,
// before the table is touched.
template <TextOf Text, size_t Width>
int ReadCustomText(CCommandProcess& e, uint8_t* request, uint8_t* reply, uint16_t& length) {
    const int32_t index = Get16(request);
    if (!CustomIndex(index)) {
        length = 2;
        return e.Fail(kErrOutOfRange, reply, length);
    }
    return ReplyText(e, kFirstCustom + index, Text, Width, reply, length);
}

// The leading catalogue records that carry a name.
template <FilterRecord* (*Db)(CDummyData&)>
int CountCatalogue(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    const FilterRecord* records = Db(e.Data());
    int n = 0;
    // Stops at the first record without a name, so a gap ends the count: with records 0 to 41
    // named and 42 empty the answer is 42, whatever follows. Custom records are never counted.
    while (n < kCatalogue && records[n].Name[0] != '\0') {
        ++n;
    }
    Put16(reply, static_cast<uint32_t>(n));
    length = 2;
    return 0;
}

// The refresh key of each write repeats the key of its row, so a new write row needs both set
// alike.
constexpr DispatchRow kElementDatabaseRows[] = {
    {Key(0x03, 0xE0), 0, WriteObjective},
    {Key(0x09, 0xE0), 0, ReadObjective},
    {Key(0x0B, 0xE0), 0, ReadCustomObjective},
    {Key(0x03, 0xE2), 0, WriteCoded<Condensers, 0x03E2>},
    {Key(0x09, 0xE2), 0, ReadText<CondenserRecordCode, kCodeWidth>},
    {Key(0x0B, 0xE2), 0, ReadCustomText<CondenserRecordCode, kCodeWidth>},
    {Key(0x03, 0xE4), 0, WriteCoded<FilterBlocks, 0x03E4>},
    {Key(0x09, 0xE4), 0, ReadText<FilterBlockRecordCode, kCodeWidth>},
    {Key(0x0B, 0xE4), 0, ReadCustomText<FilterBlockRecordCode, kCodeWidth>},
    {Key(0x03, 0xE6), 0, WriteNamed<ExcitationFilters, 0x03E6>},
    {Key(0x09, 0xE6), 0, ReadText<ExcitationName, kNameWidth>},
    {Key(0x0B, 0xE6), 0, ReadCustomText<ExcitationName, kNameWidth>},
    {Key(0x09, 0xE7), 0, CountCatalogue<ExcitationFilters>},
    {Key(0x03, 0xE8), 0, WriteNamed<BarrierFilters, 0x03E8>},
    {Key(0x09, 0xE8), 0, ReadText<BarrierName, kNameWidth>},
    {Key(0x0B, 0xE8), 0, ReadCustomText<BarrierName, kNameWidth>},
    {Key(0x09, 0xE9), 0, CountCatalogue<BarrierFilters>},
};

}  // namespace

std::span<const DispatchRow> ElementDatabaseRows() { return kElementDatabaseRows; }
