#include "python/native/com_error.h"

#include <cstdio>
#include <string>

#include "platform/base/bstr.h"
#include "platform/base/errors.h"
#include "platform/com/automation/error_info.h"
#include "platform/module/format_message.h"
#include "platform/module/message_text_file.h"

namespace py = pybind11;

namespace kavroqx {
namespace {

PyObject* g_error = nullptr;

std::string Take(BSTR& text)
{
    std::string s = text ? kp::bstr::ToUtf8(text) : std::string();
    SysFreeString(text);
    text = nullptr;
    return s;
}

// A text for a code no object described: the system's message text for device codes, else
// the system's text of the code.
std::string CodeText(HRESULT hr)
{
    std::string text;
    if ((DWORD(hr) & 0xFFFF0000u) == 0xE0110000u && kp::msgtext::Load(DWORD(hr) & 0xFFFFu, text)) return text;
    text = kp::SystemMessageText(DWORD(hr));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

void DefineError(py::module_& module)
{
    g_error = PyErr_NewExceptionWithDoc(
        "kavroqx.Error",
        "A call that failed: hresult (the code, an int), description and source (texts the object gave).",
        PyExc_Exception, nullptr);
    module.add_object("Error", py::handle(g_error));
}

void ThrowError(HRESULT hr, EXCEPINFO* excep, const char* what)
{
    std::string description, source;
    if (excep) {
        if (excep->pfnDeferredFillIn) excep->pfnDeferredFillIn(excep);
        if (excep->scode) hr = excep->scode;
        description = Take(excep->bstrDescription);
        source = Take(excep->bstrSource);
        SysFreeString(excep->bstrHelpFile);
        excep->bstrHelpFile = nullptr;
    } else {
        IErrorInfo* info = nullptr;
        if (GetErrorInfo(0, &info) == S_OK && info) {
            BSTR d = nullptr, s = nullptr;
            info->GetDescription(&d);
            info->GetSource(&s);
            description = Take(d);
            source = Take(s);
            info->Release();
        }
    }
    if (description.empty()) description = CodeText(hr);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
    std::string message = (what ? std::string(what) + ": " : std::string()) + description + " (" + code + ")";
    py::object error = py::reinterpret_borrow<py::object>(g_error)(message);
    error.attr("hresult") = py::int_(uint32_t(hr));  // as the code is written: 0x800706BA
    error.attr("description") = py::str(description);
    error.attr("source") = py::str(source);
    PyErr_SetObject(g_error, error.ptr());
    throw py::error_already_set();
}

}  // namespace kavroqx
