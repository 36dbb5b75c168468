/*
 * Refuses every command with E_NOTIMPL, reading no argument and leaving `result` unwritten.
 */
#include "platform/kolparam/param_extension.h"

HRESULT CKolParamExtension::Execute(IDispatch* /*parameter*/, LONG /*command*/, VARIANT /*argument*/,
                                    VARIANT* /*result*/)
{
    return E_NOTIMPL;
}
