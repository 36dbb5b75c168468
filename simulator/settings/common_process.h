// The settings half of the simulator engine: the paths of the ten ini files with their per-user
// copies, the readers and writers of every section, and the small helpers the engine, the
// handlers and the windows share.
// simulator/settings/ stands on simulator/data/ and the platform only; the engine stands on it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/types.h"
#include "simulator/data/dummy_data.h"
#include "simulator/settings/setting_file_access.h"

enum class IniFile {
    Command,
    Application,
    FilterBlock,
    BAFilter,
    EXFilter,
    Condenser,
    Objectives,
    Memory,
    Observation,
    QM5RLaser,
};
constexpr int kIniFiles = 10;

struct CommandKey {
    BYTE Command;
    BYTE Unit;
};

class CCommonProcess : public CSettingFileAccess {
public:
    // Finds the install folder, makes the per-user folder and copies the install files that the
    // user does not have yet; from then on every path names the per-user copy.
    CCommonProcess();
    ~CCommonProcess() override = default;

    const char* Path(IniFile file) const { return paths_[static_cast<int>(file)].c_str(); }
    // File names in table order ("QxCommand.ini", ...).
    static const char* FileName(IniFile file);
    // Where the library lies: the folder of "QxDummy.dll", else of the host program.
    static std::string InstallFolder();
    // <AppData>/Kavro/Shared/Data/Qx/QxDummy; "" when the application-data folder is unknown.
    static std::string UserFolder();

    // Common helpers.
    static int GetLimitState(int32_t value, int32_t lower, int32_t upper);
    static int GetLightPathName(int32_t port, char* text);
    static int CheckNumberText(const char* text, int type);
    static uint16_t HostToNet16(uint16_t value);
    static uint32_t HostToNet32(uint32_t value);
    static CommandKey ParseCommandKey(const char* text);
    static void TrimTrailingBlanks(char* text);
    static int GetConnectionPattern(int32_t mainBody, int32_t hub);
    static int CheckLightPathPorts(const CDummyData& data, uint16_t port1, uint16_t port2, uint16_t port3,
                                   uint16_t port4);
    static void FindAnalyzerPosition(CDummyData& data);
    static int ParseHexByte(const char* text, BYTE* value);
    static int CheckNAText(const char* text);

    // Device configuration.
    int ReadWindowSelection(CDummyData& data) const;
    int WriteWindowSelection(const CDummyData& data) const;
    int ReadLyraType(CDummyData& data) const;
    int ReadDeviceInfo(CDummyData& data) const;
    int WriteDeviceInfo(const CDummyData& data) const;
    int ReadInstallationStatus(CDummyData& data) const;
    int WriteInstallationStatus(const CDummyData& data) const;
    int ReadVersions(CDummyData& data) const;
    void ReadVersion(int index, FirmwareVersion& version) const;
    int WriteVersions(const CDummyData& data) const;
    int ReadRandomTime(CDummyData& data) const;
    static int GetCurrentConnectionPattern(const CDummyData& data);
    static void ApplyHubBLimit(CDummyData& data);
    static int CheckInstallation(const CDummyData& data);
    static void RebuildInstallation(CDummyData& data);

    // Timing, errors and motion.
    int ReadCommandInfoTable(CDummyData& data) const;
    // Fills the six values of a row from "file" [CommandInfo] key; 1 (values zeroed) when invalid.
    int ReadCommandInfoRow(const char* file, const char* key, CommandInfoRow& row) const;
    int WriteCommandInfo(const CDummyData& data) const;
    void ReadErrorCode(int row, ErrorCodeRow& error) const;
    int ReadEventTiming(CDummyData& data) const;
    int WriteEventTiming(const CDummyData& data) const;
    int ReadSpeedTable(CDummyData& data) const;
    int ReadPrecisionTable(CDummyData& data) const;
    int ReadMovingProfile(CDummyData& data) const;
    int WriteMovingProfile(const CDummyData& data) const;
    int ReadMovingLyraSettings(CDummyData& data) const;

    // Accessories.
    int ReadZDriveSettings(CDummyData& data) const;
    int WriteZDriveSettings(const CDummyData& data) const;
    int ReadXDriveSettings(CDummyData& data) const;
    int WriteXDriveSettings(const CDummyData& data) const;
    int ReadYDriveSettings(CDummyData& data) const;
    int WriteYDriveSettings(const CDummyData& data) const;
    int ReadLightPathSettings(CDummyData& data) const;
    int WriteLightPathSettings(const CDummyData& data) const;
    int ReadShutter1Settings(CDummyData& data) const;
    int WriteShutter1Settings(const CDummyData& data) const;
    int ReadShutter2Settings(CDummyData& data) const;
    int WriteShutter2Settings(const CDummyData& data) const;
    int ReadDsc1Settings(CDummyData& data) const;
    int WriteDsc1Settings(const CDummyData& data) const;
    int ReadDsc2Settings(CDummyData& data) const;
    int WriteDsc2Settings(const CDummyData& data) const;
    int ReadPiezoZSettings(CDummyData& data) const;
    int WritePiezoZSettings(const CDummyData& data) const;
    int ReadBottomPortSettings(CDummyData& data) const;
    int WriteBottomPortSettings(const CDummyData& data) const;
    int ReadMicrometerSettings(CDummyData& data) const;
    int WriteMicrometerSettings(const CDummyData& data) const;
    int ReadMirrorSettings(CDummyData& data) const;
    int WriteMirrorSettings(const CDummyData& data) const;
    int ReadDiaLampSettings(CDummyData& data) const;
    int WriteDiaLampSettings(const CDummyData& data) const;
    int ReadLumetraSettings(CDummyData& data) const;
    int WriteLumetraSettings(const CDummyData& data) const;
    int ReadLyraSettings(CDummyData& data) const;
    int WriteLyraSettings(const CDummyData& data) const;
    int ReadDichroicMirrorSettings(CDummyData& data) const;
    int WriteDichroicMirrorSettings(const CDummyData& data) const;
    int ReadTirfSettings(CDummyData& data) const;
    int WriteTirfSettings(const CDummyData& data) const;

    // Button maps, sample area, observation presets.
    int ReadButtonMaps(CDummyData& data) const;
    int WriteButtonMaps(const CDummyData& data) const;
    int ReadSampleArea(CDummyData& data) const;
    int WriteSampleArea(const CDummyData& data) const;
    int ReadObservationSettings(CDummyData& data) const;
    int WriteObservationSettings(const CDummyData& data) const;

private:
    std::string paths_[kIniFiles];
};

// Helpers without an engine object.
int HexDigitValue(char c);
BYTE ParseHexField(char* text, BYTE defaultValue);
int CheckNAPart(const char* text, size_t length);
int CheckHexText(const char* text, int n, int mode);
int32_t FloatToBits(float x);
