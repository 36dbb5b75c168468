/*
 * Turns HRESULT failures into Python exceptions and the clipped success code into a warning.
 * DefineError must run first, since it fills the global types and the logger that the rest reads.
 * A failure's texts come from an EXCEPINFO, from TakeErrorInfo or from the caller; the ThrowError
 * that takes texts fills a missing description with CodeText, adds the enumeration member, logs,
 * picks the type with TypeFor and throws. The interpreter's lock must be held wherever Python
 * objects are touched.
 */
#include "python/native/com_error.h"

#include <cstdio>
#include <string>

#include "platform/base/bstr.h"
#include "platform/base/errors.h"
#include "platform/com/automation/error_info.h"
#include "platform/com/runtime/disconnection.h"
#include "platform/module/format_message.h"
#include "platform/module/message_text_file.h"
#include "python/native/variant_convert.h"

namespace py = pybind11;

namespace kavroqx {
namespace {

// The severity bit is clear, so FAILED() lets this code pass and callers hand it to WarnIfClipped
// after their failure check.
constexpr HRESULT kClipped = HRESULT(0x60020002u);

PyObject* g_error = nullptr;
PyObject* g_argumentError = nullptr;
PyObject* g_overflowError = nullptr;
PyObject* g_indexError = nullptr;
PyObject* g_disconnectedError = nullptr;
PyObject* g_clippedWarning = nullptr;
PyObject* g_logger = nullptr;

// Texts from message tables and objects end their line; the exception's text goes on.
void TrimLineEnds(std::string& text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
}

// A text for a code no object described: the system's message text for device codes, else
// the system's text of the code.
std::string CodeText(HRESULT hr)
{
    std::string text;
    // The server's codes and the client library's published ones share the low word's text.
    const DWORD facility = DWORD(hr) & 0xFFFF0000u;
    // Only the low word picks the text: 0xE01004BB and 0xE01104BB both load 0x04BB. When that
    // finds nothing, the whole code goes to the system lookup below.
    if ((facility == 0xE0110000u || facility == 0xE0100000u) && kp::msgtext::Load(DWORD(hr) & 0xFFFFu, text)) {
        TrimLineEnds(text);
        return text;
    }
    text = kp::SystemMessageText(DWORD(hr));
    TrimLineEnds(text);
    return text.empty() ? std::string("Error with no text of its own") : text;
}

// "EnumQxScopeError.QXSCOPE_ERROR_INVALIDARG": the type libraries' error enumeration member
// of a code, or empty when none has it.
std::string ErrorEnumMember(HRESULT hr)
{
    static const std::pair<const char*, const char*> kEnums[] = {
        {"kavroqx.KavroQx", "EnumQxScopeError"},
        {"kavroqx.KavroQxS", "EnumKavroQxSError"},
        {"kavroqx.KolParam2", "EnumKolParamError"},
    };
    PyObject* modules = PyImport_GetModuleDict();
    for (const auto& [module, name] : kEnums) {
        PyObject* m = PyDict_GetItemString(modules, module);  // only once the package has loaded it
        if (!m) continue;
        PyObject* cls = PyObject_GetAttrString(m, name);
        if (!cls) {
            PyErr_Clear();
            continue;
        }
        // Converted through a signed 32-bit value to match the members: 0xE01104BB is looked up as
        // -535755589.
        PyObject* code = PyLong_FromLongLong(int64_t(int32_t(hr)));
        PyObject* member = code ? PyObject_CallOneArg(cls, code) : nullptr;
        Py_XDECREF(code);
        Py_DECREF(cls);
        if (!member) {
            PyErr_Clear();
            continue;
        }
        PyObject* memberName = PyObject_GetAttrString(member, "name");
        Py_DECREF(member);
        const char* text = memberName ? PyUnicode_AsUTF8(memberName) : nullptr;
        // Copied before the release below, because text points into memberName's own buffer.
        std::string out = text ? std::string(name) + "." + text : std::string();
        Py_XDECREF(memberName);
        PyErr_Clear();
        if (!out.empty()) return out;
    }
    return "";
}

// Gives a borrowed pointer to one of the global types. ThrowError passes the code after scode has
// replaced it, so an overflow reported through an EXCEPINFO also becomes ArgumentOverflowError.
PyObject* TypeFor(HRESULT hr)
{
    if (kp::com::IsDisconnection(hr)) return g_disconnectedError;
    switch (hr) {
    case DISP_E_TYPEMISMATCH:
    case DISP_E_BADPARAMCOUNT:
    case DISP_E_PARAMNOTOPTIONAL:
    case DISP_E_PARAMNOTFOUND:
    case DISP_E_NONAMEDARGS:
    case DISP_E_BADVARTYPE: return g_argumentError;
    case DISP_E_OVERFLOW: return g_overflowError;
    case DISP_E_BADINDEX: return g_indexError;
    default: return g_error;
    }
}

// Makes a type with two bases, so that except clauses for kavroqx.Error and for the builtin both
// catch it. g_error must exist already, as it is the first base.
PyObject* Subclass(py::module_& module, const char* name, PyObject* builtin, const char* doc)
{
    py::tuple bases = py::make_tuple(py::handle(g_error), py::handle(builtin));
    PyObject* type = PyErr_NewExceptionWithDoc((std::string("kavroqx.") + name).c_str(), doc, bases.ptr(), nullptr);
    if (!type) throw py::error_already_set();
    module.add_object(name, py::handle(type));
    return type;
}

}  // namespace

void DefineError(py::module_& module)
{
    g_error = PyErr_NewExceptionWithDoc(
        "kavroqx.Error",
        "A call that failed: hresult (the code, a signed int as HRESULT is, equal to the type libraries' "
        "error enumeration members), description and source (texts the object gave).",
        PyExc_Exception, nullptr);
    module.add_object("Error", py::handle(g_error));
    g_argumentError = Subclass(module, "ArgumentError", PyExc_TypeError,
                               "An argument of the wrong type, or too few or too many of them.");
    g_overflowError = Subclass(module, "ArgumentOverflowError", PyExc_OverflowError,
                               "A number out of the range of the parameter's type.");
    g_indexError = Subclass(module, "IndexOutOfRangeError", PyExc_IndexError, "An index outside the collection.");
    g_disconnectedError = Subclass(module, "DisconnectedError", PyExc_ConnectionError,
                                   "The server ended or is not reachable: its objects are gone.");
    g_clippedWarning = PyErr_NewExceptionWithDoc(
        "kavroqx.ClippedWarning", "A value put was outside the parameter's range and was set to the nearest bound.",
        PyExc_UserWarning, nullptr);
    module.add_object("ClippedWarning", py::handle(g_clippedWarning));
    g_logger = py::module_::import("logging").attr("getLogger")("kavroqx").release().ptr();
}

ErrorTexts TakeErrorInfo()
{
    ErrorTexts texts;
    IErrorInfo* info = nullptr;
    // S_FALSE, the answer for an empty slot, would pass SUCCEEDED, hence the exact comparison.
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR d = nullptr, s = nullptr;
        info->GetDescription(&d);
        info->GetSource(&s);
        texts.description = TakeUtf8(d);
        texts.source = TakeUtf8(s);
        info->Release();
    }
    return texts;
}

