// The per-user runtime directory RT, where every process of one user meets whatever its
// environment: $KAVRO_RUNTIME_DIR, else $XDG_RUNTIME_DIR/kavro, else /run/user/<uid>/kavro when
// /run/user/<uid> is a directory of ours with mode 0700, else /tmp/kavro-<uid> (TMPDIR plays no
// part). Only a real directory of ours with mode 0700 is used.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace kp::kern {

// RT, created when missing; empty with the last error set when it cannot be used
// (ERROR_ACCESS_DENIED for a symlink, another owner or a mode wider than 0700).
KP_API std::string RuntimeDir();
// RT/<name>, created and checked the same way.
KP_API std::string RuntimeSubdir(const char* name);

// Stands in other folders for "/run/user" and "/tmp" (tests only; before any other use).
KP_API void SetRuntimeRoots(const std::string& userRuntimeRoot, const std::string& tempRoot);

}  // namespace kp::kern
