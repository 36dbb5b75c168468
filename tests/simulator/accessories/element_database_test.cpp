// The optical-element database commands in scripted packet sessions.
#include <cstring>
#include <string>

#include "tests/simulator/accessories/packet_session.h"

namespace {

// High byte first, as words travel in the packets: 302 is 0x012E and gives the bytes 01 2E.
std::string Word16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// A text field of exactly `width` bytes, padded with NULs.
std::string Field(const char* text, size_t width) {
    // A text that fills the width gets no NUL, so "CustomObj1" takes its 10 bytes exactly; a
    // longer one is cut.
    std::string f(text, strnlen(text, width));
    f.resize(width, '\0');
    return f;
}

// The values of one objective entry, used both to build a write and to check a read.
struct Objective {
    const char* name;
    uint16_t type, magnification, immersion, lyra;
    const char* na;
};

// The payload is 2 + 10 + 4 x 2 + 10 = 30 bytes. The field order must stay in step with
// ExpectObjective, which reads the same layout without the leading index.
Packet WriteObjective(uint16_t index, const Objective& o) {
    return RawRequest(0x03, 0xE0,
                      Word16(index) + Field(o.name, 10) + Word16(o.type) + Word16(o.magnification) +
                          Word16(o.immersion) + Word16(o.lyra) + Field(o.na, 10));
}

// The payload begins at byte 14, and the offset counts from there: 18 means byte 32. The length is
// bounded because a full field has no NUL.
std::string Text(const Packet& reply, int offset, size_t width) {
    const char* at = reinterpret_cast<const char*>(reply.data()) + 14 + offset;
    return {at, strnlen(at, width)};
}

// Marks the element holders as installed, so that the tests reach the database checks themselves.
class ElementDatabaseSession : public PacketSession {
protected:
    void SetUp() override {
        PacketSession::SetUp();
        InstallationStatus& in = data->Installed;
        in.Objectives = in.Condenser = in.Filter1 = in.EXFilter = in.BAFilter = 1;
    }

    // 28 bytes are 10 for the name, 8 for four words and 10 for the aperture, so the words start
    // at 14 + 10 = 24. The ASSERT leaves just this helper, not the calling test.
    void ExpectObjective(const Packet& reply, const Objective& o) {
        ASSERT_FALSE(Refused(reply));
        EXPECT_EQ(Length(reply), 28);
        EXPECT_EQ(Text(reply, 0, 10), o.name);
        EXPECT_EQ(Word(reply, 24), o.type);
        EXPECT_EQ(Word(reply, 26), o.magnification);
        EXPECT_EQ(Word(reply, 28), o.immersion);
        EXPECT_EQ(Word(reply, 30), o.lyra);
        EXPECT_EQ(Text(reply, 18, 10), o.na);
    }
};

TEST_F(ElementDatabaseSession, CustomObjectiveReadsBackAndClearsToThePlaceholders) {
    // The entry keeps what the server carries of a name (8 characters) and an aperture (9), so
    // that all of it is read back; the next fields stay untouched.
    const Objective custom = {"CustomOb", 2, 5, 1, 2, "0.75-1.40"};
    // Custom entries 1 to 10 lie in records 300 to 309, so index 3 is record 299 + 3 = 302.
    ObjectiveRecord& record = data->Nosepiece.Objectives[302];
    // A marker value: it must survive both the write and the clearing below.
    record.Value1 = 77;
    ASSERT_EQ(Length(Exchange(WriteObjective(3, {"CustomObj1", 2, 5, 1, 2, "0.75-1.401"}))), 0);
    EXPECT_EQ(record.Number, 302);
    EXPECT_STREQ(record.Name, "CustomOb");
    EXPECT_STREQ(record.NA, "0.75-1.40");
    EXPECT_EQ(record.Value1, 77);
    // The same entry is read in two ways, by custom index 3 and by record number 302.
    ExpectObjective(Exchange(Request(0x0B, 0xE0, {3})), custom);
    ExpectObjective(Exchange(Request(0x09, 0xE0, {302})), custom);
    const Packet mountCustom = Request(0x11, 0xA0, {302, 1, 2, 3, 4, 5});
    EXPECT_EQ(Length(Exchange(mountCustom)), 0);

    // A name of one space clears the entry. The other fields sent are valid, yet they are dropped
    // for zeros and placeholders.
    ASSERT_EQ(Length(Exchange(WriteObjective(3, {" ", 2, 5, 1, 2, "1.40"}))), 0);
    ExpectObjective(Exchange(Request(0x0B, 0xE0, {3})), {"--------", 0, 0, 0, 0, "0.00"});
    EXPECT_STREQ(record.SecondName, "--------");
    EXPECT_EQ(record.Value1, 77);
    // A cleared entry can no longer be mounted.
    ExpectRefused(Exchange(mountCustom), kErrOutOfRange);
}

TEST_F(ElementDatabaseSession, ObjectiveWritesCheckEveryFieldFirst) {
    const Objective good = {"Obj", 1, 1, 1, 1, "1.40"};
    // Fills entry 1 first. The refused writes to it carry the name "New", so a partly stored one
    // would show in the read after the loop.
    ASSERT_EQ(Length(Exchange(WriteObjective(1, good))), 0);
    struct Case {
        const char* what;
        uint16_t index;
        Objective o;
    } cases[] = {
        {"aperture begins with a letter", 1, {"New", 1, 1, 1, 1, "A.40"}},
        {"aperture with a short second number", 1, {"New", 1, 1, 1, 1, "1.4-2"}},
        {"empty name", 1, {"", 1, 1, 1, 1, "1.40"}},
        {"type", 1, {"New", 13, 1, 1, 1, "1.40"}},
        {"magnification", 1, {"New", 1, 16, 1, 1, "1.40"}},
        {"immersion", 1, {"New", 1, 1, 5, 1, "1.40"}},
        {"Lyra type", 1, {"New", 1, 1, 1, 3, "1.40"}},
        {"index 0", 0, {"New", 1, 1, 1, 1, "1.40"}},
        {"index 11", 11, {"New", 1, 1, 1, 1, "1.40"}},
    };
    // Each case spoils one field and leaves the others valid, so the refusal can be traced to that
    // field. Indices 0 and 11 lie just outside 1 to 10.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(Exchange(WriteObjective(c.index, c.o)), kErrOutOfRange);
    }
    ExpectObjective(Exchange(Request(0x0B, 0xE0, {1})), good);

