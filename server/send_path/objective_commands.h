// Rewrites of the command text before it is encoded.
#pragma once

#include <string>

namespace qxs {

// "03E0,<code>,<record>" with an empty argument becomes "03E0,<code>" and the record.
void SplitObjectiveCommand(std::string& command, std::string& argument);
// An emptied custom objective record (argument begins with a blank, or its first field holds
// "--------"): the nosepiece positions that hold its slot (299 + code) in the cached "19A0"
// reply become 0. True when one did: the command is then the "11A0" that clears them, the
// argument is empty and the cached reply is updated.
bool ClearEmptiedObjective(std::string& cached19A0, std::string& command, std::string& argument);
bool IsEmptiedObjectiveRecord(const std::string& argument);

}  // namespace qxs
