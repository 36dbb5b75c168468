// The recipe gates of the send path: commands that start, trigger or resume a recipe, or that
// arrive while one is prepared or runs.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

class CKavroQxDevice;

struct GateOutcome {
    bool handled = false;  // true: the call ends with `result`, nothing is sent
    HRESULT result = 0;
};

// All gates in their order; may rewrite the command (a RUN trigger becomes "26EA,1").
GateOutcome RunRecipeGates(CKavroQxDevice& dev, std::string& command, const std::string& argument);

bool CheckRunTrigger(CKavroQxDevice& dev, std::string& command);
bool CheckResumeTrigger(CKavroQxDevice& dev, const std::string& command);
HRESULT PreparePiezoRelative(CKavroQxDevice& dev, int& flag);
bool PreparePiezoHome(CKavroQxDevice& dev, int& flag);
void OnRecipeStartSent(CKavroQxDevice& dev, const std::string& command);
// "26EF" before the controller reported readiness: start the resume loop instead.
bool IsHeldForReadiness(CKavroQxDevice& dev, const std::string& command);
bool OnRecipeStartWhileRunning(CKavroQxDevice& dev, const std::string& command);
int CheckResumeCommand(CKavroQxDevice& dev, const std::string& command);
// "26EA": save the soft limits outside recipe mode, and let a recipe's Z lock lower the hold.
void OnRecipeStartKeepZ(CKavroQxDevice& dev, const std::string& command);

}  // namespace qxs
