// The presets object's recipe parameters: their objects and raw setters.
#include "client/param/param_owner.h"
#include "client/presets/presets.h"

HRESULT CPresets::get_Status(VARIANT* pVal) { return GetParamProperty(m_Status, pVal); }
HRESULT CPresets::get_ZSeriesMaxSteps(VARIANT* pVal) { return GetParamProperty(m_ZSeriesMaxSteps, pVal); }
HRESULT CPresets::get_MaxChannels(VARIANT* pVal) { return GetParamProperty(m_MaxChannels, pVal); }
HRESULT CPresets::get_IsResumeEnabled(VARIANT* pVal) { return GetParamProperty(m_IsResumeEnabled, pVal); }
HRESULT CPresets::get_IsRunRecipe(VARIANT* pVal) { return GetParamProperty(m_IsRunRecipe, pVal); }

HRESULT CPresets::put__Status(LONG newVal) { return PutParamReported(m_Status, newVal); }
HRESULT CPresets::put__ZSeriesMaxSteps(LONG newVal) { return PutParamReported(m_ZSeriesMaxSteps, newVal); }
HRESULT CPresets::put__MaxChannels(LONG newVal) { return PutParamReported(m_MaxChannels, newVal); }
HRESULT CPresets::put__IsResumeEnabled(EnumStatus newVal) { return PutParamReported(m_IsResumeEnabled, newVal); }
HRESULT CPresets::put__IsRunRecipe(EnumStatus newVal) { return PutParamReported(m_IsRunRecipe, newVal); }

HRESULT CPresets::put_Status(VARIANT newVal) { return PutParamProperty(m_Status, newVal); }
HRESULT CPresets::put_ZSeriesMaxSteps(VARIANT newVal) { return PutParamProperty(m_ZSeriesMaxSteps, newVal); }
HRESULT CPresets::put_MaxChannels(VARIANT newVal) { return PutParamProperty(m_MaxChannels, newVal); }
HRESULT CPresets::put_IsResumeEnabled(VARIANT newVal) { return PutParamProperty(m_IsResumeEnabled, newVal); }
HRESULT CPresets::put_IsRunRecipe(VARIANT newVal) { return PutParamProperty(m_IsRunRecipe, newVal); }