bool IsInvalidArgument(HRESULT hr)
{
    return hr == E_INVALIDARG || hr == HRESULT(0xE01004BBu) || hr == HRESULT(0xE01104BBu);
}

void ThrowError(HRESULT hr, EXCEPINFO* excep, const char* what, const ErrorNote& note)
{
    ErrorTexts texts;
    if (excep) {
        // An object may put off filling the texts until asked, so this call has to come before the
        // fields are read.
        if (excep->pfnDeferredFillIn) excep->pfnDeferredFillIn(excep);
        // Replaces the general DISP_E_EXCEPTION with the object's own code, which then decides the
        // note, the fallback text and the Python type.
        if (excep->scode) hr = excep->scode;
        texts.description = TakeUtf8(excep->bstrDescription);
        texts.source = TakeUtf8(excep->bstrSource);
        SysFreeString(excep->bstrHelpFile);
        // PendingCall's destructor frees this field again, so a pointer left here would be freed
        // twice.
        excep->bstrHelpFile = nullptr;
    }
    // Asked before a Python error is set, since a note such as RefusedValueNote calls into the
    // object and Python itself.
    if (note) texts.note = note(hr);
    ThrowError(hr, std::move(texts), what);
}

void ThrowError(HRESULT hr, ErrorTexts texts, const char* what)
{
    TrimLineEnds(texts.description);
    if (texts.description.empty()) texts.description = CodeText(hr);
    if (!texts.note.empty()) texts.description += " " + texts.note;
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
    std::string member = ErrorEnumMember(hr);
    std::string message = (what ? std::string(what) + ": " : std::string()) + texts.description + " (" + code +
                          (member.empty() ? "" : ", " + member) + ")";
    if (LoggingCalls()) LogCall("error", message);
    PyObject* type = TypeFor(hr);
    py::object error = py::reinterpret_borrow<py::object>(type)(message);
    // Signed, as the type libraries' error enumerations and HRESULT itself: equal to their
    // members, and EnumQxScopeError(e.hresult) finds one.
    error.attr("hresult") = py::int_(int32_t(hr));
    error.attr("description") = py::str(texts.description);
    error.attr("source") = py::str(texts.source);
    // error_already_set takes over the pending Python error when it is constructed, so the error
    // must be set before the throw.
    PyErr_SetObject(type, error.ptr());
    throw py::error_already_set();
}

