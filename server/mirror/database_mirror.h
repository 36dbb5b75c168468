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
    // The Lyra digit of a compatibility field, and a text with field 9 (third comma from the end)
    // adjusted; a text with fewer than three commas or an empty field 9 stays as it is.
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

    // Additional counts (while loading: the last stored slot below 300).
    int m_nAdditionalObjectives = 0;
    int m_nAdditionalFilterBlocks = 0;
    int m_nAdditionalExcitationFilters = 0;
    int m_nAdditionalBarrierFilters = 0;
    std::array<std::array<std::string, 10>, 5> m_CustomFileLine;
    std::array<std::string, 2> m_szCatalogueObjectiveLine;
    std::array<int, 2> m_nCatalogueObjectiveSlot{-1, -1};
    std::array<std::string, 10> m_FilterBlockSnapshot, m_ExcitationFilterSnapshot, m_BarrierFilterSnapshot;
    int m_bFilterBlockSnapshot = 0, m_bExcitationFilterSnapshot = 0, m_bBarrierFilterSnapshot = 0;
    // Custom code lent to each additional entry (index = code - first additional code), 0: none.
    std::array<int, 143> m_nAdditionalObjectiveSlot{};
    std::array<int, 273> m_nAdditionalFilterBlockSlot{};
    std::array<int, 278> m_nAdditionalExcitationSlot{};
    std::array<int, 279> m_nAdditionalBarrierSlot{};
    // The custom slot whose next digit-1 upload is swallowed; 0: none.
    int m_nUploadAbsorbedSlot = 0;
    std::string m_strFirmware = "V1.00";

private:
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

    int m_nLoadedLines = 0;  // where the last table read stopped
    ControllerLink& m_link;
    MirrorPaths m_paths;
    DatabaseTables m_tables;
};

}  // namespace qxs::mirror
