// A runtime folder on a tmpfs without a free block, for tests of what a full disk does to
// the files the layer maps. Only for a child process: it moves the process into a mount
// namespace of its own, so the mount is gone when the process ends.
//
//   std::string why, rt = kp::testing::MountTinyRuntimeDir(why);
//   if (rt.empty() || !kp::testing::FillUp(rt, why)) { ChildSay(why); return 0; }
#pragma once

#include <string>

namespace kp::testing {

// Mounts a tmpfs of a few pages under the sandbox and makes a private folder on it. Returns the
// folder, or "" with `why` set: "skip: ..." when this machine does not let the process have a
// mount namespace or mount a tmpfs (no fault of the code under test), "error: ..." otherwise.
std::string MountTinyRuntimeDir(std::string& why);

// Fills the tmpfs that holds `dir` to its last block with a file beside `dir`; false with `why`
// ("error: ...") when it does not fill up.
bool FillUp(const std::string& dir, std::string& why);

}  // namespace kp::testing
