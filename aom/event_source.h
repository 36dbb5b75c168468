// The "Fotelyn" source of the Application event log: its key under HKLM, pointing the event
// viewer at this library's message table.
#pragma once

namespace fotelyn {

inline constexpr const char* kEventSource = "Fotelyn";

// Creates the source's key and its "EventMessageFile" and "TypesSupported" values when missing.
// A key or value that cannot be written is left as it is.
void EnsureEventSource();

}  // namespace fotelyn
