// At start: a line on standard error when the shared data folder, where the logs, the
// database mirror and the laser parts live, cannot be made or written, since nothing else
// would say why the logs stay empty.
#pragma once

namespace qxs {

// True when the folder exists and a file can be created in it.
bool CheckDataFolderWritable();

}  // namespace qxs