// Matches the subclasses too; ItemAt relies on this to rethrow exceptions of other kinds without
// asking for the count.
bool IsError(py::error_already_set& e) { return e.matches(g_error); }

void ThrowIndexError(int64_t index, int64_t base, int64_t count)
{
    // With base 1 and count 5 the text is "1 to 5, or -1 to -5 from the end"; with base 0 it
    // starts "0 to 4".
    std::string range = count > 0 ? std::to_string(base) + " to " + std::to_string(base + count - 1) + ", or -1 to -" +
                                         std::to_string(count) + " from the end"
                                   : std::string("none: the collection is empty");
    ThrowError(DISP_E_BADINDEX, ErrorTexts{"index " + std::to_string(index) + " is out of range; valid: " + range, ""},
               "Item");
}

void WarnIfClipped(HRESULT hr, const char* what)
{
    if (hr != kClipped) return;
    std::string message =
        std::string(what ? what : "value") + ": the parameter value was clipped to the lower or higher bound";
    // A negative result means a warnings filter turned the warning into an exception, which must
    // travel on although the call itself succeeded.
    if (PyErr_WarnEx(g_clippedWarning, message.c_str(), 2) < 0) throw py::error_already_set();
}

// The logger's own answer from its cache of levels, as isEnabledFor gives it: logging empties
// that cache at every change of a level or of logging.disable, and isEnabledFor fills it again.
// So a call that finds DEBUG there costs a lookup, not a Python call.
bool LoggingCalls()
{
    static PyObject* const debug = PyLong_FromLong(10);
    static PyObject* const disabledName = PyUnicode_InternFromString("disabled");
    // Looked up once and kept: logging empties this dict in place, so the reference stays current.
    // Null when the logger has no plain dict there; isEnabledFor is then asked each time.
    static PyObject* const cache = [] {
        PyObject* c = PyObject_GetAttrString(g_logger, "_cache");
        if (c && !PyDict_CheckExact(c)) Py_CLEAR(c);
        PyErr_Clear();
        return c;
    }();
    if (cache) {
        // The disabled flag is read each time, because setting it does not empty the cache.
        PyObject* disabled = PyObject_GetAttr(g_logger, disabledName);
        const bool off = disabled && PyObject_IsTrue(disabled) == 1;
        Py_XDECREF(disabled);
        PyErr_Clear();
        if (off) return false;
        // A borrowed reference, not to be released; a missing key gives null and goes on to
        // isEnabledFor.
        if (PyObject* known = PyDict_GetItemWithError(cache, debug)) return known == Py_True;
        PyErr_Clear();
    }
    PyObject* on = PyObject_CallMethod(g_logger, "isEnabledFor", "i", 10);
    if (!on) {
        PyErr_Clear();
        return false;
    }
    bool enabled = on == Py_True;
    Py_DECREF(on);
    return enabled;
}

void LogCall(const char* kind, const std::string& what)
{
    // The text goes in as an argument, not as the format, so a percent sign in it is left alone. A
    // logging failure is dropped below.
    PyObject* done = PyObject_CallMethod(g_logger, "debug", "sss", "%s %s", kind, what.c_str());
    if (!done) PyErr_Clear();
    Py_XDECREF(done);
}

}  // namespace kavroqx
