/*
 * Frees a BSTR pair; nulling both makes a repeated call harmless.
 */
#include "server/device/bstr_pair.h"

#include "platform/base/bstr.h"

namespace qxs {

void FreeBstrPair(BSTR& first, BSTR& second)
{
    SysFreeString(first);
    SysFreeString(second);
    first = nullptr;
    second = nullptr;
}

}  // namespace qxs
