/*
 * Tests the data folder by making and removing a probe file, and reports a failure on standard
 * error only, since the log itself would live in that folder.
 */
#include "server/process/data_folder_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/errors.h"
#include "server/log/shared_data_folder.h"
#include "server/process/failure_text.h"

namespace qxs {

bool CheckDataFolderWritable()
{
    std::string folder;
    const HRESULT hr = GetSharedDataFolder(folder);
    if (FAILED(hr)) {
        // The failed call may leave no usable path, so the message asks for it separately and puts
        // words in place of an empty one.
        const std::string where = SharedDataFolderPath();
        std::fprintf(stderr, "KavroQxS: the data folder %s cannot be made (%s); no log is written.\n",
                     where.empty() ? "(no application-data folder)" : where.c_str(), SystemText(DWORD(hr)).c_str());
        return false;
    }
    // Permissions alone do not tell (a privileged user, a read-only mount): try a file.
    const std::string probe = folder + "/.write-check-" + std::to_string(getpid());
    // O_EXCL refuses a name that already exists, so the unlink below removes only a file made
    // here.
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "KavroQxS: the data folder %s cannot be written (%s); no log is written.\n",
                     folder.c_str(), std::strerror(errno));
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

}  // namespace qxs