    // A well-formed range is accepted, so the "1.4-2" case above was refused for its short second
    // number and not for the dash.
    ASSERT_EQ(Length(Exchange(WriteObjective(1, {"New", 1, 1, 1, 1, "0.10-0.20"}))), 0);
    EXPECT_STREQ(data->Nosepiece.Objectives[300].NA, "0.10-0.20");
}

TEST_F(ElementDatabaseSession, ObjectiveReadsRefuseWhatCannotBeReported) {
    // Record 310 is the first one past the custom entries.
    ExpectRefused(Exchange(Request(0x09, 0xE0, {310})), kErrOutOfRange);
    ExpectRefused(Exchange(Request(0x0B, 0xE0, {0})), kErrOutOfRange);
    ObjectiveRecord& r = data->Nosepiece.Objectives[250];
    std::memset(&r, 0, sizeof r);
    // An empty record inside the range gives a different error from a number outside it.
    ExpectRefused(Exchange(Request(0x09, 0xE0, {250})), kErrGotValue);
    std::strcpy(r.Name, "Stored");
    std::strcpy(r.NA, "1.40");
    r.Immersion = 9;
    ExpectRefused(Exchange(Request(0x09, 0xE0, {250})), kErrGotValue);
    // Restores a valid immersion so that the aperture is the one bad field left. It gives the
    // out-of-range error, not the one a bad immersion gives.
    r.Immersion = 0;
    std::strcpy(r.NA, "x");
    ExpectRefused(Exchange(Request(0x09, 0xE0, {250})), kErrOutOfRange);
    // A name filling its whole stored field is answered without running into the next one.
    std::memcpy(r.Name, "ABCDEFGHIJK", 11);
    // The aperture must be valid again, or the read would be refused as above before the long name
    // is tested.
    std::strcpy(r.NA, "1.40");
    const Packet reply = Exchange(Request(0x09, 0xE0, {250}));
    EXPECT_EQ(Text(reply, 0, 10), "ABCDEFGHIJ");
    // The name's eleventh letter would land in byte 24, the first of the type word; zero shows
    // that it was left out.
    EXPECT_EQ(Word(reply, 24), 0);
}

