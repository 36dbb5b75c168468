// What a test reads of a database mirror that no query answers: the custom codes lent to the
// additional objectives and the user file's lines of the custom slots.
#pragma once

#include <string>

#include "server/mirror/database_mirror.h"

namespace qxs::mirror {

struct DatabaseMirrorAccess {
    // The custom code lent to additional objective `code` (0: none).
    static int LentObjectiveCode(const DatabaseMirror& m, int code)
    {
        return m.m_additionalObjectives.lent[size_t(code - kFirstAdditionalObjective)];
    }
    static const std::string& CustomFileLine(const DatabaseMirror& m, int table, int slot)
    {
        return m.m_customFileLines[size_t(table)][size_t(slot - kFirstCustomSlot)];
    }
};

}  // namespace qxs::mirror
