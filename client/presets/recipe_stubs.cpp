// Recipe members not built yet.
#include "client/presets/presets.h"

// Both Setup forms and Get_Line fail at once without reading their arguments; Get_Line leaves the
// caller's LONG unwritten.
HRESULT CPresets::Setup(EnumStatus, EnumStatus, EnumStatus, EnumChannelZOrder) { return E_NOTIMPL; }
HRESULT CPresets::SetupEx(EnumStatus, EnumStatus, EnumStatus, EnumChannelZOrder) { return E_NOTIMPL; }
HRESULT CPresets::Get_Line(LONG, EnumStatus, EnumStatus, EnumStatus, EnumChannelZOrder, LONG*) { return E_NOTIMPL; }
