// Version marker of our binaries: the text "KAVRO-VERSION:<version>" in the ELF section
// .kavro.version, read back from a file by kp::ver::Read.
//
// Each deliverable writes KP_DECLARE_VERSION(); in exactly one of its sources; its target
// defines KP_VERSION_TEXT from the CMake project version, as the runtime's does:
//   target_compile_definitions(<target> PRIVATE KP_VERSION_TEXT="${PROJECT_VERSION}")
#pragma once

#include <string>

#include "platform/base/types.h"

#define KP_VERSION_SECTION ".kavro.version"
#define KP_VERSION_PREFIX "KAVRO-VERSION:"

#define KP_DECLARE_VERSION_TEXT(text)                                                          \
    extern "C" __attribute__((section(KP_VERSION_SECTION), used, visibility("hidden")))       \
    const char kp_version_marker[] = KP_VERSION_PREFIX text

#define KP_DECLARE_VERSION() KP_DECLARE_VERSION_TEXT(KP_VERSION_TEXT)

namespace kp::ver {

// The version text ("1.2.0.8") of the binary at `path`. False when the file cannot be read
// (last error from the file system) or carries no marker (ERROR_RESOURCE_TYPE_NOT_FOUND).
KP_API bool Read(const std::string& path, std::string& version);

}  // namespace kp::ver
