// What a test sets or reads of a database mirror to stand for what a load would have left there:
// the additional counts, the custom codes lent to the additional objectives and the user file's
// lines of the custom slots.
#pragma once

#include <string>

#include "server/mirror/database_mirror.h"

namespace qxs::mirror {

struct DatabaseMirrorAccess {
    static int& AdditionalCount(DatabaseMirror& m, int table)
    {
        switch (table) {
        case kObjectives: return m.m_additionalObjectives.count;
        case kFilterBlocks: return m.m_additionalFilterBlocks.count;
        case kExcitationFilters: return m.m_additionalExcitationFilters.count;
        default: return m.m_additionalBarrierFilters.count;
        }
    }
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
