// The places of SendStringData that the send-path guards and rewrites, the reply side paths,
// the recipe hooks and the keep-Z hold fill. Empty, every command passes them unchanged and
// none is taken.
#include "server/device/kavro_qx_device.h"

namespace qxs {

// "LYRA_SEARCH_OFFSET": the focus-hold offset search.
bool CKavroQxDevice::LyraSearchOffsetCommand(const std::string&, HRESULT*) { return false; }
// BUSY while a focus-hold search runs; INVALIDCMD for "21B0" while focus hold is on.
bool CKavroQxDevice::FocusHoldGuards(const std::string&, HRESULT*) { return false; }
// "21BC": the keep-Z position hold.
bool CKavroQxDevice::KeepZCommand(const std::string&, HRESULT*) { return false; }
// "12B0": BUSY while the "29B0" image shows a search.
bool CKavroQxDevice::Guard12B0(const std::string&, HRESULT*) { return false; }
// "ShowWindow": the simulator's windows.
bool CKavroQxDevice::ShowSimulatorWindow(const std::string&, HRESULT*) { return false; }
// "03E0" with an empty argument: the record moves into the argument.
void CKavroQxDevice::SplitObjectiveCommand(std::string&, std::string&) {}
// The shutter values that AfterCommandSent needs.
void CKavroQxDevice::OnShutterOpenCommand(const std::string&, int*) {}
// "04EA"/"04ea": the recipe line data.
void CKavroQxDevice::OnRecipeData(const std::string&) {}
// "26EB": the recipe abort's bookkeeping.
void CKavroQxDevice::OnRecipeAbortSent(const std::string&) {}
// The recipe start and resume gates.
bool CKavroQxDevice::RecipeGates(const std::string&, HRESULT*) { return false; }
// "RECIPE RUN:", "RECIPE RESUME:" and the other recipe settings kept in the server.
bool CKavroQxDevice::SetRecipeSetting(const std::string&, HRESULT*) { return false; }
// "03E0", "03E4", "03E6"/"03E8", "cFLC", "cDMS", "26EB" and "21B0".
bool CKavroQxDevice::CustomDatabaseChain(std::string&, std::string&, HRESULT*) { return false; }
// The keep-Z hold around a recipe start.
void CKavroQxDevice::OnRecipeStartKeepZ(const std::string&) {}
// "26EF": the focus-hold check before a resume (deferred while the status is 4).
bool CKavroQxDevice::BeforeResumeSend(const std::string&, HRESULT*) { return false; }
// The X/Y and Z move waits of the after-move check.
void CKavroQxDevice::SetMoveWaitTimes(const std::string&) {}
// Recipe control commands whose reply is not read.
bool CKavroQxDevice::OnRecipeControlSent(const std::string&) { return false; }
// The after-send hooks.
void CKavroQxDevice::AfterCommandSent(const std::string&, const int*) {}
// After a successful send: the settings-changed mark, the setting-modified texts and the
// keep-Z target.
void CKavroQxDevice::AfterCommandSucceeded(const std::string&, const std::string&) {}

}  // namespace qxs
