/*
 * Builds each old version folder's name from a counter, checks that it exists as a directory and
 * deletes a fixed list of name files from it.
 */
#include "server/process/stale_name_files.h"

#include <cstdio>

#include "platform/fs/file_ops.h"
#include "platform/fs/file_info.h"
#include "platform/text/c_locale.h"

namespace qxs {

void RemoveStaleNameFiles(const std::string& dataFolder)
{
    static const char* const kFiles[] = {"ObjectiveNames.txt", "Condensers.txt", "FilterBlockNames.txt",
                                         "ExcitationFilterNames.txt", "BarrierFilterNames.txt"};
    if (dataFolder.empty()) return;
    // The counter is the version in hundredths: 7 gives "V0.07" and 119 gives "V1.19".
    for (int i = 0; i < 120; ++i) {
        if (i == 100 || i == 110) continue;
        const std::string folder = dataFolder + kp::text::FormatC("V%1.2f", double(i) / 100.0);
        const DWORD attributes = GetFileAttributesA(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        for (const char* file : kFiles) DeleteFileA((folder + "/" + file).c_str());
    }
}

}  // namespace qxs
