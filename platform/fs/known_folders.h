// The known folders: AppData (per user), and the install tree's Bin and Data folders.
// Each is read from the environment at every call, so tests can redirect them.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace kp::fs {
// $KAVRO_APPDATA_DIR, else $XDG_DATA_HOME, else $HOME/.local/share; "" when none is known.
KP_API std::string AppDataDir();
// $KAVRO_PROGRAM_FILES, else the install prefix the layer was built for.
KP_API std::string ProgramFilesDir();
// <ProgramFiles>/Kavro/Shared/Bin and <ProgramFiles>/Kavro/Shared/Data.
KP_API std::string InstallBinDir();
KP_API std::string InstallDataDir();
}  // namespace kp::fs
