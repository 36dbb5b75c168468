/*
 * Defines the one shared array of fallback note texts; an entry's position is its row, so
 * reordering entries would move notes to other errors.
 */
#include "simulator/settings/builtin_error_notes.h"

const char* const kBuiltinErrorNotes[11] = {
    "The number of \"f\" command overflowed.",
    "The commandcode is incorrect.",
    "The devicecode is incorrect.",
    "The device is disconnected.",
    "The command doesnt exist. ",
    "The message is incorrect.",
    "The device process is failed.",
    "The parameter is out of range.",
    "The got value is out of range.",
    "Parameter is out of an absolute range.",
    "Z Drive is escape position.",
};
