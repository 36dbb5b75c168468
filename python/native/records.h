// Records (VT_RECORD) as the dataclasses the package generates from the type libraries' records.
#pragma once

#include <pybind11/pybind11.h>

#include "platform/com/automation/variant.h"

namespace kavroqx {

// True for an instance of a generated record class.
bool IsRecord(pybind11::handle value);

// A new VT_RECORD (the caller clears it) holding the record's fields; raises TypeError for a
// field whose value does not fit or a record no loaded library describes.
void RecordToVariant(pybind11::handle value, VARIANT& out);

// The generated dataclass for a VT_RECORD; a dict of the fields for a record the package has
// no class for.
pybind11::object RecordFromVariant(const VARIANT& value);

}  // namespace kavroqx
