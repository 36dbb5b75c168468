/*
 * Gives parameter error codes their texts and reports them to COM callers. The message table is
 * compiled into this module, ParamErrorText looks a code up there and among the system messages,
 * and ReportParamError passes the text on as error information together with the code.
 */
#include "client/param/param_error.h"

#include <dlfcn.h>

#include <cstdio>

#include "idl/KolParam2.h"
#include "platform/com/atl/report_error.h"
#include "platform/module/format_message.h"
#include "platform/module/resource_tables.h"

// The texts live in the module that holds this code (the client library).
KP_MESSAGE_TABLE(
    {0x60020002u, "The parameter value was clipped to the lower or higher bound.\r\n", nullptr},
    {0xE0020000u, "Undefined parameter error\r\n", nullptr},
    {0xE0020001u, "The parameter is read-only.\r\n", nullptr},
    {0xE0020003u, "The data type of the parameter is fixed.\r\n", nullptr},
    {0xE0020004u, "The limitation type of the parameter is illegal.\r\n", nullptr},
    {0xE0020005u, "The unit is not specified.\r\n", nullptr},
    {0xE0020006u, "This feature is not supported with non-numerical data types.\r\n", nullptr},
    {0xE0020007u, "There are too many steps in the range.\r\n", nullptr},
    {0xE0020008u, "The value could not be found in the enumeration set.\r\n", nullptr},
    {0xE0020009u, "The enumeration set is empty.\r\n", nullptr},
    {0xE002000Au, "The index of the value is not available due to a zero increment.\r\n", nullptr});

namespace {

HMODULE ThisModule()
{
    // __dso_handle is defined separately in each module, so its address leads dladdr to the
    // library holding this code, not to the host program.
    Dl_info info{};
    return dladdr(&__dso_handle, &info) ? info.dli_fbase : nullptr;
}

}  // namespace

std::string ParamErrorText(HRESULT hr)
{
    char buffer[1024];
    // Inserts are ignored because no arguments are passed for them.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             ThisModule(), DWORD(hr), 0, buffer, sizeof buffer, nullptr);
    if (n > 0) return std::string(buffer, n);
    // Codes without a text still get a readable one, with the number in hexadecimal.
    std::snprintf(buffer, sizeof buffer, "Unknown error %#x\n", unsigned(hr));
    return buffer;
}

HRESULT ReportParamError(HRESULT hr)
{
    return AtlReportError(CLSID_KolParamMember, ParamErrorText(hr).c_str(), IID_IKolParameter, hr);
}
