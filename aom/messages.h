// The library's internal message ids, the HRESULT each one is published as, and the
// description placed in the error information. The event-log texts of the same ids are the
// module's message table (messages.cpp).
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace fotelyn {

enum Message : DWORD {
    MSG_NO_DEVICE = 0x80000006u,
    MSG_NO_CHANNEL = 0x80000007u,
    MSG_RANGE = 0x80000008u,
    MSG_VARIANT_TYPE = 0x80000009u,
    MSG_NO_FILE = 0x8000000Au,
    MSG_FILE_FORMAT = 0x8000000Bu,
    MSG_WFM_SET = 0x8000000Cu,
    MSG_DRIVER_VERSION = 0xC0000000u,
    MSG_NO_CONTROL_DATA = 0xC0000001u,
    MSG_VOLTAGE = 0xC0000002u,
    MSG_WFM_CREATE = 0xC0000003u,
    MSG_WFM_START = 0xC0000004u,
    MSG_WFM_STOP = 0xC0000005u,
    MSG_NO_DRIVER = 0xC000000Du,
    MSG_DRIVER_ERROR = 0xC000000Eu,
};

struct MessageInfo {
    DWORD id;
    HRESULT hr;
    const char* description;
};

// The row of `id`; null for an id the table lacks.
const MessageInfo* FindMessage(DWORD id);

// Published HRESULTs.
inline constexpr HRESULT FOTELYN_E_NODEVICE = HRESULT(0x80041101u);
inline constexpr HRESULT FOTELYN_E_NOCHANNEL = HRESULT(0x80041102u);
inline constexpr HRESULT FOTELYN_E_RANGE = HRESULT(0x80041103u);
inline constexpr HRESULT FOTELYN_E_VARIANTTYPE = HRESULT(0x80041104u);
inline constexpr HRESULT FOTELYN_E_NOFILE = HRESULT(0x80041105u);
inline constexpr HRESULT FOTELYN_E_FILEFORMAT = HRESULT(0x80041106u);
inline constexpr HRESULT FOTELYN_E_WFMSET = HRESULT(0x80041107u);
inline constexpr HRESULT FOTELYN_E_DRIVERVERSION = HRESULT(0x80049101u);
inline constexpr HRESULT FOTELYN_E_NOCONTROLDATA = HRESULT(0x80049102u);
inline constexpr HRESULT FOTELYN_E_VOLTAGE = HRESULT(0x80049103u);
inline constexpr HRESULT FOTELYN_E_WFMCREATE = HRESULT(0x80049104u);
inline constexpr HRESULT FOTELYN_E_NODRIVER = HRESULT(0x80049107u);
inline constexpr HRESULT FOTELYN_E_DRIVERERROR = HRESULT(0x80049108u);

}  // namespace fotelyn
