// The shared data folder: "Kavro/Shared/Data" under the user's application-data folder. The
// logs, the database mirror and the laser parts keep their files there.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

// Finds the folder, creating each missing level, and copies it to `path`. S_OK; the failure of
// the application-data lookup, or the error of a level that could not be made; `path` keeps
// its value on failure.
HRESULT GetSharedDataFolder(std::string& path);

// Creates that one folder level when nothing of that name exists.
void CreateDirectoryIfMissing(const std::string& path);

// Where the folder is, without creating anything ("" when the application-data folder is
// unknown). The logs write there but never create it.
std::string SharedDataFolderPath();

}  // namespace qxs
