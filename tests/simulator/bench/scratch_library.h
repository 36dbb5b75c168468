// The built QxDummy library planted in a private install tree and AppData with the shipped
// settings, so a benchmark never touches a user's settings.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"

struct ScratchSetting {
    std::string file, section, key, value;
};

// Plants the library (the built one, or the file `library` names) and the defaults (with
// `overrides` written into the planted files) and loads it by name, as the server does; null
// on failure.
HMODULE LoadLibraryInScratch(const std::vector<ScratchSetting>& overrides = {}, const std::string& library = {});