TEST_F(ElementDatabaseSession, TextEntriesWriteReadAndClear) {
    // A code keeps the 5 characters and a filter name the 9 that the server carries.
    struct Db {
        // One row for each text database. The width is that of the packet field, one more than the
        // characters kept: 6 for 5 and 10 for 9.
        uint8_t unit;
        size_t width;
        const char* sent;
        const char* value;
        const char* cleared;
        char* (*name)(CDummyData&);  // the record's name, which a code write leaves alone
    } dbs[] = {
        {0xE2, 6, "CND123", "CND12", "-----", [](CDummyData& d) { return d.Condenser.Records[304].Name; }},
        {0xE4, 6, "ANALY", "ANALY", "-----", [](CDummyData& d) { return d.FilterTurrets.FilterBlocks[304].Name; }},
        {0xE6, 10, "Excite4567", "Excite456", "---------", nullptr},
        {0xE8, 10, "Barrier", "Barrier", "---------", nullptr},
    };
    for (const Db& db : dbs) {
        SCOPED_TRACE(db.unit);
        if (db.name != nullptr) {
            std::strcpy(db.name(*data), "Kept");
        }
        // Index 5 is record 299 + 5 = 304, which the reads below reach by either number.
        ASSERT_EQ(Length(Exchange(RawRequest(0x03, db.unit, Word16(5) + Field(db.sent, db.width)))), 0);
        Packet reply = Exchange(Request(0x0B, db.unit, {5}));
        EXPECT_EQ(Length(reply), db.width);
        EXPECT_EQ(Text(reply, 0, db.width), db.value);
        EXPECT_EQ(Text(Exchange(Request(0x09, db.unit, {304})), 0, db.width), db.value);
        if (db.name != nullptr) {
            EXPECT_STREQ(db.name(*data), "Kept");
        }

        // An empty text is refused, while the single space sent further down clears the entry.
        ExpectRefused(Exchange(RawRequest(0x03, db.unit, Word16(5) + Field("", db.width))), kErrOutOfRange);
        ExpectRefused(Exchange(RawRequest(0x03, db.unit, Word16(11) + Field("X", db.width))), kErrOutOfRange);
        ExpectRefused(Exchange(Request(0x0B, db.unit, {11})), kErrOutOfRange);
        ExpectRefused(Exchange(Request(0x09, db.unit, {310})), kErrOutOfRange);

        ASSERT_EQ(Length(Exchange(RawRequest(0x03, db.unit, Word16(5) + Field(" ", db.width)))), 0);
        EXPECT_EQ(Text(Exchange(Request(0x0B, db.unit, {5})), 0, db.width), db.cleared);
        // Clearing also resets the record's name to dashes, although an ordinary write leaves it
        // alone.
        if (db.name != nullptr) {
            EXPECT_STREQ(db.name(*data), "---------");
        }
    }
    // Record 200 is within range but has no name, hence this error and not the out-of-range one
    // given for 310.
    std::memset(data->EXFilter.Records[200].Name, 0, 11);
    ExpectRefused(Exchange(Request(0x09, 0xE6, {200})), kErrGotValue);
}

TEST_F(ElementDatabaseSession, FilterCataloguesCountTheirLeadingNamedRecords) {
    for (FilterWheelBlock* wheel : {&data->EXFilter, &data->BAFilter}) {
        for (FilterRecord& r : wheel->Records) {
            std::strcpy(r.Name, "F");
        }
    }
    // The count stops at 300 although named custom records follow from 300 on, so those are not
    // part of the catalogue.
    EXPECT_EQ(Word(Exchange(Request(0x09, 0xE7)), 14), 300);
    EXPECT_EQ(Word(Exchange(Request(0x09, 0xE9)), 14), 300);
    // Counting ends at the first unnamed record: a gap at 0 gives 0 and one at 42 gives 42,
    // whatever names come after.
    data->EXFilter.Records[0].Name[0] = '\0';
    data->BAFilter.Records[42].Name[0] = '\0';
    EXPECT_EQ(Word(Exchange(Request(0x09, 0xE7)), 14), 0);
    EXPECT_EQ(Word(Exchange(Request(0x09, 0xE9)), 14), 42);
}

}  // namespace
