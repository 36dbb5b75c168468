/*
 * Turns the result of a failed entry point into a clause that the caller prints in brackets after
 * the hex code, worded by direction where that matters.
 */
#include "tools/regsvr/registration_failure_text.h"

#include "platform/base/errors.h"
#include "platform/module/format_message.h"

namespace kp::regsvr {

std::string RegistrationFailureText(HRESULT hr, bool unregister)
{
    // The codes registration entry points return, which have no system text or a vague one.
    switch (DWORD(hr)) {
    // Failure codes are negative as HRESULT, so value and labels are both compared as unsigned
    // DWORDs.
    case DWORD(SELFREG_E_CLASS):
        return unregister ? "its classes could not be removed from the registry"
                          : "its classes could not be written to the registry";
    case 0x80040200u:  // SELFREG_E_TYPELIB
        return unregister ? "its type library could not be removed from the registry"
                          : "its type library could not be written to the registry";
    // When unregistering, this reads as nothing to remove, but the tool still exits with 5.
    case DWORD(TYPE_E_REGISTRYACCESS):
        return unregister ? "its type library is not registered, so there was nothing to remove"
                          : "the registry entries of its type library could not be written";
    case DWORD(TYPE_E_LIBNOTREGISTERED):
        return "its type library is not registered";
    case DWORD(REGDB_E_WRITEREGDB):
        return "the registry could not be written";
    case DWORD(REGDB_E_READREGDB):
        return "the registry could not be read";
    // An empty text makes the caller print the code alone, without brackets.
    default:
        return kp::SystemMessageText(DWORD(hr));
    }
}

}  // namespace kp::regsvr
