// The per-user runtime directory RT: $KAVRO_RUNTIME_DIR, else $XDG_RUNTIME_DIR/kavro, else
// kavro-<uid> in the temporary directory. Only a real directory of ours with mode 0700 is used.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace kp::kern {

// RT, created when missing; empty with the last error set when it cannot be used
// (ERROR_ACCESS_DENIED for a symlink, another owner or a mode wider than 0700).
KP_API std::string RuntimeDir();
// RT/<name>, created and checked the same way.
KP_API std::string RuntimeSubdir(const char* name);

}  // namespace kp::kern
