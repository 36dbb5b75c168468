// The serial laser unit's reply lines, read instead of packets while a laser command is out.
#pragma once

#include "platform/base/types.h"

namespace qxs {

class CKavroQxDevice;

// One complete line within 5 reads 10 ms apart; the line's bytes stay within `size`.
int ReadSerialLineRetrying(int port, char* buffer, int size);
// Collects the expected lines and returns the exchange's result; the port is -1 afterwards.
HRESULT RunSerialExchange(CKavroQxDevice& dev);

}  // namespace qxs
