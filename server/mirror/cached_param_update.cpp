// The load at connect: a new program version refreshes the user copies from the masters (keeping
// the user's custom lines) and the calibration files (keeping a numbered backup); then every table
// is read from its user copy, missing copies come from the masters, unusable element files are
// regenerated from the controller, and the custom slots are filled.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/fs/directories.h"
#include "platform/fs/file_copy.h"
#include "platform/fs/file_info.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/profile.h"
#include "platform/module/version_marker.h"
#include "platform/registry/registry.h"
#include "platform/text/comma_fields.h"
#include "server/log/shared_data_folder.h"
#include "server/mirror/database_mirror.h"
#include "server/mirror/element_text.h"

namespace qxs::mirror {

namespace {

namespace fs = std::filesystem;

const char* const kCalibrationFiles[4] = {"Ch1.edd", "Ch2.edd", "Ch1.cal", "Ch2.cal"};
// Both query lists are indexed by table number: the first asks how many entries a table has, the
// second, followed by a comma and an index, asks for one entry.
const char* const kCountQueries[5] = {"09E1", "09E3", "09E5", "09E7", "09E9"};
const char* const kEntryQueries[5] = {"09E0", "09E2", "09E4", "09E6", "09E8"};
constexpr char kLampDataKey[] = "Software\\Kavro\\DoZud\\LampData";

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Replaces the attributes to drop a read-only mark, which would make overwriting or opening for
// writing fail.
void MakeWritable(const std::string& path) { SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL); }

// Lines without their newline, each cut to 255 characters; at most `max`.
std::vector<std::string> ReadLines(const std::string& path, size_t max, bool* opened = nullptr)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    // Lets the caller tell a file that cannot be opened from an empty one, as both give no lines.
    if (opened) *opened = bool(in);
    std::string line;
    while (lines.size() < max && std::getline(in, line)) {
        // The file is read in binary mode, so a carriage return from a Windows line end is still
        // there and would spoil comparisons with the markers.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line.substr(0, 255));
    }
    return lines;
}

// Without a time the result is empty. Two empty results compare equal, an empty one and a real
// time do not.
std::optional<uint64_t> TimeOf(const std::string& path) { return kp::fs::LastWriteTime(path.c_str()); }

}  // namespace

MirrorPaths MirrorPaths::Default()
{
    MirrorPaths p;
    std::string shared;
    GetSharedDataFolder(shared);
    // The folder paths end with a slash, because file names are appended to them directly.
    p.user = shared + "/Qx/";
    p.master = kp::fs::InstallDataDir() + "/Qx/";
    p.program = kp::fs::InstallBinDir() + "/KavroQxS";
    return p;
}

std::string DatabaseMirror::VersionStamp() const
{
    std::string version;
    if (!kp::ver::Read(m_paths.program, version)) return std::string();
    std::string stamp = "Version";
    for (char c : version) {
        if (c == ' ') continue;
        stamp += c == ',' ? '.' : c;
    }
    return stamp;
}

// Not a pure test: when the stamp is not found, the file is rewritten with the present one, so the
// next connect gets true. The caller must therefore do the refresh in the same connect that gets
// false.
bool DatabaseMirror::IsDatabaseVersionCurrent(const std::string& stampFile)
{
    const std::string stamp = VersionStamp();
    for (const std::string& line : ReadLines(stampFile, size_t(-1)))
        if (line == stamp) return true;
    MakeWritable(stampFile);
    if (std::FILE* f = std::fopen(stampFile.c_str(), "w")) {
        std::fprintf(f, "%s\n", stamp.c_str());
        std::fclose(f);
    }
    return false;
}

int DatabaseMirror::CountLines(const std::string& path) const
{
    bool opened = false;
    const size_t n = ReadLines(path, size_t(-1), &opened).size();
    return opened ? int(n) : -1;
}

