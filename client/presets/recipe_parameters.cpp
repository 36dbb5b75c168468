// The presets object's recipe parameters: their objects, raw getters and raw setters. The
// recipe's atomics hold the run flags and the status number; the parameters mirror them.
#include "client/param/param_owner.h"
#include "client/presets/presets.h"

HRESULT CPresets::get_Status(VARIANT* pVal) { return GetParamProperty(m_Status, pVal); }
HRESULT CPresets::get_ZSeriesMaxSteps(VARIANT* pVal) { return GetParamProperty(m_ZSeriesMaxSteps, pVal); }
HRESULT CPresets::get_MaxChannels(VARIANT* pVal) { return GetParamProperty(m_MaxChannels, pVal); }
HRESULT CPresets::get_IsResumeEnabled(VARIANT* pVal) { return GetParamProperty(m_IsResumeEnabled, pVal); }
HRESULT CPresets::get_IsRunRecipe(VARIANT* pVal) { return GetParamProperty(m_IsRunRecipe, pVal); }

// The null test is left to ReadRecipeStatus, which reads the atomic and does not ask the server.
HRESULT CPresets::get__Status(LONG* pVal) { return ReadRecipeStatus(pVal); }

HRESULT CPresets::get__ZSeriesMaxSteps(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = RecipeZSeriesMaxSteps();
    // Keeps the parameter in step with the number just handed out; no change event is fired for a
    // read.
    m_ZSeriesMaxSteps.StoreReportedValue(*pVal);
    return S_OK;
}

HRESULT CPresets::get__MaxChannels(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = RecipeMaxChannels();
    m_MaxChannels.StoreReportedValue(*pVal);
    return S_OK;
}

HRESULT CPresets::get__IsResumeEnabled(EnumStatus* pVal)
{
    LONG value = StatusUnknown;
    // A null pVal is passed on as null so that ReadResumeEnabled reports E_POINTER; the SUCCEEDED
    // test then keeps the next line from writing through it. The local LONG is needed because the
    // reader fills a LONG while the caller holds an EnumStatus.
    const HRESULT hr = ReadResumeEnabled(pVal ? &value : nullptr);
    if (SUCCEEDED(hr)) *pVal = EnumStatus(value);
    return hr;
}

HRESULT CPresets::get__IsRunRecipe(EnumStatus* pVal)
{
    LONG value = StatusUnknown;
    // Handles null the same way: ReadRunRecipe must fail on it, or the write below would
    // dereference null.
    const HRESULT hr = ReadRunRecipe(pVal ? &value : nullptr);
    if (SUCCEEDED(hr)) *pVal = EnumStatus(value);
    return hr;
}

HRESULT CPresets::put__Status(LONG newVal)
{
    // Goes through the recipe's setter because get__Status reads the atomic; storing in the
    // parameter alone would leave the getter with the old number.
    SetRecipeStatus(newVal, true);
    return S_OK;
}
HRESULT CPresets::put__ZSeriesMaxSteps(LONG newVal) { return PutParamReported(m_ZSeriesMaxSteps, newVal); }
HRESULT CPresets::put__MaxChannels(LONG newVal) { return PutParamReported(m_MaxChannels, newVal); }
HRESULT CPresets::put__IsResumeEnabled(EnumStatus newVal)
{
    // Updates the atomic that WaitCallBack polls, so a put of StatusTrue during a run can end that
    // wait.
    SetResumeEnabledFlag(newVal, true);
    return S_OK;
}
HRESULT CPresets::put__IsRunRecipe(EnumStatus newVal)
{
    SetRunRecipeFlag(newVal, true);
    return S_OK;
}

HRESULT CPresets::put_Status(VARIANT newVal) { return PutParamProperty(m_Status, newVal); }
HRESULT CPresets::put_ZSeriesMaxSteps(VARIANT newVal) { return PutParamProperty(m_ZSeriesMaxSteps, newVal); }
HRESULT CPresets::put_MaxChannels(VARIANT newVal) { return PutParamProperty(m_MaxChannels, newVal); }
// The descriptors of the two run flags carry PARAM_READ_ONLY, those of the other three do not. The
// raw setters do not pass through PutParamProperty.
HRESULT CPresets::put_IsResumeEnabled(VARIANT newVal) { return PutParamProperty(m_IsResumeEnabled, newVal); }
HRESULT CPresets::put_IsRunRecipe(VARIANT newVal) { return PutParamProperty(m_IsRunRecipe, newVal); }
