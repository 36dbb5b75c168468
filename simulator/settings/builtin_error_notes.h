// The notes of the error code table's rows when the settings give none.
#pragma once

extern const char* const kBuiltinErrorNotes[11];
