// CPresets: the microscope's observation modes (named accessory targets and laser levels kept
// per user and host program in the registry). The microscope root creates it on the first read
// of its Presets property, hands it the cookie and device and passes it the recipe texts.
#pragma once

#include <string>

#include "client/link/device_link_impl.h"
#include "client/param/param_enum_member.h"
#include "client/param/param_range_member.h"
#include "client/presets/mode_store.h"
#include "client/presets/observation_mode_record.h"
#include "client/presets/recipe_link.h"
#include "client/presets/recipe_parameters.h"
#include "client/presets/recipe_state.h"
#include "idl/KavroQx.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/automation/error_info.h"

class CPresets : public ISupportErrorInfo,
                 public IDeviceLinkImpl<IPresets, &IID_IPresets>,
                 public CComObjectRootEx<CComMultiThreadModel>,
                 public CComCoClass<CPresets, &CLSID_Presets> {
public:
    CPresets();

    DECLARE_REGISTRY_RESOURCEID(223)
    DECLARE_AGGREGATABLE(CPresets)

    BEGIN_COM_MAP(CPresets)
        COM_INTERFACE_ENTRY(IPresets)
        COM_INTERFACE_ENTRY(_IDeviceLink)
        COM_INTERFACE_ENTRY2(IDispatch, IPresets)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
    HRESULT ReportError(HRESULT hr, const char* text) override;

    HRESULT put__Device(IDevice* newVal) override;
    HRESULT _OnStatusChanged(BSTR strStatus) override;

    // The observation-mode store (presets_modes.cpp).
    HRESULT SaveObservationMode(BSTR bstrName, LONG lNosepiece, LONG lFilter1, LONG lFilter2, LONG lExFilter, LONG lBaFilter, LONG lCondenser, LONG lAnalyzer, LONG lDiaLampSwitch, LONG lDiaLampVoltage, LONG lEpiShutter, LONG lDiaShutter, LONG lAuxShutter, LONG lFiberShutter, LONG lOpticalPath, LONG lFiberND, LONG lXPos, LONG lYPos, LONG lZDrive, LONG lPiezo, LONG lLyraAF, LONG lLyraOffset, LONG lMicrometer, LONG lMirror) override;
    HRESULT ReadObservationMode(BSTR bstrName, LONG* plNosepiece, LONG* plFilter1, LONG* plFilter2, LONG* plExFilter, LONG* plBaFilter, LONG* plCondenser, LONG* plAnalyzer, LONG* plDiaLampSwitch, LONG* plDiaLampVoltage, LONG* plEpiShutter, LONG* plDiaShutter, LONG* plAuxShutter, LONG* plFiberShutter, LONG* plOpticalPath, LONG* plFiberND, LONG* plXPos, LONG* plYPos, LONG* plZDrive, LONG* plPiezo, LONG* plLyraAF, LONG* plLyraOffset, LONG* plMicrometer, LONG* plMirror) override;
    HRESULT RemoveObservationMode(BSTR bstrName) override;
    // Applying a mode (presets_apply.cpp).
    HRESULT RunObservationMode(BSTR bstrName) override;
    HRESULT ResetObservationMode() override;
    virtual HRESULT ApplyObservationMode(const presets::ObservationModeRecord& mode,
                                         const presets::LaserModeRecord& laser, bool restoring);
    virtual HRESULT ApplyLaserMode(const presets::LaserModeRecord& laser, bool restoring);
    HRESULT GetObservationModeName(LONG lIndex, BSTR* pbstrName) override;
    HRESULT get_ObservationModeCount(LONG* pVal) override;
    HRESULT SaveObservationMode2(BSTR bstrName, double dAOM1, double dAOM2, LONG lLaserShutter1,
                                 LONG lLaserShutter2, LONG lLaserShutter3) override;
    HRESULT ReadObservationMode2(BSTR bstrName, double* pAOM1, double* pAOM2, LONG* pLaserShutter1,
                                 LONG* pLaserShutter2, LONG* pLaserShutter3) override;
    HRESULT RemoveObservationMode2(BSTR bstrName) override;
    HRESULT SaveObservationModeAOM(BSTR bstrName, double dAOM1, double dAOM2, double dAOM3, LONG lLaserShutter1,
                                   LONG lLaserShutter2, LONG lLaserShutter3) override;
    HRESULT ReadObservationModeAOM(BSTR bstrName, double* pAOM1, double* pAOM2, double* pAOM3,
                                   LONG* pLaserShutter1, LONG* pLaserShutter2, LONG* pLaserShutter3) override;
    HRESULT RemoveObservationModeAOM(BSTR bstrName) override;

    // The stored mode of that name: false (record untouched) when none fits.
    bool FindObservationMode(const std::string& name, presets::ObservationModeRecord& record);
    bool FindObservationMode2(const std::string& name, presets::LaserModeRecord& record);

    // For tests: the host program's sub-key, the store paths and the device wait times.
    const std::string& ModeSubKey() const { return m_strModeSubKey; }
    const std::string& ModeKeyPath() const { return m_modes.KeyPath(); }
    const std::string& LaserModeKeyPath() const { return m_laserModes.KeyPath(); }
    LONG PiezoWaitTime() const { return m_lPiezoWaitTime; }
    LONG LumetraWaitTime() const { return m_lLumetraWaitTime; }
    // Reads the user's tuned wait times; values outside 10..999 ms keep the defaults.
    void ReadWaitTimes();

    // For tests: the command slots of the last apply and the analyzer's return position.
    const std::string& ModeCommand(int slot) const { return m_modeCommands[slot]; }
    LONG AnalyzerReturnPosition() const { return m_lAnalyzerReturnPosition; }

    // The recipe parameters (recipe_parameters.cpp): the property gives the parameter object,
    // the raw setter stores a number and fires value changed, with no check and no command; the
    // raw getter gives the recipe's value, which the parameter reads through.
    HRESULT get_Status(VARIANT* pVal) override;
    HRESULT get__Status(LONG* pVal) override;
    HRESULT put__Status(LONG newVal) override;
    HRESULT get_ZSeriesMaxSteps(VARIANT* pVal) override;
    HRESULT get__ZSeriesMaxSteps(LONG* pVal) override;
    HRESULT put__ZSeriesMaxSteps(LONG newVal) override;
    HRESULT get_MaxChannels(VARIANT* pVal) override;
    HRESULT get__MaxChannels(LONG* pVal) override;
    HRESULT put__MaxChannels(LONG newVal) override;
    HRESULT get_IsResumeEnabled(VARIANT* pVal) override;
    HRESULT get__IsResumeEnabled(EnumStatus* pVal) override;
    HRESULT put__IsResumeEnabled(EnumStatus newVal) override;
    HRESULT get_IsRunRecipe(VARIANT* pVal) override;
    HRESULT get__IsRunRecipe(EnumStatus* pVal) override;
    HRESULT put__IsRunRecipe(EnumStatus newVal) override;
    // The parameters' value setters: checked by the parameter, which fires its events.
    virtual HRESULT put_Status(VARIANT newVal);
    virtual HRESULT put_ZSeriesMaxSteps(VARIANT newVal);
    virtual HRESULT put_MaxChannels(VARIANT newVal);
    virtual HRESULT put_IsResumeEnabled(VARIANT newVal);
    virtual HRESULT put_IsRunRecipe(VARIANT newVal);

    CKolParMemRange<LONG, VT_I4> m_Status{static_cast<IPresets*>(this), presets::kStatusParam, presets::kStatusRange};
    CKolParMemRange<LONG, VT_I4> m_ZSeriesMaxSteps{static_cast<IPresets*>(this), presets::kZSeriesMaxStepsParam,
                                                   presets::kLimitRange};
    CKolParMemRange<LONG, VT_I4> m_MaxChannels{static_cast<IPresets*>(this), presets::kMaxChannelsParam,
                                               presets::kLimitRange};
    CKolParMemTypedEnum<EnumStatus> m_IsResumeEnabled{static_cast<IPresets*>(this), presets::kIsResumeEnabledParam,
                                                      kParamEnumIsResumeEnabled};
    CKolParMemTypedEnum<EnumStatus> m_IsRunRecipe{static_cast<IPresets*>(this), presets::kIsRunRecipeParam,
                                                  kParamEnumIsRunRecipe};

private:
    void ValidateObservationMode(const presets::ObservationModeRecord& mode);
    void CheckModeAccessories();
    void BuildModeCommands(const presets::ObservationModeRecord& mode, bool restoring);
    void BuildAnalyzerCommand(const presets::ObservationModeRecord& mode, bool restoring);
    HRESULT SendModeCommands(const presets::ObservationModeRecord& mode);

    static constexpr int kFlagCount = 29;
    static constexpr int kSlotCount = 27;
    LONG m_applyFlags[kFlagCount] = {};
    LONG m_mountedFlags[kFlagCount] = {};
    std::string m_modeCommands[kSlotCount];
    presets::ObservationModeRecord m_runMode;
    presets::ObservationModeRecord m_resetMode;
    presets::LaserModeRecord m_runLaserMode;
    presets::LaserModeRecord m_resetLaserMode;
    LONG m_lAnalyzerReturnPosition = 0;
    LONG m_lShutterPortKinds = 0;

    std::mutex m_modeLock;  // the current records; never held across a server call
    presets::ObservationModeRecord m_currentMode;
    presets::LaserModeRecord m_currentLaserMode;
    std::string m_strModeSubKey;
    presets::ModeStore m_modes;
    presets::ModeStore m_laserModes;
    LONG m_lPiezoWaitTime = 20;
    LONG m_lLumetraWaitTime = 70;

public:
    // For tests: the recipe as this object holds it.
    presets::RecipeState& Recipe() { return m_recipe; }

private:
    presets::RecipeState m_recipe;

#include "client/presets/presets_recipe_members.h"
};
