// The microscope device's mirror of the controller's optical-element database: the tables, their
// per-user text files, the load at connect, the local queries and uploads, the custom slots lent
// to additional entries and the code mapping of mount commands and their replies.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "server/mirror/controller_link.h"
#include "server/mirror/database_tables.h"

namespace qxs::mirror {

// Where the files are: the user copies, the masters, the Lyra sensitivity file and the program
// whose version stamps the copies.
struct MirrorPaths {
    std::string user;     // ends in a separator
    std::string master;   // ends in a separator
    std::string program;  // the server program
    static MirrorPaths Default();
};

// The first additional code of each table with additional entries: the code after its last
// built-in slot.
inline constexpr int kFirstAdditionalObjective = 166;
inline constexpr int kFirstAdditionalFilterBlock = 27;
inline constexpr int kFirstAdditionalExcitationFilter = 22;
inline constexpr int kFirstAdditionalBarrierFilter = 21;
// The additional codes whose lent custom code each table keeps: a filter table's run from its
// first additional code to the last code below the custom slots, the objectives' from 166 to 308.
inline constexpr size_t kAdditionalObjectiveCodes = 143;
inline constexpr size_t kAdditionalFilterBlockCodes = size_t(kFirstCustomSlot - kFirstAdditionalFilterBlock);
inline constexpr size_t kAdditionalExcitationFilterCodes = size_t(kFirstCustomSlot - kFirstAdditionalExcitationFilter);
inline constexpr size_t kAdditionalBarrierFilterCodes = size_t(kFirstCustomSlot - kFirstAdditionalBarrierFilter);

class DatabaseMirror {
public:
    DatabaseMirror(ControllerLink& link, MirrorPaths paths);

    DatabaseTables& Tables() { return m_tables; }
    const MirrorPaths& Paths() const { return m_paths; }
    std::string UserFile(int table) const { return m_paths.user + Layout(table).file; }

    // Tables and files.
    void ClearDatabaseTable(int table, int n);
    void StoreDatabaseLine(int table, int slot, const std::string& line);
    // False when the user copy could not be written (the table keeps its contents).
    bool WriteDatabaseFile(int table);
    void BackupCustomFilterBlocks();
    void RefreshCustomFilterBlockBackup();
    void BackupCustomWheelFilters(const std::string& name);
    void RefreshCustomWheelFilterBackup(const std::string& query);
    // The focus-hold (Lyra) digit of a compatibility field, and a text with field 9 (third comma
    // from the end) adjusted; a text with fewer than three commas or an empty field 9 stays as it
    // is.
    char FocusHoldDigit(const std::string& field) const;
    std::string FocusHoldAdjusted(const std::string& text) const;

    // Load at connect.
    HRESULT UpdateCachedParam();
    bool IsDatabaseVersionCurrent(const std::string& stampFile);
    HRESULT CreateCachedParam(int table, const std::string& path);
    std::string VersionStamp() const;

    // Custom slots.
    void LoadCustomDatabaseEntries(int table, int slot, const std::string& fileLine);
    void RebuildCustomSlots(int table, int reload);

    // Queries and uploads: 0 answered, 1 not.
    int QueryLocalDatabase(const std::string& command, std::string& answer);
    // S_OK; INVALIDARG for a "cFLC"/"cDMS" entry outside its range or a marker as a record.
    HRESULT StoreCustomDatabaseEntry(const std::string& command, const std::string& argument);
    // True when a digit-1 "03E0" upload must be swallowed (the conversion before absorbed it).
    bool AbsorbsUpload(const std::string& command);

    // Objective code mapping.
    void MapNosepieceObjectiveCodes(std::string& reply);
    HRESULT UploadAdditionalObjectives(std::string& command);
    int ConvertObjectiveSetting(const std::string& command, const std::string& argument, HRESULT* hr);
    bool IsCustomObjectiveMounted(const std::string& command);
    bool ReplaceCustomObjectiveEntry(const std::string& command, const std::string& argument, HRESULT* hr);
    static std::string UploadRecord(const std::string& text);

    // Filter block and filter wheel code mapping.
    HRESULT PrepareMountCommand(std::string& command);
    void MapFilterBlockCodes(std::string& reply);
    void MapFilterWheelCodes(std::string& reply, const std::string& name);
    int chkIsFLCubeMount(int targetCode);
    bool NotifyFilterWheelModified(const std::string& command, const std::string& argument);
    HRESULT OnFilterCodeWritten(const std::string& command, const std::string& argument);

    // How many additional entries element table `table` has (0 for a table without any).
    int AdditionalCount(int table) const { return Additional(table).count; }

private:
    friend struct DatabaseMirrorAccess;  // tests read what no query answers

    struct Range {
        int first;  // first additional code
        int count;  // additional count
    };
    Range Additional(int table) const;
    int* SlotMap(int table, int code);
    void StoreSlot(int table, int slot, const std::string& text);
    void LoadTableFile(int table, const std::string& path, int masterLines, bool regenerated);
    int CountLines(const std::string& path) const;
    void MergeUserCopy(int table);
    void RefreshCalibrationFiles();
    std::string LoadFromController(int table, int slot, const std::string& fileLine, HRESULT hr, const std::string& reply);
    void ClearedUploadRemount(const std::string& name, int slot);
    std::string FilterCodeAnswer(int n) const;
    // Filter mapping pieces.
    HRESULT MapFilterBlockMountCommand(std::string& command);
    HRESULT MapFilterWheelMountCommand(std::string& command);
    std::vector<int> OtherCassetteCodes(const std::string& name);
    std::vector<int> ReadCodes(const std::string& code, const char* initial, size_t count);
    HRESULT UploadAndWrite(const std::string& command, const std::string& argument, int table);
    bool IsCustomWheelFilterMounted(const std::string& name, int targetCode);

    // One element table's additional entries: how many there are (while loading: the last
    // stored slot below 300) and the custom code lent to each (index = code - its first
    // additional code; 0: none).
    template <size_t Codes>
    struct AdditionalEntries {
        int count = 0;
        std::array<int, Codes> lent{};
    };
    // The custom slots of a filter table as they stood when a mount command first lent them;
    // `taken` while the copy stands.
    struct CustomSlotSnapshot {
        int taken = 0;
        std::array<std::string, kCustomSlots> slots;
    };
    // A catalogue objective whose focus-hold digit the load rewrote: its line as the master had
    // it, written back to its slot; -1: none.
    struct CatalogueObjective {
        std::string line;
        int slot = -1;
    };

    AdditionalEntries<kAdditionalObjectiveCodes> m_additionalObjectives;
    AdditionalEntries<kAdditionalFilterBlockCodes> m_additionalFilterBlocks;
    AdditionalEntries<kAdditionalExcitationFilterCodes> m_additionalExcitationFilters;
    AdditionalEntries<kAdditionalBarrierFilterCodes> m_additionalBarrierFilters;
    // The user file's lines of the custom slots of tables 0 to 4.
    std::array<std::array<std::string, kCustomSlots>, kBarrierFilters + 1> m_customFileLines;
    std::array<CatalogueObjective, 2> m_catalogueObjectives;
    CustomSlotSnapshot m_filterBlockSnapshot, m_excitationFilterSnapshot, m_barrierFilterSnapshot;
    // The custom slot whose next digit-1 upload is swallowed; 0: none.
    int m_uploadAbsorbedSlot = 0;
    std::string m_firmware = "V1.00";
    int m_nLoadedLines = 0;  // where the last table read stopped
    ControllerLink& m_link;
    MirrorPaths m_paths;
    DatabaseTables m_tables;
};

}  // namespace qxs::mirror