// Replaces the user copy by the master and appends the custom lines again. These are read into
// memory first, since the copy overwrites them.
void DatabaseMirror::MergeUserCopy(int table)
{
    const std::string user = UserFile(table);
    bool opened = false;
    const std::vector<std::string> lines = ReadLines(user, size_t(Layout(table).slots), &opened);
    // Without a user copy there is nothing to keep; the load later copies the master.
    if (!opened) return;
    std::vector<std::string> kept;
    bool keeping = false;
    for (const std::string& line : lines) {
        if (line == kCustomMarker || (HasSecondPart(table) && line == kSecondMarker)) keeping = true;
        // Everything from the first marker on is kept, the markers included. 22 lines are room for
        // two markers and two blocks of ten custom slots.
        if (keeping && kept.size() < 22) kept.push_back(line);
    }
    MakeWritable(user);
    // If the copy fails, the kept lines are not appended, as the old file would then hold them
    // twice.
    if (!CopyFileA((m_paths.master + Layout(table).file).c_str(), user.c_str(), FALSE)) return;
    // Needed a second time, because the copy can take over a read-only attribute from the master.
    MakeWritable(user);
    if (std::FILE* f = std::fopen(user.c_str(), "a")) {
        for (const std::string& line : kept) std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Compares write times, saves the user's files in a numbered folder when they differ from the
// latest backup, then replaces all four from the masters. The backup has to come before the
// replacement.
void DatabaseMirror::RefreshCalibrationFiles()
{
    bool differs = false;
    for (const char* name : kCalibrationFiles) {
        // The master's time is read from a copy in the user folder, so both times being compared
        // come from the same file system.
        const std::string temp = m_paths.user + "QxCalFileTmp_" + name;
        CopyFileA((m_paths.master + name).c_str(), temp.c_str(), TRUE);
        const std::optional<uint64_t> master = TimeOf(temp);
        DeleteFileA(temp.c_str());
        if (TimeOf(m_paths.user + name) != master) {
            differs = true;
            break;
        }
    }
    if (!differs) return;
    const std::string old = m_paths.user + "OldAOM/";
    int b = 0;
    std::error_code ec;
    // A missing backup folder sets `ec` and gives an empty range, so `b` stays 0 and the first
    // backup is "001/".
    for (const auto& entry : fs::directory_iterator(old, ec)) {
        const std::string folder = entry.path().filename().string();
        if (!entry.is_directory() || folder.empty() || folder[0] == '.') continue;
        b = std::max(b, ParseNumber(folder));
    }
    char last[16];
    std::snprintf(last, sizeof last, "%03d/", b);
    bool backup = false;
    // With "007/" as the highest folder, the user's files are compared with those in it, and only
    // a difference leads to "008/". Files missing on both sides count as equal.
    for (const char* name : kCalibrationFiles)
        if (TimeOf(m_paths.user + name) != TimeOf(old + last + name)) backup = true;
    if (backup) {
        char next[16];
        std::snprintf(next, sizeof next, "%03d/", b + 1);
        const std::string folder = old + next;
        SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
        for (const char* name : kCalibrationFiles) CopyFileA((m_paths.user + name).c_str(), (folder + name).c_str(), FALSE);
    }
    for (const char* name : kCalibrationFiles) {
        MakeWritable(m_paths.user + name);
        CopyFileA((m_paths.master + name).c_str(), (m_paths.user + name).c_str(), FALSE);
    }
}

// Reads a file into the slots of one table. `j` is the slot for the next line, not a line count:
// the markers move it to the custom slots at the end of the table and are not stored themselves.
void DatabaseMirror::LoadTableFile(int table, const std::string& path, int masterLines, bool regenerated)
{
    const int n = Layout(table).slots;
    ClearDatabaseTable(table, n);
    std::ifstream in(path, std::ios::binary);
    std::string line;
    int j = 0;
    // Compared as text, character by character, so it relies on versions written in the same form,
    // such as "V1.00".
    const bool oldFirmware = m_firmware < "V2.00";
    while (j < n && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = line.substr(0, 255);
        if (!regenerated && oldFirmware && table == kObjectives) {
            const size_t comma = line.find(',', 1);
            const std::string name = comma == std::string::npos ? std::string() : line.substr(0, comma);
            const int index = name == "ZKT58316" ? 0 : name == "ZKT41953" ? 1 : -1;
            if (index >= 0) {
                const std::optional<std::string_view> tenth = kp::text::AfterComma(line, 9);
                if (tenth && !tenth->empty()) {
                    // The view runs from the tenth field to the end of the line, so the difference
                    // in length is the position of that field in the line.
                    const size_t pos = line.size() - tenth->size();
                    // The line is saved with its slot before the change below, which sets the
                    // first character of the tenth field to '1' for the table only.
                    m_catalogueObjectives[size_t(index)].line = line;
                    m_catalogueObjectives[size_t(index)].slot = j;
                    line[pos] = '1';
                }
            }
        }
        const bool split = HasSecondPart(table);
        // When as many slots are filled as the master has lines and no marker follows, the
        // remaining lines belong in the custom slots. A regenerated file does not follow the
        // master's length, so the rule is left out for it.
        if (!regenerated && (table == kFilterBlocks || split) && j == masterLines && line != kCustomMarker)
            j = table == kFilterBlocks ? n - 10 : n - 20;
        // In a table of 60 slots with two custom parts the first marker leads to slot 40 and the
        // second to slot 50; with one custom part the marker leads to slot 50.
        if (HasCustomPart(table) && line == kCustomMarker) j = split ? n - 20 : n - 10;
        else if (split && line == kSecondMarker) j = n - 10;
        else StoreDatabaseLine(table, j++, line);
    }
    // These tables get their custom slots rebuilt after every load and are then written out again.
    if (table <= kBarrierFilters || table == kDichroicMirrors) {
        RebuildCustomSlots(table, 0);
        WriteDatabaseFile(table);
    }
    // A marker alone already puts this far above 1, so a file with a marker is not taken for an
    // unusable one by the caller.
    m_nLoadedLines = j;
}

// Most failures concern one table: they are logged and the loop goes on. Only a table beyond
// kBarrierFilters whose file cannot be opened ends the load, because the controller has no queries
// to make it again.
HRESULT DatabaseMirror::UpdateCachedParam()
{
    // Must come first, as the version stamp and the user copies are written into this folder.
    SHCreateDirectoryExA(nullptr, m_paths.user.c_str(), nullptr);
    m_additionalObjectives.count = m_additionalFilterBlocks.count = 0;
    m_additionalExcitationFilters.count = m_additionalBarrierFilters.count = 0;
    // Every connect starts with empty snapshots; their flags stay.
    for (CustomSlotSnapshot* snapshot : {&m_filterBlockSnapshot, &m_excitationFilterSnapshot, &m_barrierFilterSnapshot})
        for (std::string& slot : snapshot->slots) slot.clear();
    // The merge has to run before the tables are read below, so that they are loaded from the
    // refreshed copies.
    if (!IsDatabaseVersionCurrent(m_paths.user + "Initialize.txt")) {
        for (int t : {0, 1, 2, 3, 4, 10, 11, 12}) MergeUserCopy(t);
        RefreshCalibrationFiles();
        RegDeleteTreeA(HKEY_CURRENT_USER, kLampDataKey);
    }
    std::string firmware;
    // A controller that does not tell its version is treated as old firmware, which turns on the
    // special handling of two objectives in LoadTableFile.
    m_firmware = SUCCEEDED(m_link.Read("0801", firmware)) ? firmware : "V1.00";

    for (int t = 0; t < kTableCount; ++t) {
        const std::string user = UserFile(t);
        const std::string master = m_paths.master + Layout(t).file;
        // The last argument forbids overwriting, so an existing user copy is never replaced here.
        if (!Exists(user)) CopyFileA(master.c_str(), user.c_str(), TRUE);
        int masterLines = -1;
        if (t == kFilterBlocks || HasSecondPart(t)) {
            masterLines = CountLines(master);
            if (masterLines < 0) {
                m_link.Log("UpdateCachedParam", "Read File Error " + user);
                masterLines = 0;
            } else if (t == kDichroicMirrors) {
                // Lowered by one, so that the move to the custom slots in LoadTableFile comes one
                // slot earlier for this table.
                --masterLines;
            }
        }
        MakeWritable(user);
        if (!std::ifstream(user)) {
            if (t > kBarrierFilters) {
                // The counters still hold the last slots read, not entries beyond the catalogue.
                m_additionalObjectives.count = m_additionalFilterBlocks.count = m_additionalExcitationFilters.count =
                    m_additionalBarrierFilters.count = 0;
                return E_INVALIDARG;
            }
            if (FAILED(CreateCachedParam(t, user))) {
                m_link.Log("UpdateCachedParam", "Create File Error " + user);
                continue;
            }
        }
        LoadTableFile(t, user, masterLines, false);
        if (m_nLoadedLines >= 2) continue;
        // At most one line and no marker: the file is made again from the controller.
        const std::string saved = user + ".old";
        // Renamed rather than deleted, so that the old file can be put back when the controller
        // does not deliver a new one.
        MoveFileA(user.c_str(), saved.c_str());
        if (t > kBarrierFilters || FAILED(CreateCachedParam(t, user))) {
            m_link.Log("UpdateCachedParam", "Create File Error2 " + user);
            // An element table gets its old file back. For the other tables the file is removed,
            // so the next connect finds none and copies the master again.
            if (t <= kBarrierFilters) MoveFileA(saved.c_str(), user.c_str());
            else DeleteFileA(saved.c_str());
            continue;
        }
        DeleteFileA(saved.c_str());
        // The result is not tested again, so a short table from the controller is accepted and
        // cannot cause a loop.
        LoadTableFile(t, user, masterLines, true);
    }

    const std::pair<int*, int> counts[4] = {{&m_additionalObjectives.count, 165}, {&m_additionalFilterBlocks.count, 26},
                                            {&m_additionalExcitationFilters.count, 21}, {&m_additionalBarrierFilters.count, 20}};
    const char* const tags[4] = {"####Objective####", "####Filter####", "####Excitation####", "####Barrier####"};
    for (int i = 0; i < 4; ++i) {
        int& c = *counts[i].first;
        // Turns the highest slot count into the number beyond the catalogue. A counter of 170
        // objectives gives 5 and logs "Count:170 Additional:5"; 160 gives 0 and logs "Count:165
        // Additional:0".
        c = std::max(0, c - counts[i].second);
        char text[64];
        std::snprintf(text, sizeof text, "Count:%d Additional:%d", c + counts[i].second, c);
        m_link.Log(tags[i], text);
    }
    // Fills in only the calibration files that are missing; existing ones were dealt with at the
    // version change.
    for (const char* name : kCalibrationFiles)
        CopyFileA((m_paths.master + name).c_str(), (m_paths.user + name).c_str(), TRUE);
    char key[32];
    std::snprintf(key, sizeof key, "Type%d", m_link.FocusHoldUnitType());
    // A missing file or key gives 0, which is posted like any other value.
    const UINT sensitivity = GetPrivateProfileIntA("LyraFocusSensitivity", key, 0,
                                                   (m_paths.master + "LyraFocusSensitivity.ini").c_str());
    m_link.PostText("DEVICE VALUE: LYRA FOCUS SENSITIVITY " + std::to_string(int(sensitivity)));
    return S_OK;
}

// Writes a table file from the controller's answers, one line per entry. It fails only before the
// file is open; failed queries after that give empty records or a shorter file, and still S_OK.
HRESULT DatabaseMirror::CreateCachedParam(int table, const std::string& path)
{
    const std::string folder = path.substr(0, path.find_last_of('/'));
    const int made = SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) {
        m_link.Log("CreateCachedParam", "Warning SHCreateDirectoryEx " + path);
        // When a file stands in the way of the folder, only the warning is logged and the opening
        // below decides; other errors end here.
        if (made != ERROR_FILE_EXISTS) {
            char text[64];
            std::snprintf(text, sizeof text, "Fatal Error SHCreateDirectoryEx %8x", unsigned(made));
            m_link.Log("CreateCachedParam", text);
            return HRESULT_FROM_WIN32(DWORD(made));
        }
    }
    int counts[5];
    for (int i = 0; i < 5; ++i) {
        std::string reply;
        // A count that cannot be read is taken as 0, which gives an empty file.
        counts[i] = SUCCEEDED(m_link.Query(kCountQueries[i], reply)) ? ParseNumber(reply) : 0;
    }
    counts[0] += m_additionalObjectives.count;
    // Has to stand before the count and query lists are indexed by table.
    if (table < 0 || table > kBarrierFilters) return E_INVALIDARG;
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        // Without a file the table keeps what it held.
        m_link.Log("CreateCachedParam", "FATAL fopen " + path);
        return E_FAIL;
    }
    const int count = counts[table];
    for (int e = 0; e < count; ++e) {
        std::string reply;
        const std::string query = std::string(kEntryQueries[table]) + "," + std::to_string(e);
        const HRESULT hr = m_link.Query(query, reply);
        std::string line;
        if (FAILED(hr)) {
            char text[128];
            std::snprintf(text, sizeof text, "_GetLongData <%s>[%8x]:MAX_DATA=%d", query.c_str(), unsigned(hr), count);
            m_link.Log("CreateCachedParam", text);
            // A failure among the last ten entries ends the file. An earlier one skips to those
            // ten: with 30 entries and a failure at 5, empty records are written for 5 to 19, and
            // the next query asks for 20.
            if (e >= count - 10) break;
            // Empty records keep the codes of the entries that follow.
            for (; e < count - 10; ++e) std::fprintf(f, "%s\n", EmptyRecord(table).c_str());
            // One less than the next entry to ask for, because `continue` still runs the loop's
            // increment.
            e = count - 11;
            continue;
        }
        if (reply.find("-----") != std::string::npos) {
            line = reply;
        } else if (table == kObjectives) {
            // Five fields closed by commas and a sixth that ends the reply; else the missing ones
            // stay empty.
            std::vector<std::string> r = kp::text::CommaEndedFields(reply, 5);
            const std::optional<std::string_view> last = kp::text::AfterComma(reply, 5);
            r.resize(6);
            if (last && last->find(',') == std::string_view::npos) r[5] = std::string(*last);
            // The six reply fields are spread over the twelve of a table line: "A,B,C,D,E,F"
            // becomes "A,B,-,-,-,C,F,-,D,E,-,v1.00".
            line = r[0] + "," + r[1] + ",-,-,-," + r[2] + "," + r[5] + ",-," + r[3] + "," + r[4] + ",-,v1.00";
        } else {
            line = reply + ",v1.00";
        }
        std::fprintf(f, "%s\n", SlotText(line).c_str());
        // Written out after each entry, so the lines received so far are in the file if the
        // process ends during the slow queries.
        std::fflush(f);
    }
    std::fclose(f);
    return S_OK;
}

}  // namespace qxs::mirror
