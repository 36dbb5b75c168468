// Database name files that versions before 1.20 kept in folders of their own.
#pragma once

#include <string>

namespace qxs {

// For each version V0.00 to V1.19 but V1.00 and V1.10, deletes the five name files in the
// folder named `dataFolder` followed directly by "V<version>" (a sibling of the data folder).
// Missing folders and failed deletions are ignored; an empty `dataFolder` does nothing.
void RemoveStaleNameFiles(const std::string& dataFolder);

}  // namespace qxs
