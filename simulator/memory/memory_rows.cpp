/*
 * Maps six memory commands to three operations and turns a failed operation into an error reply.
 */
#include "simulator/memory/memory_rows.h"

#include "simulator/memory/remembered_state.h"

namespace {

using Operation = int (*)(CCommandProcess&);

// D3 to D5 need a main body.
template <Operation Op, bool NeedsMainBody, uint8_t Unit>
int Memory(CCommandProcess& e, uint8_t*, uint8_t* reply, uint16_t& length) {
    // Tested before the operation runs, so a refused D3 to D5 leaves the remembered state as it
    // was.
    const int32_t body = e.Data().Device.QxEMain;
    if (NeedsMainBody && body != 1 && body != 2) {
        return e.Fail(kErrGotValue, reply, length);
    }
    if (Op(e) != 0) {
        return e.Fail(kErrGotValue, reply, length);
    }
    // Reached only after success; an error reply refreshes no page from here.
    e.RefreshPages(Key(0x01, Unit));
    return 0;
}

constexpr DispatchRow kMemoryRows[] = {
    {Key(0x01, 0xD0), 0, Memory<RestoreMemory, false, 0xD0>}, {Key(0x01, 0xD1), 0, Memory<SaveMemory, false, 0xD1>},
    {Key(0x01, 0xD2), 0, Memory<ResetMemory, false, 0xD2>},   {Key(0x01, 0xD3), 0, Memory<RestoreMemory, true, 0xD3>},
    {Key(0x01, 0xD4), 0, Memory<SaveMemory, true, 0xD4>},     {Key(0x01, 0xD5), 0, Memory<ResetMemory, true, 0xD5>},
};

}  // namespace

std::span<const DispatchRow> MemoryRows() { return kMemoryRows; }
